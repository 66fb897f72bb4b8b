#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Keeps the keys and text this process posts in the order posted on their way
// to the field. They go by two roads. What the input method does itself
// reaches the client at once, but the client applies it a batch at a time
// (text-input: on each "done", one deletion before the caret, then one
// committed text; a second commit before the "done" replaces the first). A
// key the engine forwards to a client of the desktop's (GTK, and every other
// text-input client) waits in the compositor's event queue for its next
// frame, so text sent right after it may overtake it; a client that talks to
// the daemon itself (Qt's) gets both in the order sent, and waiting costs it
// only time. Forwarded keys never come back through the engine, but the client
// tells the engine of each change its field takes (its text and caret, or
// where it gives no text, its caret rectangle). So one edit (committed text) is
// sent at a time, what is posted meanwhile is merged into the next,
// and an edit waits for one change told per edit and per key pressed before
// it. An edit, and a key known to change the field, is told of however long
// the client takes; a key that may change nothing (Return in a one-line
// entry, an arrow at the end of the line) is never told of then: only while
// one is awaited does the caller open the gate once the field has been
// quiet for a while (release()). Engine thread only.
class IBusPostedOrder {
public:
    // Sends an edit: commits `text` at the caret.
    using SendEdit = std::function<void(std::u16string_view text)>;
    // What forwarding keys did: how many it pressed, and whether each surely
    // changes the field.
    struct Forwarded {
        std::size_t presses = 0;
        bool surelyChange = false;
    };
    using ForwardKeys = std::function<Forwarded()>;

    // Whether the client has yet to show what the person typed, which the
    // engine passed on by its own road: nothing is sent until it has.
    using TypingUnshown = std::function<bool()>;

    explicit IBusPostedOrder(SendEdit sendEdit, TypingUnshown typingUnshown = {})
        : sendEdit_(std::move(sendEdit)), typingUnshown_(std::move(typingUnshown))
    {
    }

    void commit(std::u16string_view text);
    void forward(ForwardKeys keys);

    // The client told of a change of its field: one edit or key reached it,
    // or what the person typed.
    // `lengthChange`: by how many code points its text grew (negative: shrank),
    // where it tells its text.
    void fieldChanged(std::optional<long> lengthChange = std::nullopt);
    // The client told what its field held when the focus came to it (its
    // first report there): none of what was sent since is in it yet, but what
    // waits for the typing to show may go.
    void fieldTold();
    // Nothing sent is waited for any more (focus moved, the field stayed quiet).
    void release();

    // Edits and keys sent whose change the client has not told of.
    std::size_t unconfirmed() const { return unconfirmed_.size(); }
    bool holding() const { return !pending_.empty(); }
    // Whether a key sent and not yet told of may change nothing: only the
    // field's quiet then ends the wait.
    bool awaitsWhatMayNotCome() const;

private:
    struct Step {
        ForwardKeys keys;  // a key step when set, else an edit
        std::u16string text;
    };
    // The edit that what is posted now may join: the last one waiting.
    Step* openEdit();
    void flush();

    SendEdit sendEdit_;
    TypingUnshown typingUnshown_;
    std::deque<Step> pending_;
    struct Awaited {
        // An edit's change of the text's length in code points, nothing for
        // a key (any change is its).
        std::optional<long> lengthChange;
        bool surelyTold = true;
    };
    // What was sent and not yet told of, oldest first.
    std::deque<Awaited> unconfirmed_;
    // The client told a change the edit awaited did not make alone.
    bool changeUnmatched_ = false;
};

}  // namespace qm
