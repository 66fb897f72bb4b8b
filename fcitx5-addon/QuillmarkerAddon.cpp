#include "QuillmarkerAddon.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include <fcitx-utils/capabilityflags.h>
#include <fcitx-utils/log.h>
#include <fcitx-utils/utf8.h>

#include "AddonText.h"
#include "platform/linux/fcitx5/Fcitx5Wire.h"

namespace qm {

namespace {

namespace wire = Fcitx5Wire;

// How long a removal waits for the field to show the text before its caret.
constexpr std::uint64_t removalWait = wire::removalWaitMs * std::uint64_t{1'000};  // µs
// How long the keys after a commit wait for the field to show it.
constexpr std::uint64_t commitWait = 1'000'000;  // µs
// The most characters kept of what reached the field, for the trigger's guess.
constexpr std::size_t typedKept = 64;

// Each key the module sees and what it did with it, and each edit of the
// field: off unless fcitx5 runs with --verbose=quillmarker=5.
FCITX_DEFINE_LOG_CATEGORY(addonTrace, "quillmarker");
#define QM_ADDON_TRACE() FCITX_LOGC(addonTrace, Debug)

std::uint64_t number(std::string_view word)
{
    return std::strtoull(std::string(word).c_str(), nullptr, 10);
}

using addonText::beforeCaret;
using addonText::typedText;
using addonText::utf32;

}  // namespace

QuillmarkerAddon::QuillmarkerAddon(fcitx::Instance* instance) : instance_(instance)
{
    using fcitx::EventType;
    using fcitx::EventWatcherPhase;
    watchers_.push_back(
        instance->watchEvent(EventType::InputContextKeyEvent, EventWatcherPhase::PreInputMethod,
                             [this](fcitx::Event& event) { key(static_cast<fcitx::KeyEvent&>(event)); }));
    watchers_.push_back(instance->watchEvent(
        EventType::InputContextKeyEvent, EventWatcherPhase::PostInputMethod, [this](fcitx::Event& event) {
            popup_.putRowsBack(static_cast<fcitx::KeyEvent&>(event).inputContext(), field());
        }));
    watchers_.push_back(instance->watchEvent(
        EventType::InputContextFocusIn, EventWatcherPhase::Default, [this](fcitx::Event& event) {
            focusIn(static_cast<fcitx::InputContextEvent&>(event).inputContext());
        }));
    watchers_.push_back(instance->watchEvent(
        EventType::InputContextFocusOut, EventWatcherPhase::Default, [this](fcitx::Event& event) {
            focusOut(static_cast<fcitx::InputContextEvent&>(event).inputContext());
        }));
    watchers_.push_back(instance->watchEvent(
        EventType::InputContextSurroundingTextUpdated, EventWatcherPhase::Default,
        [this](fcitx::Event& event) {
            surroundingChanged(static_cast<fcitx::InputContextEvent&>(event).inputContext());
        }));
    watchers_.push_back(instance->watchEvent(
        EventType::InputContextReset, EventWatcherPhase::Default, [this](fcitx::Event& event) {
            fieldReset(static_cast<fcitx::InputContextEvent&>(event).inputContext());
        }));
    watchers_.push_back(instance->watchEvent(
        EventType::InputContextCapabilityChanged, EventWatcherPhase::Default, [this](fcitx::Event& event) {
            auto* ic = static_cast<fcitx::InputContextEvent&>(event).inputContext();
            if (ic == field()) {
                tellFocus(ic);
            }
        }));
    link_ = std::make_unique<ProgramLink>(instance->eventLoop(), socketPath(),
                                          ProgramLink::Handlers{
                                              .connected = [this] { connected(); },
                                              .received = [this](std::string_view line) { received(line); },
                                              .lost = [this] { lost(); },
                                          });
}

QuillmarkerAddon::~QuillmarkerAddon() = default;

std::string QuillmarkerAddon::socketPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return {};
    }
    return std::string(runtime) + "/" + std::string(wire::socketName);
}

fcitx::InputContext* QuillmarkerAddon::field() const
{
    return field_.get();
}

bool QuillmarkerAddon::isSecret(const fcitx::InputContext* ic)
{
    return ic->capabilityFlags().testAny(fcitx::CapabilityFlag::PasswordOrSensitive);
}

void QuillmarkerAddon::key(fcitx::KeyEvent& event)
{
    fcitx::InputContext* ic = event.inputContext();
    if (ic == nullptr) {
        return;
    }
    if (live_ && ic != field()) {
        focusIn(ic);  // the module came after the focus did
    }
    if (isSecret(ic)) {
        return;
    }
    const fcitx::Key key = event.rawKey();
    const auto sym = static_cast<std::uint32_t>(key.sym());
    const auto state = static_cast<std::uint32_t>(key.states());
    const std::string code = std::to_string(std::max(key.code() - 8, 0));
    if (event.isRelease()) {
        const auto held = std::find(heldCodes_.begin(), heldCodes_.end(), key.code());
        const bool wasHeld = held != heldCodes_.end();
        if (wasHeld) {
            heldCodes_.erase(held);
            event.filterAndAccept();
        }
        QM_ADDON_TRACE() << "release " << key << (wasHeld ? " taken" : " passed");
        tell(wire::line(
            {"key", "0", wasHeld ? "1" : "0", "1", std::to_string(sym), code, std::to_string(state)}));
        return;
    }
    // Keys held or text not yet shown in the field: this one keeps its place behind them.
    const bool waiting = !held_.empty() || commitUnseen_;
    if (!live_) {
        QM_ADDON_TRACE() << "press " << key << (waiting ? " held, untold" : " passed, untold");
        if (waiting) {
            holdBehind(event, 0, false);  // nobody to ask: it passes in its turn
        }
        return;
    }
    const std::uint64_t id = nextId_++;
    // A press the program has not answered yet: its taps may now take keys they did not.
    const bool behind = lastAnswered_ + 1 < id;
    const bool ask = std::ranges::any_of(held_, [](const HeldKey& held) { return !held.answered; }) ||
                     rules_.swallowable(sym, static_cast<std::uint32_t>(key.code() - 8), state) ||
                     (behind && Fcitx5KeyRules::isTerminator(sym) && rules_.mayCompleteTrigger(typed_));
    tell(wire::line(
        {"key", std::to_string(id), ask ? "1" : "0", "0", std::to_string(sym), code, std::to_string(state)}));
    QM_ADDON_TRACE() << "press " << id << " " << key
                     << (ask       ? " held, asked"
                         : waiting ? " held"
                                   : " passed");
    if (ask || waiting) {
        holdBehind(event, id, ask);
        return;
    }
    // The key types into the field: a line shown there is the program's, not the person's.
    popup_.dropFieldLine(ic);
    // Nor are the rows the person's input method's to pick from (a digit
    // would pick one, and never reach the field): out of its sight while it
    // has the key.
    popup_.setRowsAside(ic);
    const std::string text = typedText(key);
    noteTyped(key, text);
    keySent(ic, text);
}

bool QuillmarkerAddon::tellsText(fcitx::InputContext* ic)
{
    return ic->capabilityFlags().test(fcitx::CapabilityFlag::SurroundingText) &&
           ic->surroundingText().isValid();
}

void QuillmarkerAddon::keySent(fcitx::InputContext* ic, const std::string& text)
{
    // Only a key that types shows in the field's text for sure.
    if (!text.empty() && tellsText(ic)) {
        keysUnseen_ = true;
    }
}

void QuillmarkerAddon::awaitKeys()
{
    if (!keysTimeout_ || !keysTimeout_->isEnabled()) {
        waitAtMost(keysTimeout_, commitWait, &QuillmarkerAddon::keysWaitEnded);
    }
}

void QuillmarkerAddon::keysWaitEnded()
{
    QM_ADDON_TRACE() << "the keys sent did not show in time";
    keysShown();  // or never will: the text goes on
}

void QuillmarkerAddon::commitWaitEnded()
{
    QM_ADDON_TRACE() << "the text committed did not show in time";
    commitShown();  // or never will: the keys go on
}

void QuillmarkerAddon::removalWaitEnded()
{
    if (removal_) {
        tryRemoval(true);
        runCommands();
    }
}

void QuillmarkerAddon::waitAtMost(std::unique_ptr<fcitx::EventSourceTime>& timer, std::uint64_t wait,
                                  void (QuillmarkerAddon::*ended)())
{
    if (timer) {
        timer->setNextInterval(wait);
        timer->setOneShot();
        return;
    }
    timer = instance_->eventLoop().addTimeEvent(CLOCK_MONOTONIC, fcitx::now(CLOCK_MONOTONIC) + wait, 0,
                                                [this, ended](fcitx::EventSourceTime*, std::uint64_t) {
                                                    (this->*ended)();
                                                    return true;
                                                });
}

void QuillmarkerAddon::holdBehind(fcitx::KeyEvent& event, std::uint64_t id, bool ask)
{
    const fcitx::Key key = event.rawKey();
    event.filterAndAccept();
    heldCodes_.push_back(key.code());
    held_.push_back(HeldKey{.id = id,
                            .key = key,
                            .text = typedText(key),
                            .field = event.inputContext()->watch(),
                            .answered = !ask});
}

void QuillmarkerAddon::noteTyped(const fcitx::Key& key, const std::string& text)
{
    const auto sym = static_cast<std::uint32_t>(key.sym());
    if (!text.empty()) {
        typed_ += utf32(text);
        if (typed_.size() > typedKept) {
            typed_.erase(0, typed_.size() - typedKept);
        }
    } else if (sym == 0xff08) {  // BackSpace
        if (!typed_.empty()) {
            typed_.pop_back();
        }
    } else if (!Fcitx5KeyRules::isModifier(sym)) {
        typed_.clear();  // the caret went elsewhere, or a line ended
    }
}

void QuillmarkerAddon::focusIn(fcitx::InputContext* ic)
{
    if (ic == nullptr || ic == field()) {
        return;
    }
    QM_ADDON_TRACE() << "focus in " << ic->program() << " through " << ic->frontend();
    field_ = ic->watch();
    typed_.clear();
    keysShown();
    commitShown();  // the text went to another field: this one's keys need not wait for it
    // The space a suggestion ended with stays in the field left: a Space or
    // punctuation typed here is the person's, until the program says more.
    rules_.reasons &= static_cast<std::uint8_t>(~Fcitx5KeyRules::suggestionSpace);
    tellFocus(ic);
    tellText(ic);
}

void QuillmarkerAddon::focusOut(fcitx::InputContext* ic)
{
    if (ic == nullptr || ic != field()) {
        return;
    }
    QM_ADDON_TRACE() << "focus out";
    if (removal_) {
        endRemoval(wire::Outcome::unreadable);
    }
    popup_.hide(field());
    field_.unwatch();
    typed_.clear();
    keysShown();
    commitShown();
    tell(wire::line({"blur"}));
}

void QuillmarkerAddon::tellFocus(fcitx::InputContext* ic)
{
    tell(wire::line({"focus", isSecret(ic) ? "1" : "0"}));
}

void QuillmarkerAddon::tellText(fcitx::InputContext* ic)
{
    const fcitx::SurroundingText& surrounding = ic->surroundingText();
    if (isSecret(ic) || !surrounding.isValid()) {
        tell(wire::line({"text", "-1", "-1", wire::escape({})}));
        return;
    }
    tell(wire::line({"text", std::to_string(surrounding.cursor()), std::to_string(surrounding.anchor()),
                     wire::escape(surrounding.text())}));
}

void QuillmarkerAddon::surroundingChanged(fcitx::InputContext* ic)
{
    if (ic == nullptr || ic != field()) {
        return;
    }
    QM_ADDON_TRACE() << "field text '" << ic->surroundingText().text() << "' caret "
                     << ic->surroundingText().cursor();
    tellText(ic);
    if (removal_ && tryRemoval(false)) {
        runCommands();
    }
    // The field tells its text after what reached it: once it ends in what
    // went there last, the text committed went before the keys waiting.
    if ((commitUnseen_ || keysUnseen_) && ic->surroundingText().isValid() &&
        beforeCaret(ic->surroundingText()).ends_with(typed_)) {
        keysShown();
        commitShown();
    }
}

void QuillmarkerAddon::fieldReset(fcitx::InputContext* ic)
{
    // Whether the person moved the caret or the program's own edit made the
    // client reset is the program's to tell: it knows which edits are on
    // their way.
    if (ic == nullptr || ic != field() || isSecret(ic)) {
        return;
    }
    QM_ADDON_TRACE() << "field reset";
    tell(wire::line({"reset"}));
}

void QuillmarkerAddon::connected()
{
    live_ = false;
    warned_ = false;
    link_->send(wire::line({"hello", std::to_string(wire::version)}));
}

void QuillmarkerAddon::hello(std::string_view version)
{
    if (number(version) != static_cast<std::uint64_t>(wire::version)) {
        warnOtherVersion("version " + std::string(version));
        return;
    }
    live_ = true;
    if (fcitx::InputContext* ic = field()) {
        tellFocus(ic);
        tellText(ic);
    }
}

void QuillmarkerAddon::warnOtherVersion(std::string_view version)
{
    if (!warned_) {
        warned_ = true;
        FCITX_WARN() << "Quillmarker's module speaks version " << wire::version
                     << " of the protocol and the program " << version
                     << ": the keys pass untouched until both are of one install";
    }
}

void QuillmarkerAddon::tell(std::string_view line)
{
    if (live_) {
        link_->send(line);
    }
}

void QuillmarkerAddon::lost()
{
    QM_ADDON_TRACE() << "the program went";
    live_ = false;
    // Nobody answers for the held keys any more: they go to the field as typed.
    for (HeldKey& held : held_) {
        held.answered = true;
        held.swallow = false;
    }
    releaseAnswered();
    commands_.clear();
    removal_.reset();
    if (removalTimeout_) {
        removalTimeout_->setEnabled(false);
    }
    popup_.hide(field());
    rules_ = Fcitx5KeyRules{};
    lastAnswered_ = nextId_ - 1;
}

void QuillmarkerAddon::received(std::string_view line)
{
    const std::vector<std::string_view> words = wire::words(line);
    const std::string_view verb = words.front();
    if (verb == "hello" && words.size() == 2) {
        hello(words[1]);
    } else if (!live_) {
        // A program older than the versions' exchange says none.
        warnOtherVersion("an older one");
    } else if (verb == "state" && words.size() == 5) {
        rules_.reasons = static_cast<std::uint8_t>(number(words[1]));
        rules_.pickState = static_cast<std::uint32_t>(number(words[2]));
        rules_.shortcutState = static_cast<std::uint32_t>(number(words[3]));
        rules_.muteState = static_cast<std::uint32_t>(number(words[4]));
    } else if (verb == "lead" && words.size() == 2) {
        rules_.lead = utf32(wire::unescape(words[1]));
    } else if (verb == "answer" && words.size() == 3) {
        answer(number(words[1]), words[2] == "1");
    } else {
        std::vector<std::string> command;
        command.emplace_back(verb);
        for (std::size_t i = 1; i < words.size(); ++i) {
            command.push_back(wire::unescape(words[i]));
        }
        commands_.push_back(std::move(command));
        runCommands();
    }
}

void QuillmarkerAddon::answer(std::uint64_t id, bool swallow)
{
    QM_ADDON_TRACE() << "answer " << id << (swallow ? " taken" : " passed");
    lastAnswered_ = std::max(lastAnswered_, id);
    for (HeldKey& held : held_) {
        if (held.id == id && !held.answered) {
            held.answered = true;
            held.swallow = swallow;
            break;
        }
    }
    releaseAnswered();
}

void QuillmarkerAddon::releaseAnswered()
{
    while (!commitUnseen_ && !held_.empty() && held_.front().answered) {
        fcitx::InputContext* ic = held_.front().field.get();
        if (held_.front().swallow || ic == nullptr) {  // taken, or its field is gone
            QM_ADDON_TRACE() << "drop " << held_.front().id << (ic == nullptr ? ", its field gone" : "");
            held_.pop_front();
            continue;
        }
        // Input method v2 (sway) types a key forwarded as the client reads
        // it from its keyboard; KWin's input method v1 drops such a key in a
        // field of text input v3, which takes the text committed instead.
        const bool forward = held_.front().text.empty() ||
                             (!held_.front().edit && std::string_view(ic->frontend()) == "wayland_v2");
        // A toolkit applies text committed as it reads it, a key only in
        // its turn among the events it queued: text committed while keys
        // typed before are still on their way would land ahead of them.
        if (!forward && keysUnseen_ && ic == field()) {
            QM_ADDON_TRACE() << "text waits for the keys before it to show";
            awaitKeys();
            return;
        }
        const HeldKey held = held_.front();
        held_.pop_front();
        if (forward) {
            QM_ADDON_TRACE() << "forward " << held.id << " " << held.key;
            ic->forwardKey(held.key, false);
            ic->forwardKey(held.key, true);
            if (ic == field()) {
                noteTyped(held.key, held.text);
                keySent(ic, held.text);
            }
            continue;
        }
        // The passed keys released together go as one text: each commit is
        // a chance for the toolkit to take it for older than its own last
        // change and drop it.
        std::string text = held.text;
        while (!held_.empty() && held_.front().answered && !held_.front().swallow &&
               held_.front().field.get() == ic && !held_.front().text.empty()) {
            text += held_.front().text;
            held_.pop_front();
        }
        commit(ic, text);
    }
}

void QuillmarkerAddon::commit(fcitx::InputContext* ic, const std::string& text)
{
    QM_ADDON_TRACE() << "commit '" << text << "'" << (ic == field() ? "" : " to a field left");
    ic->commitString(text);
    if (ic != field()) {
        return;
    }
    noteTyped(fcitx::Key(), text);
    // A field that does not tell its text never shows it: nothing waits for it.
    if (!tellsText(ic)) {
        return;
    }
    commitUnseen_ = true;
    waitAtMost(commitTimeout_, commitWait, &QuillmarkerAddon::commitWaitEnded);
}

void QuillmarkerAddon::keysShown()
{
    if (!keysUnseen_) {
        return;
    }
    QM_ADDON_TRACE() << "the keys sent show";
    keysUnseen_ = false;
    if (keysTimeout_) {
        keysTimeout_->setEnabled(false);
    }
    releaseAnswered();
}

void QuillmarkerAddon::commitShown()
{
    if (!commitUnseen_) {
        return;
    }
    QM_ADDON_TRACE() << "the text committed shows";
    commitUnseen_ = false;
    commitTimeout_->setEnabled(false);
    releaseAnswered();
}

void QuillmarkerAddon::runCommands()
{
    while (!removal_ && !commands_.empty()) {
        std::vector<std::string> command = std::move(commands_.front());
        commands_.pop_front();
        // Text sent in a row goes as one commit, as the held keys' does.
        while (command.size() == 2 && command.front() == "commit" && !commands_.empty() &&
               commands_.front().size() == 2 && commands_.front().front() == "commit") {
            command[1] += commands_.front()[1];
            commands_.pop_front();
        }
        runCommand(command);
    }
}

bool QuillmarkerAddon::editInTurn(const std::vector<std::string>& words)
{
    const std::string& verb = words.front();
    const bool edit = (verb == "commit" && words.size() == 2) || (verb == "key" && words.size() == 4);
    fcitx::InputContext* ic = field();
    if (!edit || ic == nullptr || (held_.empty() && !commitUnseen_ && !keysUnseen_)) {
        return false;
    }
    // The keys the program has answered were typed before the ones it
    // handed back now; those it has not answered yet, after.
    const auto unanswered = std::ranges::find_if(held_, [](const HeldKey& held) { return !held.answered; });
    if (verb == "commit") {
        held_.insert(unanswered, HeldKey{.id = 0,
                                         .key = fcitx::Key(),
                                         .text = words[1],
                                         .field = ic->watch(),
                                         .answered = true,
                                         .swallow = false,
                                         .edit = true});
    } else if (words[3] != "1") {  // the release goes with the press
        const fcitx::Key key(static_cast<fcitx::KeySym>(number(words[1])),
                             fcitx::KeyStates(static_cast<std::uint32_t>(number(words[2]))));
        held_.insert(unanswered, HeldKey{.id = 0,
                                         .key = key,
                                         .text = {},
                                         .field = ic->watch(),
                                         .answered = true,
                                         .swallow = false,
                                         .edit = true});
    }
    releaseAnswered();
    return true;
}

bool QuillmarkerAddon::runCommand(const std::vector<std::string>& words)
{
    const std::string& verb = words.front();
    QM_ADDON_TRACE() << "program: " << words;
    if (editInTurn(words)) {
        return true;
    }
    fcitx::InputContext* ic = field();
    if (verb == "remove" && words.size() == 3) {
        removal_ = Removal{words[1], words[2], fcitx::utf8::length(words[2])};
        if (!tryRemoval(false)) {
            waitAtMost(removalTimeout_, removalWait, &QuillmarkerAddon::removalWaitEnded);
        }
        return true;
    }
    if (verb == "popup") {
        if (const auto popup = Fcitx5Popup::from({words.begin() + 1, words.end()})) {
            popup_.show(field(), *popup);
        }
        return true;
    }
    if (verb == "hide") {
        popup_.hide(field());
        return true;
    }
    if (ic == nullptr || isSecret(ic)) {
        return false;
    }
    if (verb == "commit" && words.size() == 2) {
        commit(ic, words[1]);
    } else if (verb == "key" && words.size() == 4) {
        const fcitx::Key key(static_cast<fcitx::KeySym>(number(words[1])),
                             fcitx::KeyStates(static_cast<std::uint32_t>(number(words[2]))));
        ic->forwardKey(key, words[3] == "1");
        if (words[3] != "1") {
            noteTyped(key, {});
        }
    }
    return true;
}

bool QuillmarkerAddon::tryRemoval(bool final)
{
    fcitx::InputContext* ic = field();
    if (ic == nullptr || isSecret(ic)) {
        endRemoval(wire::Outcome::unreadable);
        return true;
    }
    // A field that has told no text yet (a Qt field on the IBus frontend
    // asks for none) will not tell it for this removal either: waiting
    // would only keep the keys after the trigger from the capture.
    const fcitx::SurroundingText& surrounding = ic->surroundingText();
    if (!surrounding.isValid() || !ic->capabilityFlags().test(fcitx::CapabilityFlag::SurroundingText)) {
        endRemoval(wire::Outcome::unreadable);
        return true;
    }
    const Fcitx5KeyRules::Removal ready =
        Fcitx5KeyRules::removal(beforeCaret(surrounding), utf32(removal_->text), typed_, final);
    if (ready == Fcitx5KeyRules::Removal::remove) {
        if (surrounding.cursor() != surrounding.anchor()) {
            endRemoval(wire::Outcome::caretMoved);
            return true;
        }
        const auto characters = static_cast<unsigned int>(removal_->characters);
        ic->deleteSurroundingText(-static_cast<int>(characters), characters);
        typed_.clear();
        endRemoval(wire::Outcome::removed);
        return true;
    }
    if (ready == Fcitx5KeyRules::Removal::notThere) {
        endRemoval(wire::Outcome::notThere);
        return true;
    }
    return false;
}

void QuillmarkerAddon::endRemoval(std::string_view outcome)
{
    QM_ADDON_TRACE() << "removal " << std::string(outcome);
    tell(wire::line({"done", wire::escape(removal_->request), outcome}));
    removal_.reset();
    // Not destroyed: this may run in its own callback.
    if (removalTimeout_) {
        removalTimeout_->setEnabled(false);
    }
}

}  // namespace qm
