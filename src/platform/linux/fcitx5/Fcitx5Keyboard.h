#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard/EventTapFactory.h"
#include "platform/keyboard/LatestSwallowableKeys.h"
#include "platform/keyboard/SecureInput.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/linux/fcitx5/Fcitx5AddonServer.h"
#include "platform/linux/ibus/IBusCaretPopup.h"
#include "platform/runtime/AliveToken.h"

namespace qm {

class MainLoop;

// The keyboard of KDE Plasma and wlroots desktops, behind the keyboard seam:
// fcitx5 runs there as the desktop's input method, with this program's module
// in it (fcitx5-addon), which tells every key of every field, the focused
// field and its surrounding text over Fcitx5AddonServer.
//
// - Taps: each key the module tells goes to the taps, in order, on the
//   server's thread. The module cannot wait for them: it holds back, from the
//   field, exactly the keys swallowNext last allowed (sent to it as they
//   change) and the Space or Return that may complete a trigger while the
//   program is behind; for those the taps decide (a key they pass is typed
//   then). The taps only look at the other keys, which reached the field.
// - Synthetic events go to the module in the order posted: a Delete as a
//   BackSpace for the client, a key that carries text (no shortcut modifier)
//   as that text committed, the named keys as keys forwarded; any other is
//   dropped.
// - The field (Fcitx5FocusedField): its text and caret as last told (UTF-16
//   here; the module counts characters), and the module's removal, which
//   waits in fcitx5 for the field to show the text before its caret.
// - Secure input is on while the focused field is a password: the module
//   tells none of its keys.
class Fcitx5Keyboard final : public EventTapFactory, public SyntheticEventPoster, public SecureInput {
public:
    struct FieldText {
        std::u16string text;
        std::size_t caret = 0;  // UTF-16 units
        std::size_t anchor = 0;
    };
    // noAnswer: the module did not say within the time given, and may still edit the field.
    enum class Removal { removed, notThere, unreadable, caretMoved, noAnswer };

    // Throws std::system_error when it cannot listen at `socket`.
    explicit Fcitx5Keyboard(std::filesystem::path socket = Fcitx5AddonServer::defaultPath());
    ~Fcitx5Keyboard() override;
    Fcitx5Keyboard(const Fcitx5Keyboard&) = delete;
    Fcitx5Keyboard& operator=(const Fcitx5Keyboard&) = delete;

    std::shared_ptr<EventTap> createTap(EventTap::Placement placement, EventTap::Options options,
                                        EventMask eventsOfInterest, EventTap::Callback callback) override;
    void performAfterEvent(std::function<void()> block) override;
    void swallowNext(SwallowableKeys keys) override;
    void post(KeyEvent event) override;
    bool isSecureEventInputEnabled() const override;

    // Any thread: whether fcitx5 runs with the module and reaches this
    // program, the two speaking the same version of their protocol.
    bool isAddonConnected() const { return agreed_.load(); }
    // Any thread: the version the last module that connected speaks when it
    // is not this program's (an older or newer install, let go at once and
    // coming back every quarter second); 0 once one of this version connected.
    int otherModuleVersion() const { return otherVersion_.load(); }
    // Any thread but the server's: true once the module connected, within `wait`.
    bool waitUntilConnected(std::chrono::milliseconds wait);
    const std::filesystem::path& socketPath() const { return server_.path(); }

    // The capture line at the caret (fcitx5's panel, or the field's preedit).
    void showPopup(const IBusCaretPopup& popup);
    void hidePopup();
    // Main thread: while a capture shows at the caret every typing key is
    // the capture's (its tap takes them): the module holds them all. Keys
    // its tap took after the one that ended it go back to the field from
    // `mainLoop`, as commits behind that key: the module goes on holding
    // every key until the taps took none that was not handed back, so that
    // no key typed after them reaches the field first.
    void setCaptureKeys(bool captureKeys, MainLoop& mainLoop);

    // As IBusKeyboard's, on the server's thread.
    void setFieldLeftObserver(std::function<void()> observer);
    // As IBusKeyboard's, on the server's thread: the field told the same text
    // with its caret or selection elsewhere, or reset its state (GTK 3 on a
    // click, which may tell the caret from before it), and no edit of this
    // program's was still to show in it (a click or an arrow key of the person's).
    void setCaretMovedObserver(std::function<void()> observer);
    using NewFieldObserver = std::function<void(std::u16string_view textBeforeCaret)>;
    void setNewFieldObserver(NewFieldObserver observer);
    // Any thread: true once every task posted before has run on the server's thread.
    bool sync(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Any thread, from memory.
    bool hasField() const;
    std::optional<FieldText> fieldText() const;
    // Any thread but the server's: takes `text` out from before the caret
    // once the field shows it there.
    Removal removeBeforeCaret(std::u16string_view text, std::chrono::milliseconds timeout);
    // Any thread: `text` committed at the caret; false without a field to take it.
    bool commit(std::u16string_view text);

private:
    struct Taps;
    void connected();
    void received(std::string_view line);
    void hello(std::string_view version);
    void lost();
    // A line for a module that speaks this program's version; dropped for any other.
    void tell(std::string_view line);
    void key(const std::vector<std::string_view>& words);
    void focus(bool secret);
    void blur();
    void fieldReset();
    void surrounding(const std::vector<std::string_view>& words);
    void editing();
    void finishRemovals(std::optional<std::uint64_t> request, Removal outcome);
    void sendState();
    // Main thread: the capture's keys are let go once two looks on the
    // server's thread in a row (`taken` at the one before) found no key
    // more taken, and what the first took was handed back.
    void releaseCaptureKeys(std::uint64_t turn, std::optional<std::uint64_t> taken, MainLoop& mainLoop);
    void captureKeysGivenBack(std::uint64_t turn, std::optional<std::uint64_t> before, std::uint64_t now,
                              MainLoop& mainLoop);
    void send(const KeyEvent& event);

    std::shared_ptr<Taps> taps_;
    LatestSwallowableKeys swallowable_;
    std::atomic<bool> agreed_{false};
    std::atomic<int> otherVersion_{0};
    std::mutex agreedMutex_;
    std::condition_variable agreedChanged_;
    std::atomic<bool> secret_{false};
    std::atomic<bool> captureKeys_{false};
    std::atomic<bool> captureEnded_{false};
    // Main thread: bumped by every change of the capture's keys.
    std::uint64_t captureKeysTurn_ = 0;
    // Main thread: the taps' last decision when the capture ended.
    std::uint64_t offerAtCaptureEnd_ = 0;
    // Server thread: the key presses the taps took.
    std::uint64_t keysTaken_ = 0;
    std::mutex stateMutex_;

    mutable std::mutex fieldMutex_;
    bool focused_ = false;
    std::optional<FieldText> field_;
    // The field's text when this program last edited it, until the field
    // tells another: its caret moves by the edit meanwhile.
    std::optional<std::u16string> textBeforeEdit_;

    std::mutex removalsMutex_;
    std::uint64_t nextRemoval_ = 1;
    struct PendingRemoval;
    std::map<std::uint64_t, std::shared_ptr<PendingRemoval>> removals_;

    // Server thread only.
    std::function<void()> fieldLeft_;
    std::function<void()> caretMoved_;
    NewFieldObserver newField_;
    bool fieldTextAwaited_ = false;
    // What the keys let through typed since the focus came, until the
    // field's text is known to hold it.
    std::u16string typedSinceFocus_;
    bool droppedKeyLogged_ = false;

    AliveToken alive_;
    Fcitx5AddonServer server_;
};

}  // namespace qm
