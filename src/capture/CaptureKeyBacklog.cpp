/*
 * Holds a capture's key events and turns them into an edit of its message: text typed, deletes
 * reaching into the existing message, and an ending (Return or Enter commits, Escape cancels).
 * After `passedLive`, keys wait in an `afterLive_` group until `liveKeyArrived` matches it or
 * `liveKeyWait` passes; only then do they join `due_`, which `take` applies. Keys after an ending
 * belong to the window and can be given back. The public methods lock `mutex_`; the helpers they
 * call expect it held.
 */
#include "capture/CaptureKeyBacklog.h"

#include <chrono>
#include <cstddef>
#include <utility>

#include "base/Text.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/runtime/Clock.h"

namespace qm {

namespace {

// Differences of Instant values below are compared with this count of seconds.
constexpr double kLiveKeyWaitSeconds = std::chrono::duration<double>(CaptureKeyBacklog::liveKeyWait).count();

// Takes the last character off, both halves of a surrogate pair.
void dropLastCharacter(std::u16string& units)
{
    // A trailing low surrogate (0xDC00 to 0xDFFF) takes its high half with it: "a😀" is three units
    // and becomes "a". The caller must pass non-empty units.
    const bool pair = units.size() >= 2 && units.back() >= 0xDC00 && units.back() < 0xE000;
    units.resize(units.size() - (pair ? 2 : 1));
}

bool isPrintable(std::u16string_view text)
{
    for (const char16_t unit : text) {
        // Any control unit (Tab, Return) or DEL makes the whole string unprintable, and an empty
        // string is unprintable too.
        if (unit < 0x20 || unit == 0x7F) {
            return false;
        }
    }
    return !text.empty();
}

}  // namespace

void CaptureKeyBacklog::noteDelivered(const KeyEvent& event)
{
    if (event.type() != KeyEventType::keyDown) {
        return;
    }
    const std::uint16_t key = event.keyCode();
    const bool shortcut = (event.modifierFlags() & (KeyEventFlags::control | KeyEventFlags::command)) != 0;
    if (!shortcut && key == KeyCode::deleteKey && !delivered_.text.empty()) {
        dropLastCharacter(delivered_.text);
    } else if (!shortcut && key != KeyCode::deleteKey && isPrintable(event.unicodeString())) {
        delivered_.text += event.unicodeString();
    } else {
        // Reached by a shortcut, a delete with nothing recorded, or unprintable input: the
        // delivered text can no longer be trusted as complete.
        delivered_.unknown = true;
    }
}

void CaptureKeyBacklog::keepDeliveredTerminator(const KeyEvent& event)
{
    std::lock_guard lock(mutex_);
    noteDelivered(event);
}

void CaptureKeyBacklog::keepSwallowedTerminator(const KeyEvent& event)
{
    std::lock_guard lock(mutex_);
    swallowedTerminator_ = event;
}

std::optional<KeyEvent> CaptureKeyBacklog::takeSwallowedTerminator()
{
    std::lock_guard lock(mutex_);
    return std::exchange(swallowedTerminator_, std::nullopt);
}

CaptureKeyBacklog::Delivered CaptureKeyBacklog::delivered() const
{
    std::lock_guard lock(mutex_);
    return delivered_;
}

std::size_t CaptureKeyBacklog::heldCount() const
{
    std::lock_guard lock(mutex_);
    return held_.size();
}

CaptureKeyBacklog::Keeping CaptureKeyBacklog::keep(const KeyEvent& event)
{
    std::lock_guard lock(mutex_);
    if (!holding_) {
        return Keeping::refused;
    }
    // A key already delivered still updates the delivered record, and is held as well so that it
    // can be given back.
    if (event.alreadyDelivered()) [[unlikely]] {
        noteDelivered(event);
    }
    // Key-ups are held but never change the edit.
    if (event.type() != KeyEventType::keyDown) {
        return Keeping::held;
    }
    return hold(event);
}

CaptureKeyBacklog::Keeping CaptureKeyBacklog::hold(const KeyEvent& event)
{
    held_.push_back(event);
    // Shortcut chords, and every key after an ending, are only held: they edit nothing.
    if ((event.modifierFlags() & (KeyEventFlags::control | KeyEventFlags::command)) != 0 || ended_) {
        return Keeping::held;
    }
    // While a live key is awaited, edits go into its group and become due only when it arrives;
    // otherwise they go straight to `due_`.
    Edit& edit = afterLive_.empty() ? due_ : afterLive_.back().held;
    const std::uint16_t key = event.keyCode();
    if (key == KeyCode::returnKey || key == KeyCode::keypadEnter || key == KeyCode::escape) {
        edit.ending = key == KeyCode::escape ? Ending::cancel : Ending::commit;
        ended_ = true;
        // What was typed up to here was the capture's; what follows, the window's.
        giveBackFrom_ = held_.size();
        return Keeping::kept;
    }
    if (key == KeyCode::deleteKey) {
        if (edit.typed.empty()) {
            // A delete with nothing typed counts against the message itself and is applied by
            // `take`.
            ++edit.deletesBeyond;
        } else {
            dropLastCharacter(edit.typed);
        }
        return Keeping::kept;
    }
    if (!isPrintable(event.unicodeString())) {
        return Keeping::held;
    }
    edit.typed += event.unicodeString();
    return Keeping::kept;
}

void CaptureKeyBacklog::Edit::append(const Edit& later)
{
    // The later deletes first eat this edit's typed text and add the rest to `deletesBeyond`.
    // Typed "ab" followed by three deletes and "x" leaves typed "x" with one more delete beyond.
    std::size_t deletes = later.deletesBeyond;
    for (; deletes > 0 && !typed.empty(); --deletes) {
        dropLastCharacter(typed);
    }
    deletesBeyond += deletes;
    typed += later.typed;
    // A later ending overrides this one; a later none leaves it.
    if (later.ending != Ending::none) {
        ending = later.ending;
    }
}

void CaptureKeyBacklog::passedLive()
{
    std::lock_guard lock(mutex_);
    // Live keys passed with nothing held in between share one group with a count, timed from the
    // first of them.
    if (!afterLive_.empty() && afterLive_.back().held.empty()) {
        ++afterLive_.back().liveKeys;
        return;
    }
    afterLive_.push_back({1, clock_.now(), {}});
}

bool CaptureKeyBacklog::liveKeyArrived()
{
    std::lock_guard lock(mutex_);
    // A group becomes due only when its last live key has arrived; the result says whether
    // anything is now due.
    if (afterLive_.empty() || --afterLive_.front().liveKeys > 0) {
        return false;
    }
    due_.append(afterLive_.front().held);
    afterLive_.pop_front();
    return !due_.empty();
}

bool CaptureKeyBacklog::waitsForLiveKey() const
{
    std::lock_guard lock(mutex_);
    for (const AfterLive& live : afterLive_) {
        if (!live.held.empty()) {
            return true;
        }
    }
    return false;
}

void CaptureKeyBacklog::releaseLostLiveKeys(Instant now)
{
    // Groups are released oldest first once they have waited long enough, stopping at the first
    // younger one.
    while (!afterLive_.empty() && now - afterLive_.front().passedAt >= kLiveKeyWaitSeconds) {
        due_.append(afterLive_.front().held);
        afterLive_.pop_front();
    }
}

bool CaptureKeyBacklog::dueEmpty(Instant now) const
{
    if (!due_.empty()) {
        return false;
    }
    // A group still within its wait hides what follows it, so the backlog reads empty. An expired
    // group with held keys means `take` has something to release.
    for (const AfterLive& live : afterLive_) {
        if (now - live.passedAt < kLiveKeyWaitSeconds) {
            return true;
        }
        if (!live.held.empty()) {
            return false;
        }
    }
    return true;
}

CaptureKeyBacklog::Taken CaptureKeyBacklog::take(std::string message)
{
    std::lock_guard lock(mutex_);
    releaseLostLiveKeys(clock_.now());
    // Deletes work in UTF-16 units so that a surrogate pair goes whole. Extra deletes past the
    // message's start are dropped: "hi" with three deletes and typed "yo" gives "yo".
    if (due_.deletesBeyond > 0) {
        std::u16string units = text::toUtf16(message);
        for (; due_.deletesBeyond > 0 && !units.empty(); --due_.deletesBeyond) {
            dropLastCharacter(units);
        }
        message = text::toUtf8(units);
    }
    message += text::toUtf8(due_.typed);
    const Ending ending = due_.ending;
    due_ = {};
    // With no ending, every key held so far counts as used, leaving none to give back.
    if (!ended_) {
        giveBackFrom_ = held_.size();
    }
    return {std::move(message), ending};
}

bool CaptureKeyBacklog::goOnAfterEnding()
{
    std::lock_guard lock(mutex_);
    if (!ended_) {
        return false;
    }
    // The ending key itself stays below `giveBackFrom_`; only the keys after it are held again,
    // and one of them may set a new ending.
    ended_ = false;
    due_.ending = Ending::none;
    // Typed again, as into the capture: a later Return or Escape ends it in turn.
    std::vector<KeyEvent> after(held_.begin() + static_cast<std::ptrdiff_t>(giveBackFrom_), held_.end());
    held_.resize(giveBackFrom_);
    for (const KeyEvent& key : after) {
        hold(key);
    }
    return true;
}

CaptureKeyBacklog::Ending CaptureKeyBacklog::ending() const
{
    std::lock_guard lock(mutex_);
    return due_.ending;
}

bool CaptureKeyBacklog::ended() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

bool CaptureKeyBacklog::empty() const
{
    std::lock_guard lock(mutex_);
    return dueEmpty(clock_.now());
}

void CaptureKeyBacklog::clear()
{
    std::lock_guard lock(mutex_);
    delivered_ = {};
    due_ = {};
    afterLive_.clear();
    ended_ = false;
    held_.clear();
    giveBackFrom_ = 0;
    swallowedTerminator_.reset();
    // Holding resumes for the next capture after `takeKeysToGiveBack` stopped it.
    holding_ = true;
}

bool CaptureKeyBacklog::hasKeysToGiveBack() const
{
    std::lock_guard lock(mutex_);
    return ended_ && held_.size() > giveBackFrom_;
}

std::vector<KeyEvent> CaptureKeyBacklog::takeKeysToGiveBack(bool deliveredTakenOut, bool terminatorToo)
{
    std::lock_guard lock(mutex_);
    std::vector<KeyEvent> keys;
    // The swallowed terminator is given back first, ahead of the held keys.
    if (terminatorToo && swallowedTerminator_) {
        keys.push_back(*std::exchange(swallowedTerminator_, std::nullopt));
    }
    for (std::size_t i = giveBackFrom_; i < held_.size(); ++i) {
        // Keys already delivered are left out unless the caller says their delivery was undone.
        if (deliveredTakenOut || !held_[i].alreadyDelivered()) {
            keys.push_back(held_[i]);
        }
    }
    giveBackFrom_ = held_.size();
    if (keys.empty()) {
        // With nothing to give back, holding stops and `keep` refuses keys until `clear`.
        holding_ = false;
    }
    return keys;
}

}  // namespace qm
