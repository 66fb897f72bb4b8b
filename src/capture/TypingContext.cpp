// The typing context: what the user typed lately in another application, kept
// on the tap queue one keystroke after another and reported to the delegate.
#include "capture/TypingContext.h"

#include <algorithm>
#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "capture/CaptureRouterController.h"
#include "capture/EventTapHops.h"
#include "capture/EventTapManagerDelegate.h"
#include "capture/TypingContextCharacter.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoop.h"
#include "store/PrivacyFirewall.h"

namespace qm {

namespace {

std::string withoutLastCharacter(const std::string& text)
{
    const std::size_t count = text::graphemeCount(text);
    return count == 0 ? std::string() : text::truncateGraphemes(text, count - 1);
}

// Keeps the last `limit` user-perceived characters.
void keepLastCharacters(std::string& text, std::size_t limit)
{
    if (text.size() <= limit) {
        return;  // every character takes at least one byte
    }
    const std::size_t count = text::graphemeCount(text);
    if (count > limit) {
        text.erase(0, text::truncateGraphemes(text, count - limit).size());
    }
}

bool isTerminalApplication(const std::string& bundleId)
{
    const std::string lower = text::lowercased(bundleId);
    return lower.find("terminal") != std::string::npos || lower.find("iterm") != std::string::npos;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string result;
    for (const auto& word : words) {
        if (!result.empty()) {
            result += ' ';
        }
        result += word;
    }
    return result;
}

}  // namespace

TypingContext::TypingContext(const EventTapServices& services, EventTapHops& hops)
    : services_(services), hops_(hops), processingQueue_(std::make_unique<SerialQueue>(processingQueueLabel))
{
    // Room for the keys of 5 ms of key repeat many times over, so that
    // handing them over allocates nothing.
    typingWork_.reserve(16);
    typingWorkInHand_.reserve(16);
    processingQueue_->setFeed([this] { return drainTypingWork(); }, [this] { return takeTypingWork(); },
                              std::chrono::duration_cast<std::chrono::microseconds>(typingPollInterval));
    hops_.setEveryKeyTask([this](bool keystroke) {
        if (!keystroke || !processingQueue_->drainFeedHere()) {
            processingQueue_->wakeFeed();
        }
    });
}

TypingContext::~TypingContext()
{
    // The keystrokes still queued are dropped; the queue, destroyed next,
    // waits for the one in hand.
    stopping_.store(true);
}

void TypingContext::processKeystroke(std::uint16_t keyCode, const std::optional<std::string>& characters,
                                     const Frontmost* frontmost)
{
    static const std::string noApplication;
    const std::string& appBundleId = frontmost ? frontmost->bundleId : noApplication;
    const bool typedSomething = characters && !characters->empty();
    // Copied into room kept from key to key and back: a key allocates no buffer.
    {
        std::lock_guard lock(typingStateLock_);
        editedBuffer_.assign(slidingBuffer_);
    }
    std::string& buffer = editedBuffer_;
    // What this key leaves of the buffer the firewall last let through: only
    // around what changed is looked at again.
    std::size_t kept = buffer == screenedBuffer_ ? buffer.size() : 0;
    if (keyCode == KeyCode::deleteKey) {
        buffer.assign(withoutLastCharacter(buffer));
        kept = std::min(kept, buffer.size());
    } else if (keyCode == KeyCode::returnKey) {
        buffer += '\n';
    } else if (typedSomething) {
        buffer += *characters;
    }
    const std::size_t untrimmed = buffer.size();
    keepLastCharacters(buffer, slidingBufferLimit);
    const std::size_t cut = untrimmed - buffer.size();
    kept = kept > cut ? kept - cut : 0;
    {
        std::lock_guard lock(typingStateLock_);
        slidingBuffer_.assign(buffer);
    }

    if (!isSafeToKeep(buffer, kept, cut > 0, frontmost, appBundleId)) {
        screenedBuffer_.clear();
        Log::print("🛡️ Privacy Firewall: Redacting sensitive credential from context buffer!");
        clearContext(std::nullopt, true);
        return;
    }
    screenedBuffer_.assign(buffer);
    restartSessionTimer();
    if (!typedSomething) {
        return;
    }

    switch (keyCode) {
    case KeyCode::space:
        completeWord(recentWordsLimit);
        notifyUpdate();
        return;
    case KeyCode::deleteKey: {
        std::string prefix = currentWordPrefix();
        if (!prefix.empty()) {
            setCurrentWordPrefix(withoutLastCharacter(prefix));
        } else if (std::vector<std::string> words = recentWords(); !words.empty()) {
            setCurrentWordPrefix(std::move(words.back()));
            words.pop_back();
            setRecentWords(std::move(words));
        }
        notifyUpdate();
        return;
    }
    case KeyCode::returnKey:
    case KeyCode::tab:
        if (keyCode == KeyCode::returnKey || !isPlaceholderModeActive()) {
            onTapQueue([this, keyCode, appBundleId] { endLine(keyCode, appBundleId); });
            return;
        }
        break;
    default:
        break;
    }

    const auto character = TypingContextCharacter::first(*characters);
    switch (character->kind()) {
    case TypingContextCharacter::Kind::word:
        appendToCurrentWordPrefix(character->text());
        notifyUpdate();
        return;
    case TypingContextCharacter::Kind::punctuation:
        completeWord(recentWordsHardLimit);
        notifyUpdate();
        return;
    case TypingContextCharacter::Kind::whitespace:
    case TypingContextCharacter::Kind::other:
        return;
    }
}

bool TypingContext::isSafeToKeep(const std::string& buffer, std::size_t kept, bool headCut,
                                 const Frontmost* frontmost, const std::string& appBundleId) const
{
    const PrivacyFirewall& firewall = services_.privacyFirewall;
    if (frontmost != nullptr && frontmost->exclusionsVersion == firewall.exclusionsVersion()) [[likely]] {
        return !frontmost->excluded && firewall.isEditedTextSafeToProcess(buffer, kept, headCut);
    }
    return firewall.isEditedTextSafeToProcess(buffer, kept, headCut, appBundleId);
}

void TypingContext::appendToCurrentWordPrefix(std::string_view text)
{
    std::lock_guard lock(typingStateLock_);
    currentWordPrefix_ += text;
}

void TypingContext::completeWord(std::size_t limit)
{
    std::string prefix = currentWordPrefix();
    if (prefix.empty()) {
        return;
    }
    std::vector<std::string> words = recentWords();
    words.push_back(std::move(prefix));
    if (words.size() > limit) {
        words.erase(words.begin());  // only the oldest: words kept past a lower limit stay
    }
    setRecentWords(std::move(words));
    setCurrentWordPrefix({});
}

void TypingContext::endLine(std::uint16_t keyCode, const std::string& appBundleId)
{
    if (keyCode == KeyCode::returnKey && isTerminalApplication(appBundleId)) {
        // A command line ended: the words are done with, but a trigger being
        // typed in the shell and the session timer stay as they are.
        setSlidingBuffer({});
        setCurrentWordPrefix({});
        setRecentWords({});
        hops_.callDelegateOnMain([](EventTapManagerDelegate& delegate, EventTapManager& manager) {
            delegate.eventTapManagerDidClearSuggestions(manager);
        });
        return;
    }
    clearContext(appBundleId, true);
}

void TypingContext::dropSuggestionSpace()
{
    // Only a space the buffer holds: an inserted suggestion that never reached
    // the buffer leaves nothing to take back.
    if (std::string buffer = slidingBuffer(); !buffer.empty() && buffer.back() == ' ') {
        buffer.pop_back();
        setSlidingBuffer(std::move(buffer));
    }
}

void TypingContext::notifyUpdate()
{
    if (!hops_.delegateFollowsTypingContext()) {
        return;
    }
    std::string context = joined(recentWords());
    std::string prefix = currentWordPrefix();
    std::string buffer = slidingBuffer();
    hops_.callDelegateOnMain(
        [context = std::move(context), prefix = std::move(prefix),
         buffer = std::move(buffer)](EventTapManagerDelegate& delegate, EventTapManager& manager) {
            delegate.eventTapManagerDidUpdateContext(manager, context, prefix, buffer);
        });
}

void TypingContext::restartSessionTimer()
{
    // The timer is armed once for a stretch of typing, not for every key:
    // when it fires, the tap queue looks at the time of the last key and arms
    // it again for what is left of the 5 s. The tap noted the key's time on
    // the same clock as it came (lastKeyPressTime): a key reads it once.
    const double lastKey = lastKeyPressTime();
    lastSessionKeyTime_.store(lastKey, std::memory_order_relaxed);
    if (!sessionTimerArmed_) {
        sessionTimerArmed_ = true;
        armSessionTimer(lastKey + sessionTimeout);
    }
}

void TypingContext::armSessionTimer(double deadline)
{
    hops_.onMain([this, deadline] { scheduleSessionTimer(deadline); });
}

void TypingContext::scheduleSessionTimer(double deadline)
{
    // The main thread arms it later than the tap queue asks: the time left is
    // counted from then, so that the hop does not make the timer late.
    const double seconds = std::max(0.0, deadline - services_.clock.now());
    sessionDebounceTimer_ = Timer::scheduledTimer(services_.mainLoop, seconds, false, [this] {
        // While the keys go on, the timer is armed again from here: a hop to
        // the tap queue and back would wake both threads every 5 s of typing.
        // The tap queue looks again once the time is up (a key may come meanwhile).
        const double lastKeyDeadline = lastSessionKeyTime_.load(std::memory_order_relaxed) + sessionTimeout;
        if (services_.clock.now() < lastKeyDeadline) {
            scheduleSessionTimer(lastKeyDeadline);
            return;
        }
        onTapQueue([this] { sessionTimerFired(); });
    });
}

void TypingContext::sessionTimerFired()
{
    if (!sessionTimerArmed_) {
        return;  // the context was cleared meanwhile
    }
    const double deadline = lastSessionKeyTime_.load(std::memory_order_relaxed) + sessionTimeout;
    if (services_.clock.now() < deadline) {
        armSessionTimer(deadline);
        return;
    }
    sessionTimerArmed_ = false;
    setSlidingBuffer({});
}

void TypingContext::clearContext(const std::optional<std::string>& /*appBundleId*/, bool clearPassiveBuffer)
{
    hops_.onMain([this] { sessionDebounceTimer_.invalidate(); });
    // From the tap callback (secure input, an excluded application, a mute)
    // the tap queue is woken once the key has been answered, as for a keystroke.
    onTapQueue([this] {
        sessionTimerArmed_ = false;
        setRecentWords({});
        setCurrentWordPrefix({});
        setSlidingBuffer({});
    });
    if (clearPassiveBuffer) {
        services_.captureRouter.triggerTransition().resetPassiveTriggerState();
    }
    hops_.callDelegateOnMain([](EventTapManagerDelegate& delegate, EventTapManager& manager) {
        delegate.eventTapManagerDidClearSuggestions(manager);
    });
}

std::optional<std::string> TypingContext::getUnicodeString(const KeyEvent& event)
{
    const std::u16string_view units = event.unicodeString();
    if (units.empty()) {
        return std::nullopt;
    }
    return text::toUtf8(units.substr(0, 16));
}

void TypingContext::onTapQueue(std::function<void()> task)
{
    handToTapQueue({KeyEvent(), nullptr, std::move(task)});
}

void TypingContext::handToTapQueue(TypingWork work)
{
    const bool keystroke = !work.task;
    bool wakes = false;
    {
        std::lock_guard lock(typingWorkLock_);
        typingWork_.push_back(std::move(work));
        wakes = typingWorkAsleep_ && !std::exchange(typingWorkWakeQueued_, true);
    }
    if (wakes) [[unlikely]] {
        wakeTapQueueAfterKey(keystroke);
    }
    // Otherwise the tap queue looks for it within typingPollInterval.
}

void TypingContext::wakeTapQueueAfterKey(bool keystroke)
{
    // Waking the idle tap queue costs more than a key's whole decision, so
    // from the tap callback it happens once the key has been answered. A
    // keystroke's work is done there and then, on the key's thread in the
    // queue's stead, when the queue has nothing else in hand: at a person's
    // pace that is every key, and waking the queue for each cost the
    // process more than the work itself. Every key at that pace: no
    // allocation.
    hops_.afterEventEveryKey(keystroke);
}

bool TypingContext::drainTypingWork()
{
    for (;;) {
        {
            std::lock_guard lock(typingWorkLock_);
            typingWorkWakeQueued_ = false;
            if (typingWork_.empty()) {
                // Typing has paused: the tap queue stops looking and the next
                // piece of work wakes it.
                typingWorkAsleep_ = ++typingWorkIdlePolls_ >= typingPollsBeforeSleep;
                return !typingWorkAsleep_;
            }
            typingWorkIdlePolls_ = 0;
            typingWorkAsleep_ = false;
            // The emptied list goes back, keeping its room: handing over allocates nothing.
            typingWorkInHand_.swap(typingWork_);
        }
        doTypingWork(typingWorkInHand_);
        typingWorkInHand_.clear();
    }
}

SerialQueue::Task TypingContext::takeTypingWork()
{
    TypingWorkList taken;
    {
        std::lock_guard lock(typingWorkLock_);
        if (typingWork_.empty()) {
            return {};
        }
        // Typing goes on: the queue keeps looking for the next keys.
        typingWorkIdlePolls_ = 0;
        taken.swap(typingWork_);
        typingWork_.reserve(taken.capacity());
    }
    return [this, taken = std::move(taken)]() mutable { doTypingWork(taken); };
}

void TypingContext::doTypingWork(TypingWorkList& work)
{
    for (TypingWork& each : work) {
        if (stopping_.load()) {
            return;
        }
        if (each.task) {
            each.task();
        } else {
            processKeystroke(each.event.keyCode(), getUnicodeString(each.event), each.frontmost);
        }
    }
}

std::vector<std::string> TypingContext::recentWords() const
{
    std::lock_guard lock(typingStateLock_);
    return recentWords_;
}

void TypingContext::setRecentWords(std::vector<std::string> value)
{
    std::lock_guard lock(typingStateLock_);
    recentWords_ = std::move(value);
}

std::string TypingContext::currentWordPrefix() const
{
    std::lock_guard lock(typingStateLock_);
    return currentWordPrefix_;
}

void TypingContext::setCurrentWordPrefix(std::string value)
{
    std::lock_guard lock(typingStateLock_);
    currentWordPrefix_ = std::move(value);
}

std::string TypingContext::slidingBuffer() const
{
    std::lock_guard lock(typingStateLock_);
    return slidingBuffer_;
}

void TypingContext::setSlidingBuffer(std::string value)
{
    std::lock_guard lock(typingStateLock_);
    slidingBuffer_ = std::move(value);
}

}  // namespace qm
