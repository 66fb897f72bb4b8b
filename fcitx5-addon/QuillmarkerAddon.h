#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcitx-utils/event.h>
#include <fcitx-utils/handlertable.h>
#include <fcitx-utils/key.h>
#include <fcitx-utils/trackableobject.h>
#include <fcitx/addoninstance.h>
#include <fcitx/event.h>
#include <fcitx/inputcontext.h>
#include <fcitx/instance.h>

#include "PopupAtCaret.h"
#include "ProgramLink.h"
#include "platform/linux/fcitx5/Fcitx5KeyRules.h"

namespace qm {

// Quillmarker's module inside fcitx5: it watches every key of every field
// ahead of the person's input method (which goes on working: a key this
// module lets through reaches it unchanged) and tells the program of them,
// of the focused field and of its surrounding text, over ProgramLink
// (Fcitx5Wire). Which keys it holds back it decides at once from what the
// program last published (Fcitx5KeyRules); a key held goes to the field, in
// order, only once the program answered that its taps let it pass. Text the
// module commits (a held key given back, the program's) travels to the
// client along another path than the keys it lets through: until the field's
// surrounding text shows it, the keys after it wait behind it, and go as one
// commit once it shows, so text and keys reach the field in the order typed.
// The program's own text and keys (the keys its taps took and hand back) take
// their turn among the held keys: behind those it has answered, ahead of
// those it has not.
// The program edits the field through it: a removal waits until the field's own
// surrounding text shows the text before the caret (fcitx5 drops a deletion
// its copy of the field is behind for, and one sent at once would overtake
// the keys still on their way), and what comes after it waits for it.
//
// Password fields are not looked at: their keys pass untold. While the
// program is not there, or is of another version, every key passes; the
// held keys then go to the field.
class QuillmarkerAddon final : public fcitx::AddonInstance {
public:
    explicit QuillmarkerAddon(fcitx::Instance* instance);
    ~QuillmarkerAddon() override;

    // Where the program listens: $XDG_RUNTIME_DIR/quillmarker-fcitx5.
    static std::string socketPath();

private:
    struct HeldKey {
        std::uint64_t id = 0;
        fcitx::Key key;
        std::string text;  // what the key types, for the trigger's guess
        fcitx::TrackableObjectReference<fcitx::InputContext> field;
        // Answered, or held only to keep its place behind text not yet shown.
        bool answered = false;
        bool swallow = false;
        // The program's edit (`text` committed, or `key` typed), not a key of the person's.
        bool edit = false;
    };
    struct Removal {
        std::string request;
        std::string text;
        std::size_t characters = 0;
    };

    void key(fcitx::KeyEvent& event);
    void focusIn(fcitx::InputContext* ic);
    void focusOut(fcitx::InputContext* ic);
    void surroundingChanged(fcitx::InputContext* ic);
    // The client reset its state: KWin passes on a text input's reset, which
    // GTK 3 asks for on a click in its field.
    void fieldReset(fcitx::InputContext* ic);
    void connected();
    // The program said which version of the protocol it speaks.
    void hello(std::string_view version);
    // Once a connection: the program speaks another version (`version`, in words).
    void warnOtherVersion(std::string_view version);
    void lost();
    void received(std::string_view line);
    // A line for a program that speaks this module's version; dropped for any other.
    void tell(std::string_view line);

    fcitx::InputContext* field() const;
    static bool isSecret(const fcitx::InputContext* ic);
    void tellFocus(fcitx::InputContext* ic);
    void tellText(fcitx::InputContext* ic);
    // What a key that reached the field typed, for the trigger's guess.
    void noteTyped(const fcitx::Key& key, const std::string& text);

    // A key pressed while others wait: the program is asked when one waits for it.
    void holdBehind(fcitx::KeyEvent& event, std::uint64_t id, bool ask);
    void answer(std::uint64_t id, bool swallow);
    // Held keys whose answers came, in order: passed ones typed, swallowed ones
    // dropped; none while text committed before is not yet shown.
    void releaseAnswered();
    // `text` committed at the caret of `ic`: the keys after it wait until the field shows it.
    void commit(fcitx::InputContext* ic, const std::string& text);
    void commitShown();
    // A field that tells its text, which shows what reached it.
    static bool tellsText(fcitx::InputContext* ic);
    // A key went to the field along the keyboard's path (let through, or
    // forwarded), typing `text`: text committed after it waits until it shows.
    void keySent(fcitx::InputContext* ic, const std::string& text);
    // Text to commit waits for the keys before it; it goes once they show,
    // or their wait ran out.
    void awaitKeys();
    void keysShown();
    // The waits that ran out: what waited goes on.
    void keysWaitEnded();
    void commitWaitEnded();
    void removalWaitEnded();
    // Calls `ended` once, `wait` µs from now; a wait `timer` already ran starts again.
    void waitAtMost(std::unique_ptr<fcitx::EventSourceTime>& timer, std::uint64_t wait,
                    void (QuillmarkerAddon::*ended)());

    // The program's edits, in order; a removal stops the rest until it ends.
    void runCommands();
    bool runCommand(const std::vector<std::string>& words);
    // A commit or key of the program's goes behind the keys answered before
    // it and the text not yet shown, ahead of the keys not answered yet;
    // false when nothing waits: it goes now.
    bool editInTurn(const std::vector<std::string>& words);
    // True once the removal ended (`final`: now, whatever the field shows).
    bool tryRemoval(bool final);
    void endRemoval(std::string_view outcome);

    fcitx::Instance* instance_;
    std::unique_ptr<ProgramLink> link_;
    // The program connected speaks this module's version: until then every key passes untold.
    bool live_ = false;
    bool warned_ = false;
    std::vector<std::unique_ptr<fcitx::HandlerTableEntry<fcitx::EventHandler>>> watchers_;
    fcitx::TrackableObjectReference<fcitx::InputContext> field_;

    Fcitx5KeyRules rules_;
    std::uint64_t nextId_ = 1;
    std::uint64_t lastAnswered_ = 0;
    std::deque<HeldKey> held_;
    // Keys whose press was held: their release is the program's too.
    std::vector<int> heldCodes_;
    std::u32string typed_;
    // Text committed to the focused field that its surrounding text does not show yet.
    bool commitUnseen_ = false;
    std::unique_ptr<fcitx::EventSourceTime> commitTimeout_;
    // Keys sent to the focused field along the keyboard's path that its surrounding text does not show yet.
    bool keysUnseen_ = false;
    std::unique_ptr<fcitx::EventSourceTime> keysTimeout_;

    std::deque<std::vector<std::string>> commands_;
    std::optional<Removal> removal_;
    std::unique_ptr<fcitx::EventSourceTime> removalTimeout_;
    PopupAtCaret popup_;
};

}  // namespace qm
