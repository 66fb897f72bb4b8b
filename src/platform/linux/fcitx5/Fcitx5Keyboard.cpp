#include "platform/linux/fcitx5/Fcitx5Keyboard.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <string>
#include <utility>

#include <unistd.h>

#include <fmt/format.h>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/keyboard/ChainedEventTap.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/KeyTapDispatcher.h"
#include "platform/keyboard/ShortcutKeys.h"
#include "platform/linux/fcitx5/Fcitx5KeyRules.h"
#include "platform/linux/fcitx5/Fcitx5Popup.h"
#include "platform/linux/fcitx5/Fcitx5Wire.h"
#include "platform/linux/ibus/IBusKeyMapping.h"

namespace qm {

namespace wire = Fcitx5Wire;

namespace {

constexpr std::uint32_t releaseMask = 1U << 30;
constexpr std::uint32_t backSpace = 0xff08;

// The shortcuts the module holds are these, told as two modifier states.
static_assert(ShortcutKeys::aiPrompt.keyCode == ShortcutKeys::summon.keyCode &&
              ShortcutKeys::aiPrompt.modifiers == (ShortcutKeys::summon.modifiers | KeyEventFlags::shift) &&
              ShortcutKeys::mute.keyCode == KeyCode::zero);
static_assert(Fcitx5KeyRules::triggerCanComplete == SwallowableKeys::triggerCanComplete &&
              Fcitx5KeyRules::suggestionsShowing == SwallowableKeys::suggestionsShowing &&
              Fcitx5KeyRules::everyTypingKey == SwallowableKeys::everyTypingKey &&
              Fcitx5KeyRules::shortcuts == SwallowableKeys::shortcuts &&
              Fcitx5KeyRules::suggestionSpace == SwallowableKeys::suggestionSpace);

std::uint64_t number(std::string_view word)
{
    return std::strtoull(std::string(word).c_str(), nullptr, 10);
}

// The UTF-16 offset of the `characters`th character of `text`.
std::size_t utf16Offset(std::u16string_view text, std::size_t characters)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < characters && at < text.size(); ++i) {
        const bool pair = text[at] >= 0xD800 && text[at] <= 0xDBFF && at + 1 < text.size();
        at += pair ? 2 : 1;
    }
    return at;
}

}  // namespace

// The taps, run on the server's thread.
struct Fcitx5Keyboard::Taps {
    explicit Taps(std::function<void(std::function<void()>)> post)
        : post(std::move(post)), dispatcher([this] { this->post([this] { dispatcher.applyChanges(); }); })
    {
    }

    std::function<void(std::function<void()>)> post;
    KeyTapDispatcher dispatcher;
    bool flushPosted = false;

    bool key(const std::shared_ptr<Taps>& self, KeyEvent event)
    {
        runAfterEvent();
        const bool swallowed = dispatcher.dispatch(event);
        if (dispatcher.hasAfterEventWork() && !flushPosted) {
            flushPosted = true;
            post([self] { self->runAfterEvent(); });
        }
        return swallowed;
    }

    void runAfterEvent()
    {
        flushPosted = false;
        dispatcher.runAfterEvent();
    }
};

struct Fcitx5Keyboard::PendingRemoval {
    std::promise<Removal> outcome;
};

Fcitx5Keyboard::Fcitx5Keyboard(std::filesystem::path socket)
    : taps_(std::make_shared<Taps>([this](std::function<void()> task) { server_.post(std::move(task)); })),
      server_(std::move(socket), Fcitx5AddonServer::Handlers{
                                     .connected = [this] { connected(); },
                                     .received = [this](std::string_view line) { received(line); },
                                     .lost = [this] { lost(); },
                                 })
{
}

Fcitx5Keyboard::~Fcitx5Keyboard()
{
    taps_->dispatcher.taps()->detach();
}

std::shared_ptr<EventTap> Fcitx5Keyboard::createTap(EventTap::Placement placement, EventTap::Options options,
                                                    EventMask eventsOfInterest, EventTap::Callback callback)
{
    auto tap = ChainedEventTap::create(taps_->dispatcher.taps(), placement, options, eventsOfInterest,
                                       std::move(callback));
    if (!server_.isServerThread()) {
        sync(std::chrono::seconds(1));
    }
    return tap;
}

void Fcitx5Keyboard::performAfterEvent(std::function<void()> block)
{
    taps_->dispatcher.performAfterEvent(std::move(block));
}

void Fcitx5Keyboard::swallowNext(SwallowableKeys keys)
{
    if (swallowable_.offer(keys)) {
        captureEnded_ = false;
        sendState();
    }
}

void Fcitx5Keyboard::setCaptureKeys(bool captureKeys, MainLoop& mainLoop)
{
    const std::uint64_t turn = ++captureKeysTurn_;
    if (captureKeys) {
        if (!captureKeys_.exchange(true)) {
            captureEnded_ = false;
            sendState();
        }
    } else if (captureKeys_) {
        offerAtCaptureEnd_ = swallowable_.load().sequence();
        releaseCaptureKeys(turn, std::nullopt, mainLoop);
    }
}

void Fcitx5Keyboard::releaseCaptureKeys(std::uint64_t turn, std::optional<std::uint64_t> taken,
                                        MainLoop& mainLoop)
{
    // A key the taps took goes to the main loop once it has been answered:
    // behind every key dispatched so far, and the work run after it, the
    // main loop's turn comes after every such key taken.
    server_.post([this, &mainLoop, taken,
                  givenBack = alive_.guard(
                      [this, turn, &mainLoop](std::optional<std::uint64_t> before, std::uint64_t now) {
                          captureKeysGivenBack(turn, before, now, mainLoop);
                      })]() mutable {
        taps_->runAfterEvent();
        mainLoop.post([givenBack, taken, now = keysTaken_]() mutable { givenBack(taken, now); });
    });
}

void Fcitx5Keyboard::captureKeysGivenBack(std::uint64_t turn, std::optional<std::uint64_t> before,
                                          std::uint64_t now, MainLoop& mainLoop)
{
    if (turn != captureKeysTurn_) {
        return;  // a capture shows again, or its end is on its way already
    }
    if (before != now) {
        // The taps may have taken keys since the last look (the capture's
        // tap, while others were on their way): those went back now, and
        // the next look tells whether more were taken meanwhile.
        releaseCaptureKeys(turn, now, mainLoop);
        return;
    }
    captureKeys_ = false;
    // The taps said every key while the capture was open; until they say
    // more, that no longer holds: the keys typed from now on go on at once.
    // What they said since the capture ended stands.
    captureEnded_ = swallowable_.load().sequence() == offerAtCaptureEnd_;
    sendState();
}

void Fcitx5Keyboard::sendState()
{
    // Read and sent under one lock: of two threads' changes the module gets the newest last.
    std::lock_guard lock(stateMutex_);
    const SwallowableKeys keys = swallowable_.load();
    std::uint8_t reasons = keys.reasons();
    if (captureEnded_) {
        reasons &= static_cast<std::uint8_t>(~SwallowableKeys::everyTypingKey);
    }
    if (captureKeys_) {
        reasons |= SwallowableKeys::everyTypingKey;
    }
    tell(wire::line({"state", std::to_string(reasons),
                     std::to_string(IBusKeyMapping::state(keys.pickModifiers(), false)),
                     std::to_string(IBusKeyMapping::state(ShortcutKeys::summon.modifiers, false)),
                     std::to_string(IBusKeyMapping::state(ShortcutKeys::mute.modifiers, false))}));
}

void Fcitx5Keyboard::connected()
{
    server_.send(wire::line({"hello", std::to_string(wire::version)}));
}

void Fcitx5Keyboard::hello(std::string_view version)
{
    const int spoken = static_cast<int>(number(version));
    if (spoken != wire::version) {
        // Let go at once: a module that is not connected passes every key,
        // where one waiting for answers in its own words would hold them.
        // It connects again on its own; it is told of once.
        server_.letGo();
        if (otherVersion_.exchange(spoken) != spoken) {
            Log::print(fmt::format("⌨️ fcitx5 keyboard: the module in fcitx5 speaks version {} of the "
                                   "protocol, this program version {}: capture stays off until this "
                                   "program's module is installed and fcitx5 restarted",
                                   spoken, wire::version));
        }
        return;
    }
    Log::print("⌨️ fcitx5 keyboard: the module in fcitx5 connected");
    otherVersion_ = 0;
    {
        std::lock_guard lock(agreedMutex_);
        agreed_ = true;
    }
    agreedChanged_.notify_all();
    tell(wire::line({"lead", wire::escape("//")}));
    sendState();
}

bool Fcitx5Keyboard::waitUntilConnected(std::chrono::milliseconds wait)
{
    std::unique_lock lock(agreedMutex_);
    return agreedChanged_.wait_for(lock, wait, [this] { return agreed_.load(); });
}

void Fcitx5Keyboard::tell(std::string_view line)
{
    if (agreed_) {
        server_.send(line);
    }
}

void Fcitx5Keyboard::lost()
{
    if (!agreed_.exchange(false)) {
        return;  // a module of another version: nothing was told
    }
    Log::print("⌨️ fcitx5 keyboard: the module in fcitx5 went away");
    blur();
    finishRemovals(std::nullopt, Removal::unreadable);
}

void Fcitx5Keyboard::received(std::string_view line)
{
    const std::vector<std::string_view> words = wire::words(line);
    const std::string_view verb = words.front();
    if (verb == "hello" && words.size() == 2) {
        hello(words[1]);
    } else if (!agreed_) {
        return;
    } else if (verb == "key" && words.size() == 7) {
        key(words);
    } else if (verb == "focus" && words.size() == 2) {
        focus(words[1] == "1");
    } else if (verb == "blur") {
        blur();
    } else if (verb == "reset") {
        fieldReset();
    } else if (verb == "text" && words.size() == 4) {
        surrounding(words);
    } else if (verb == "done" && words.size() == 3) {
        const std::string_view outcome = words[2];
        finishRemovals(number(wire::unescape(words[1])),
                       outcome == wire::Outcome::removed      ? Removal::removed
                       : outcome == wire::Outcome::notThere   ? Removal::notThere
                       : outcome == wire::Outcome::caretMoved ? Removal::caretMoved
                                                              : Removal::unreadable);
    }
}

void Fcitx5Keyboard::key(const std::vector<std::string_view>& words)
{
    const std::uint64_t id = number(words[1]);
    const bool release = words[3] == "1";
    const auto keysym = static_cast<std::uint32_t>(number(words[4]));
    const auto code = static_cast<std::uint32_t>(number(words[5]));
    const auto state = static_cast<std::uint32_t>(number(words[6]));
    KeyEvent event = IBusKeyMapping::keyEvent(keysym, code, state | (release ? releaseMask : 0));
    // A key the module did not hold reached the field already: a tap that
    // takes it must take it out of the field too.
    event.setAlreadyDelivered(words[2] != "1");
    const bool swallowed = taps_->key(taps_, event);
    if (release) {
        return;
    }
    if (swallowed) {
        ++keysTaken_;
    }
    tell(wire::line({"answer", std::to_string(id), swallowed ? "1" : "0"}));
    if (fieldTextAwaited_ && !swallowed && event.type() == KeyEventType::keyDown) {
        if (const auto text = IBusKeyMapping::typedText(keysym, state)) {
            typedSinceFocus_ += *text;
        } else if (keysym == backSpace && !typedSinceFocus_.empty()) {
            typedSinceFocus_.pop_back();
        }
    }
}

void Fcitx5Keyboard::focus(bool secret)
{
    secret_ = secret;
    {
        std::lock_guard lock(fieldMutex_);
        focused_ = true;
        field_.reset();
        textBeforeEdit_.reset();
    }
    fieldTextAwaited_ = !secret;
    typedSinceFocus_.clear();
    if (newField_) {
        newField_({});
    }
}

void Fcitx5Keyboard::blur()
{
    secret_ = false;
    {
        std::lock_guard lock(fieldMutex_);
        if (!focused_) {
            return;
        }
        focused_ = false;
        field_.reset();
    }
    fieldTextAwaited_ = false;
    if (newField_) {
        newField_({});
    }
    if (fieldLeft_) {
        fieldLeft_();
    }
}

void Fcitx5Keyboard::fieldReset()
{
    // A client may reset once it applied an edit of this program's: only
    // one with none still to show is the person's (as on GNOME's engine).
    bool ownEditUnshown = false;
    {
        std::lock_guard lock(fieldMutex_);
        if (!focused_) {
            return;
        }
        ownEditUnshown = textBeforeEdit_.has_value();
    }
    if (!ownEditUnshown && caretMoved_) {
        caretMoved_();
    }
}

void Fcitx5Keyboard::surrounding(const std::vector<std::string_view>& words)
{
    std::optional<FieldText> text;
    if (words[1] != "-1") {
        FieldText told{.text = text::toUtf16(wire::unescape(words[3]))};
        told.caret = utf16Offset(told.text, number(words[1]));
        told.anchor = utf16Offset(told.text, number(words[2]));
        text = std::move(told);
    }
    bool caretMovedAlone = false;
    {
        std::lock_guard lock(fieldMutex_);
        if (textBeforeEdit_ && (!text || text->text != *textBeforeEdit_)) {
            textBeforeEdit_.reset();
        }
        caretMovedAlone = !textBeforeEdit_ && field_ && text && field_->text == text->text &&
                          (field_->caret != text->caret || field_->anchor != text->anchor);
        field_ = text;
    }
    if (caretMovedAlone && caretMoved_) {
        caretMoved_();
    }
    if (!fieldTextAwaited_ || !text) {
        return;
    }
    // The field tells its text after the keys that changed it have gone by
    // here: a report that does not yet hold the keys typed since the focus
    // came is older than they are.
    const std::u16string_view before =
        std::u16string_view(text->text).substr(0, std::min(text->caret, text->anchor));
    if (!before.ends_with(typedSinceFocus_)) {
        return;
    }
    fieldTextAwaited_ = false;
    typedSinceFocus_.clear();
    if (newField_) {
        newField_(before);
    }
}

void Fcitx5Keyboard::finishRemovals(std::optional<std::uint64_t> request, Removal outcome)
{
    std::lock_guard lock(removalsMutex_);
    for (auto it = removals_.begin(); it != removals_.end();) {
        if (!request || it->first == *request) {
            it->second->outcome.set_value(outcome);
            it = removals_.erase(it);
        } else {
            ++it;
        }
    }
}

void Fcitx5Keyboard::post(KeyEvent event)
{
    event.setSourceUserData(KeyEvent::ourSourceUserData);
    event.setSourcePid(static_cast<std::int32_t>(getpid()));
    send(event);
}

void Fcitx5Keyboard::send(const KeyEvent& event)
{
    const bool down = event.type() == KeyEventType::keyDown;
    if (event.type() != KeyEventType::keyUp && !down) {
        return;  // modifiers alone change nothing in the client
    }
    const EventFlags shortcut = KeyEventFlags::command | KeyEventFlags::control;
    if (event.keyCode() == KeyCode::deleteKey && event.modifierFlags() == 0) {
        tell(wire::line({"key", std::to_string(backSpace), "0", down ? "0" : "1"}));
    } else if (!event.unicodeString().empty() && (event.flags() & shortcut) == 0) {
        if (down) {
            commit(event.unicodeString());
        }
    } else if (const auto keyval = IBusKeyMapping::keyval(event.keyCode())) {
        tell(wire::line({"key", std::to_string(*keyval),
                         std::to_string(IBusKeyMapping::state(event.flags(), false)), down ? "0" : "1"}));
    } else if (!droppedKeyLogged_) {
        droppedKeyLogged_ = true;
        Log::log(
            fmt::format("⌨️ fcitx5 keyboard: no key to send for virtual key {}; such keys are dropped",
                        event.keyCode()));
    }
}

bool Fcitx5Keyboard::isSecureEventInputEnabled() const
{
    return secret_.load();
}

void Fcitx5Keyboard::showPopup(const IBusCaretPopup& popup)
{
    Fcitx5Popup drawn{.selected = popup.selectedRow,
                      .line = text::toUtf8(popup.line),
                      .rows = {},
                      .labels = {},
                      .inField = text::toUtf8(popup.inField)};
    for (const std::u16string& row : popup.rows) {
        drawn.rows.push_back(text::toUtf8(row));
    }
    for (const std::u16string& label : popup.labels) {
        drawn.labels.push_back(text::toUtf8(label));
    }
    tell(drawn.message());
}

void Fcitx5Keyboard::hidePopup()
{
    tell(wire::line({"hide"}));
}

void Fcitx5Keyboard::setFieldLeftObserver(std::function<void()> observer)
{
    server_.post([this, observer = std::move(observer)]() mutable { fieldLeft_ = std::move(observer); });
}

void Fcitx5Keyboard::setCaretMovedObserver(std::function<void()> observer)
{
    server_.post([this, observer = std::move(observer)]() mutable { caretMoved_ = std::move(observer); });
}

void Fcitx5Keyboard::setNewFieldObserver(NewFieldObserver observer)
{
    server_.post([this, observer = std::move(observer)]() mutable { newField_ = std::move(observer); });
}

bool Fcitx5Keyboard::sync(std::chrono::milliseconds timeout)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    server_.post([done] { done->set_value(); });
    return ran.wait_for(timeout) == std::future_status::ready;
}

bool Fcitx5Keyboard::hasField() const
{
    std::lock_guard lock(fieldMutex_);
    return focused_;
}

std::optional<Fcitx5Keyboard::FieldText> Fcitx5Keyboard::fieldText() const
{
    std::lock_guard lock(fieldMutex_);
    return field_;
}

Fcitx5Keyboard::Removal Fcitx5Keyboard::removeBeforeCaret(std::u16string_view text,
                                                          std::chrono::milliseconds timeout)
{
    if (!agreed_ || !hasField() || secret_) {
        return Removal::unreadable;
    }
    auto pending = std::make_shared<PendingRemoval>();
    std::future<Removal> outcome = pending->outcome.get_future();
    std::uint64_t request = 0;
    {
        std::lock_guard lock(removalsMutex_);
        request = nextRemoval_++;
        removals_.emplace(request, pending);
    }
    editing();
    tell(wire::line({"remove", std::to_string(request), wire::escape(text::toUtf8(text))}));
    Removal removal = Removal::noAnswer;
    if (outcome.wait_for(timeout) == std::future_status::ready) {
        removal = outcome.get();
    } else {
        std::lock_guard lock(removalsMutex_);
        removals_.erase(request);
    }
    if (removal != Removal::removed) {
        std::lock_guard lock(fieldMutex_);
        textBeforeEdit_.reset();  // the field is as it was
    }
    return removal;
}

void Fcitx5Keyboard::editing()
{
    std::lock_guard lock(fieldMutex_);
    textBeforeEdit_ = field_ ? field_->text : std::u16string();
}

bool Fcitx5Keyboard::commit(std::u16string_view text)
{
    if (!agreed_ || !hasField() || secret_) {
        return false;
    }
    editing();
    tell(wire::line({"commit", wire::escape(text::toUtf8(text))}));
    return true;
}

}  // namespace qm
