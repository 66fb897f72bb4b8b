#include "capture/CaptureKeyBacklog.h"

#include <cstddef>
#include <utility>

#include "base/Text.h"
#include "platform/keyboard/KeyCode.h"

namespace qm {

namespace {

// Takes the last character off, both halves of a surrogate pair.
void dropLastCharacter(std::u16string& units)
{
    const bool pair = units.size() >= 2 && units.back() >= 0xDC00 && units.back() < 0xE000;
    units.resize(units.size() - (pair ? 2 : 1));
}

bool isPrintable(std::u16string_view text)
{
    for (const char16_t unit : text) {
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

CaptureKeyBacklog::Keeping CaptureKeyBacklog::keep(const KeyEvent& event)
{
    std::lock_guard lock(mutex_);
    if (!holding_) {
        return Keeping::refused;
    }
    if (event.alreadyDelivered()) [[unlikely]] {
        noteDelivered(event);
    }
    if (event.type() != KeyEventType::keyDown) {
        return Keeping::held;
    }
    return hold(event);
}

CaptureKeyBacklog::Keeping CaptureKeyBacklog::hold(const KeyEvent& event)
{
    held_.push_back(event);
    if ((event.modifierFlags() & (KeyEventFlags::control | KeyEventFlags::command)) != 0 || ended_) {
        return Keeping::held;
    }
    const std::uint16_t key = event.keyCode();
    if (key == KeyCode::returnKey || key == KeyCode::keypadEnter || key == KeyCode::escape) {
        ending_ = key == KeyCode::escape ? Ending::cancel : Ending::commit;
        ended_ = true;
        // What was typed up to here was the capture's; what follows, the window's.
        giveBackFrom_ = held_.size();
        return Keeping::kept;
    }
    if (key == KeyCode::deleteKey) {
        if (typed_.empty()) {
            ++deletesBeyond_;
        } else {
            dropLastCharacter(typed_);
        }
        return Keeping::kept;
    }
    if (!isPrintable(event.unicodeString())) {
        return Keeping::held;
    }
    typed_ += event.unicodeString();
    return Keeping::kept;
}

CaptureKeyBacklog::Taken CaptureKeyBacklog::take(std::string message)
{
    std::lock_guard lock(mutex_);
    if (deletesBeyond_ > 0) {
        std::u16string units = text::toUtf16(message);
        for (; deletesBeyond_ > 0 && !units.empty(); --deletesBeyond_) {
            dropLastCharacter(units);
        }
        deletesBeyond_ = 0;
        message = text::toUtf8(units);
    }
    message += text::toUtf8(typed_);
    typed_.clear();
    if (!ended_) {
        giveBackFrom_ = held_.size();
    }
    return {std::move(message), std::exchange(ending_, Ending::none)};
}

bool CaptureKeyBacklog::goOnAfterEnding()
{
    std::lock_guard lock(mutex_);
    if (!ended_) {
        return false;
    }
    ended_ = false;
    ending_ = Ending::none;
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
    return ending_;
}

bool CaptureKeyBacklog::ended() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

bool CaptureKeyBacklog::empty() const
{
    std::lock_guard lock(mutex_);
    return typed_.empty() && deletesBeyond_ == 0 && ending_ == Ending::none;
}

void CaptureKeyBacklog::clear()
{
    std::lock_guard lock(mutex_);
    delivered_ = {};
    typed_.clear();
    deletesBeyond_ = 0;
    ending_ = Ending::none;
    ended_ = false;
    held_.clear();
    giveBackFrom_ = 0;
    swallowedTerminator_.reset();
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
    if (terminatorToo && swallowedTerminator_) {
        keys.push_back(*std::exchange(swallowedTerminator_, std::nullopt));
    }
    for (std::size_t i = giveBackFrom_; i < held_.size(); ++i) {
        if (deliveredTakenOut || !held_[i].alreadyDelivered()) {
            keys.push_back(held_[i]);
        }
    }
    giveBackFrom_ = held_.size();
    if (keys.empty()) {
        holding_ = false;
    }
    return keys;
}

}  // namespace qm
