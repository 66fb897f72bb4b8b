#include "capture/PassiveTriggerWatch.h"

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/runtime/Clock.h"

namespace qm {

namespace {

// Fewer characters than this typed in a field before its return was reported
// are taken as the continuation of the parked text.
constexpr std::size_t kRestoreContinuationLimit = 8;

// UTF-16 units read before a caret: room for the buffer's characters, most of
// which are one or two units.
constexpr std::int64_t kUnitsBeforeCaret = 4 * PassiveTriggerWatch::bufferLimit;

// The text before the caret (or before a selection, which the next key
// replaces) of `element`, at most kUnitsBeforeCaret units of it; nothing when
// the field tells no caret or text.
std::optional<std::u16string> textBeforeCaret(const AXUIElement& element)
{
    AXValue range;
    if (element.copyAttributeValue(AXAttribute::selectedTextRange, range) != AXError::success) {
        return std::nullopt;
    }
    const auto selection = range.asRange();
    if (!selection || selection->location < 0) {
        return std::nullopt;
    }
    const std::int64_t from = std::max<std::int64_t>(0, selection->location - kUnitsBeforeCaret);
    AXValue text;
    if (element.copyParameterizedAttributeValue(AXAttribute::stringForRange,
                                                AXValue::range({from, selection->location - from}),
                                                text) == AXError::success) {
        if (const auto part = text.asString()) {
            return text::toUtf16(*part);
        }
    }
    // Fields that answer no range: the whole value, cut at the caret.
    if (element.copyAttributeValue(AXAttribute::value, text) != AXError::success) {
        return std::nullopt;
    }
    const auto value = text.asString();
    if (!value) {
        return std::nullopt;
    }
    std::u16string units = text::toUtf16(*value);
    if (static_cast<std::size_t>(selection->location) > units.size()) {
        return std::nullopt;
    }
    units.resize(static_cast<std::size_t>(selection->location));
    return units.substr(static_cast<std::size_t>(from));
}

}  // namespace

PassiveTriggerWatch::PassiveTriggerWatch(const Clock& clock, const CaptureTargetRegistry& registry)
    : clock_(clock), detector_(registry, bufferLimit)
{
}

std::optional<PassiveOutcome> PassiveTriggerWatch::offerKey(const KeyEvent& event)
{
    std::unique_lock lock(lock_);
    if (detector_.appendPlainCharacter(normalBuffer_, event.keyCode(), event.flags(), event.unicodeString()))
        [[likely]] {
        noteBufferEdited();
        return std::nullopt;
    }
    return classifyOtherKey(std::move(lock), event);
}

PassiveOutcome PassiveTriggerWatch::classifyOtherKey(std::unique_lock<std::mutex> lock, const KeyEvent& event)
{
    // appendPlainCharacter already turned the key down: straight to the rest.
    PassiveOutcome outcome =
        detector_.handleOtherKey(normalBuffer_, event.keyCode(), event.flags(), event.unicodeString());
    noteBufferEdited();
    lock.unlock();
    return outcome;
}

void PassiveTriggerWatch::clear()
{
    bool changed = false;
    {
        std::lock_guard lock(lock_);
        normalBuffer_.clear();
        retainedPassives_.clear();
        lastTypingFingerprint_.reset();
        changed = noteBufferEdited();
    }
    announceIfChanged(changed);
}

void PassiveTriggerWatch::startField(std::u16string_view textBeforeCaret)
{
    bool changed = false;
    {
        std::lock_guard lock(lock_);
        normalBuffer_.clear();
        normalBuffer_.append(textBeforeCaret);
        normalBuffer_.keepLastCharacters(bufferLimit);
        lastTypingFingerprint_.reset();
        changed = noteBufferEdited();
    }
    announceIfChanged(changed);
}

void PassiveTriggerWatch::announceIfChanged(bool changed) const
{
    if (changed && terminatorCanCompleteChanged_) {
        terminatorCanCompleteChanged_();
    }
}

FocusFingerprint PassiveTriggerWatch::focusFingerprint(const std::string& bundleId,
                                                       const AXUIElement& element)
{
    return FocusFingerprint::of(bundleId, element);
}

bool PassiveTriggerWatch::isTransientFocusRole(std::string_view role)
{
    return text::lowercased(role).find("menu") != std::string::npos;
}

void PassiveTriggerWatch::noteTypingFocus(const std::string& bundleId, const AXUIElement& element)
{
    noteTypingFocus(FocusFingerprint::of(bundleId, element));
}

void PassiveTriggerWatch::noteTypingFocus(FocusFingerprint fingerprint)
{
    std::lock_guard lock(lock_);
    lastTypingFingerprint_ = std::move(fingerprint);
}

void PassiveTriggerWatch::suspend(const std::string& bundleId, const AXUIElement& element)
{
    suspend(FocusFingerprint::of(bundleId, element));
}

void PassiveTriggerWatch::suspend(const FocusFingerprint& fingerprint)
{
    const double now = clock_.now();
    bool changed = false;
    {
        std::lock_guard lock(lock_);
        parkLocked(fingerprint, now);
        changed = noteBufferEdited();
    }
    announceIfChanged(changed);
}

void PassiveTriggerWatch::suspendForAppSwitch(const std::optional<std::string>& previousBundleId,
                                              const std::optional<AXUIElement>& previousElement)
{
    if (previousBundleId && previousElement) {
        suspend(*previousBundleId, *previousElement);
        return;
    }
    const double now = clock_.now();
    bool changed = false;
    {
        std::lock_guard lock(lock_);
        if (!lastTypingFingerprint_ ||
            (previousBundleId && *previousBundleId != lastTypingFingerprint_->bundleId)) {
            normalBuffer_.clear();
        } else {
            const FocusFingerprint fingerprint = *lastTypingFingerprint_;
            parkLocked(fingerprint, now);
        }
        changed = noteBufferEdited();
    }
    announceIfChanged(changed);
}

bool PassiveTriggerWatch::restoreIfMatching(const std::string& bundleId, const AXUIElement& element)
{
    return restoreIfMatching(FocusFingerprint::of(bundleId, element));
}

bool PassiveTriggerWatch::restoreIfMatching(FocusFingerprint fingerprint)
{
    const double now = clock_.now();
    bool changed = false;
    {
        std::lock_guard lock(lock_);
        discardExpiredParkedBuffers(now);
        lastTypingFingerprint_ = fingerprint;
        const auto parked = std::find_if(
            retainedPassives_.begin(), retainedPassives_.end(),
            [&](const RetainedPassiveBuffer& entry) { return entry.fingerprint == fingerprint; });
        if (parked == retainedPassives_.end()) {
            return false;
        }
        if (normalBuffer_.empty()) {
            normalBuffer_ = parked->buffer;
        } else if (normalBuffer_.characterCount() < kRestoreContinuationLimit) {
            PassiveTriggerBuffer joined = parked->buffer;
            joined.append(normalBuffer_.text());
            joined.keepLastCharacters(bufferLimit);
            normalBuffer_ = std::move(joined);
        }
        retainedPassives_.erase(parked);
        changed = noteBufferEdited();
    }
    announceIfChanged(changed);
    return true;
}

PassiveTriggerWatch::FieldCheck PassiveTriggerWatch::checkAgainstField(const AXUIElement& element)
{
    std::uint64_t editsBefore = 0;
    {
        std::lock_guard lock(lock_);
        if (normalBuffer_.empty()) {
            return FieldCheck::agrees;  // nothing typed that the field could contradict
        }
        editsBefore = edits_;
    }
    const std::optional<std::u16string> before = textBeforeCaret(element);
    bool changed = false;
    bool dropped = false;
    {
        std::lock_guard lock(lock_);
        if (edits_ != editsBefore) {
            return FieldCheck::agrees;
        }
        if (before && before->ends_with(normalBuffer_.text())) {
            disagreedAtEdits_.reset();
            return FieldCheck::agrees;
        }
        if (disagreedAtEdits_ != edits_) {
            disagreedAtEdits_ = edits_;
            return FieldCheck::lookAgain;
        }
        disagreedAtEdits_.reset();
        dropped = terminatorCanComplete();
        normalBuffer_.clear();
        if (before) {
            normalBuffer_.append(*before);
            normalBuffer_.keepLastCharacters(bufferLimit);
        }
        changed = noteBufferEdited();
    }
    if (dropped && !terminatorCanComplete()) {
        Log::log("🧹 CaptureRouter: The field no longer holds the trigger typed there — it is forgotten");
    }
    announceIfChanged(changed);
    return FieldCheck::startedFromField;
}

void PassiveTriggerWatch::discardExpiredParkedBuffers(double now)
{
    std::erase_if(retainedPassives_, [now](const RetainedPassiveBuffer& entry) {
        return now - entry.savedAt > retentionMaxAge;
    });
}

void PassiveTriggerWatch::parkLocked(const FocusFingerprint& fingerprint, double now)
{
    discardExpiredParkedBuffers(now);
    PassiveTriggerBuffer snapshot = normalBuffer_;
    snapshot.keepLastCharacters(bufferLimit);
    normalBuffer_.clear();
    if (snapshot.empty()) {
        return;
    }
    std::erase_if(retainedPassives_,
                  [&](const RetainedPassiveBuffer& entry) { return entry.fingerprint == fingerprint; });
    retainedPassives_.push_back({fingerprint, std::move(snapshot), now});
    while (retainedPassives_.size() > retentionMaxSlots) {
        retainedPassives_.erase(retainedPassives_.begin());
    }
}

}  // namespace qm
