/*
 * Tracks the "<name>" blanks of an inserted snippet and moves the selection in the focused host
 * field from one to the next. begin() stores the list and turns placeholder mode on in the typing
 * context. The Tab and Esc notifications subscribed in the constructor drive the two handlers. Tab
 * shifts the later ranges by how far typing moved the end of the current blank, then selects the
 * next one, and end() clears everything once the list runs out or Esc arrives.
 */
#include "app/PlaceholderNavigator.h"

#include <fmt/format.h>

#include "app/HostField.h"
#include "base/Log.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "capture/CaptureNotifications.h"
#include "capture/TypingContext.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/Accessibility.h"

namespace qm {

PlaceholderNavigator::PlaceholderNavigator(Services services) : services_(services)
{
    NotificationCenter& center = services_.notificationCenter;
    // The callbacks capture this, so the destructor removes every token before the navigator goes
    // away.
    observers_.push_back(center.addObserver(CaptureNotifications::tabPlaceholderPressed, nullptr,
                                            [this](const Notification&) { handleTabPlaceholderPressed(); }));
    observers_.push_back(
        center.addObserver(CaptureNotifications::escapePlaceholderPressed, nullptr,
                           [this](const Notification&) { handleEscapePlaceholderPressed(); }));
}

PlaceholderNavigator::~PlaceholderNavigator()
{
    for (const auto& token : observers_) {
        services_.notificationCenter.removeObserver(token);
    }
}

std::vector<PlaceholderNavigator::Placeholder>
PlaceholderNavigator::parsePlaceholders(std::string_view text, std::int64_t startOffset)
{
    std::string error;
    // Compiled on the first call only; if that compile fails, every call returns no placeholders.
    static const auto blank = Regex::compile("<[^>]+>", &error);
    if (!blank) {
        Log::print("Failed to compile placeholder regex: " + error);
        return {};
    }
    std::vector<Placeholder> found;
    for (const Regex::Match& match : blank->allMatches(text)) {
        const Utf16Range range = match.range();
        // Match ranges are UTF-16 units; a match whose range yields no UTF-8 slice is skipped, and
        // kept ranges stay in UTF-16 units for the host field.
        const auto tag = text::utf8Slice(text, range);
        if (!tag) {
            continue;
        }
        // With startOffset 10 and text "Hi <name>", the match at 3 becomes range {13, 6} with tag
        // "<name>".
        found.push_back({{static_cast<std::int64_t>(range.location) + startOffset,
                          static_cast<std::int64_t>(range.length)},
                         std::string(*tag)});
    }
    return found;
}

void PlaceholderNavigator::begin(std::vector<Placeholder> placeholders)
{
    if (placeholders.empty()) {
        return;
    }
    placeholders_ = std::move(placeholders);
    currentIndex_ = 0;
    active_ = true;
    services_.typingContext.setPlaceholderModeActive(true);
}

void PlaceholderNavigator::selectPlaceholder(int index, const AXUIElement& element)
{
    if (index < 0 || index >= static_cast<int>(placeholders_.size())) {
        return;
    }
    const Placeholder& placeholder = placeholders_[static_cast<std::size_t>(index)];
    element.setAttributeValue(AXAttribute::selectedTextRange, AXValue::range(placeholder.range));
    Log::log(fmt::format("🎯 Highlighted placeholder {}: {} at position {}", index, placeholder.tag,
                         placeholder.range.location));
}

void PlaceholderNavigator::selectFirstAfter(double delay, AXUIElement element)
{
    services_.mainLoop.postAfter(delay, alive_.guard([this, element] { selectPlaceholder(0, element); }));
}

void PlaceholderNavigator::handleTabPlaceholderPressed()
{
    if (!active_) {
        return;
    }
    const auto element = HostField::focusedElement(services_.accessibility);
    if (!element) {
        return;
    }
    if (const auto selection = HostField::selectedRange(*element);
        selection && currentIndex_ < static_cast<int>(placeholders_.size())) {
        // What the user typed over the blank ends where the selection ends: a
        // blank still wholly selected was not replaced, and nothing moves.
        const Placeholder& current = placeholders_[static_cast<std::size_t>(currentIndex_)];
        // Blank {13, 6} overtyped with "Ann" leaves the selection ending at 16, so shift is 16 -
        // 19 = -3 and each later blank moves three units left.
        const std::int64_t shift = selection->end() - current.range.end();
        if (shift != 0) {
            for (std::size_t i = static_cast<std::size_t>(currentIndex_) + 1; i < placeholders_.size(); ++i) {
                placeholders_[i].range.location += shift;
            }
        }
    }
    // The index advances even when the selection could not be read, and the later ranges then stay
    // unshifted.
    ++currentIndex_;
    if (currentIndex_ < static_cast<int>(placeholders_.size())) {
        selectPlaceholder(currentIndex_, *element);
        return;
    }
    // Tab past the last blank leaves placeholder mode exactly as Esc does.
    end();
}

void PlaceholderNavigator::handleEscapePlaceholderPressed()
{
    end();
}

void PlaceholderNavigator::end()
{
    active_ = false;
    services_.typingContext.setPlaceholderModeActive(false);
    placeholders_.clear();
    currentIndex_ = 0;
}

}  // namespace qm
