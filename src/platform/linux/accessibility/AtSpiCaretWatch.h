#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace qm {

// The caret and selection moves of one application (object:text-caret-moved
// and object:text-selection-changed), heard on a connection of this object's
// own to the accessibility bus and a thread that does nothing else. Every key
// typed into a field brings its caret move; through libatspi each one costs
// the accessibility worker a turn of its main loop, libatspi's parsing of the
// event and the objects it makes for it. Here the bus brings only the
// followed application's moves (a subscription with its sender), and each
// costs one read of the socket and a look at the message's sender and path.
//
// While the person types (keys less than typingQuiet apart, noteKey), the
// subscription is let go at the first move heard and taken again once the
// typing pauses (wake): a move so soon after a key is that key's own, which nobody
// needs (the suggestions' pause follows the keys; a caret moved by the
// pointer is one heard after a pause), and it would wake this thread for
// every key. A key that may begin a trigger keeps it until the next pause:
// the trigger's removal reads the field only once the application shows the
// last key, which its move tells.
class AtSpiCaretWatch {
public:
    // Called on the watch's thread with the sender (the application's unique
    // name on the bus) and the object path of each move heard.
    using Listener = std::function<void(std::string_view sender, std::string_view path)>;

    // How long after a key the typing counts as paused. The same as the
    // typing window the focus decisions use: a move heard sooner after a key
    // is taken for typing there.
    static constexpr std::chrono::milliseconds typingQuiet{250};

    // Connects to the accessibility bus at `address` and starts the thread;
    // null when the bus cannot be reached. `quiet`: typingQuiet but in tests.
    static std::unique_ptr<AtSpiCaretWatch> open(const std::string& address, Listener listener,
                                                 std::chrono::milliseconds quiet = typingQuiet);
    ~AtSpiCaretWatch();
    AtSpiCaretWatch(const AtSpiCaretWatch&) = delete;
    AtSpiCaretWatch& operator=(const AtSpiCaretWatch&) = delete;

    // Hears the moves of the application named `sender` and no other's;
    // empty: none. True once the bus took the subscription, so that a move
    // the application sends after this returns is heard; while the person
    // types (see above), once `sender` is the one followed, whose moves are
    // heard from the next pause. False when the bus did not answer within
    // `wait` or the connection is gone: the moves of `sender` may then go
    // unheard. Any thread; not the listener's.
    bool follow(const std::string& sender, std::chrono::milliseconds wait);

    // The listener is not called again once this returns, unless from the
    // listener itself (which may be under way). Any thread.
    void stop();

    // A key just went to the focused application, at `at` (steady_clock
    // ticks); `holds`: it may begin a trigger. Memory only: the key path
    // calls it. True when the thread must be woken (wake()) for the moves to
    // be heard at once, which the caller does once the key has been answered.
    bool noteKey(bool holds, std::int64_t at);
    // Wakes the thread: after a key noteKey said so of, and once the keys
    // have paused for typingQuiet (the keyboard tells it), for the moves to
    // be heard again; the thread has no timer of its own for the pause.
    void wake();
    // Whether the bus brings the followed application's moves now (the
    // subscription is in place). Any thread.
    bool hearsMoves() const;

private:
    struct Core;
    explicit AtSpiCaretWatch(std::shared_ptr<Core> core);

    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace qm
