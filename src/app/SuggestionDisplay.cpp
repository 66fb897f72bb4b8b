#include "app/SuggestionDisplay.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/HostField.h"
#include "base/Log.h"
#include "base/Text.h"
#include "capture/CaptureNotifications.h"
#include "capture/CaptureRouterController.h"
#include "capture/TypingContext.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/FocusedField.h"
#include "platform/display/ScreenCoordinates.h"
#include "platform/display/Screens.h"
#include "platform/keyboard/EventTapFactory.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoop.h"
#include "platform/workspace/Workspace.h"
#include "shell/PermissionsManager.h"
#include "suggestions/OverlayPanel.h"

namespace qm {

SuggestionDisplay::SuggestionDisplay(Services services, Provider provider, Accept accept)
    : services_(services), provider_(std::move(provider)), accept_(std::move(accept)),
      typingPause_(std::make_shared<TypingPause>(services.clock))
{
    NotificationCenter& center = services_.notificationCenter;
    observers_.push_back(center.addObserver(CaptureNotifications::hideSuggestionsOverlay, nullptr,
                                            [this](const Notification&) { handleHideSuggestionsOverlay(); }));
    observers_.push_back(
        center.addObserver(CaptureNotifications::triggerManualSuggestions, nullptr,
                           [this](const Notification&) { handleManualSuggestionsNotification(); }));
    observers_.push_back(center.addObserver(CaptureNotifications::triggerAIQuickActions, nullptr,
                                            [this](const Notification&) { showPanelForAIPrompt(); }));
    observers_.push_back(
        center.addObserver(CaptureNotifications::cancelAIPrompt, nullptr, [this](const Notification&) {
            services_.typingContext.setAIPromptMode(false);
            hideOverlayPanelImmediately();
        }));
    // Where the keyboard tells when the keys pause, the wait needs no timer
    // while they come (fetchIfPaused).
    if (services_.keyboard != nullptr) {
        keysPauseTold_ = services_.keyboard->setKeysPausedListener(
            std::chrono::milliseconds(static_cast<int>(typingPause * 1000)),
            [pause = typingPause_, &loop = services_.mainLoop,
             told = alive_.guard([this] { keysPaused(); })] {
                if (pause->tellKeysPaused()) {
                    loop.post(told);
                }
            });
    }
    // A capture's end leaves nothing of what was typed before it, the trigger
    // included, to be suggested from or replaced afterwards: not the buffer,
    // nor the word being typed, nor the words before it.
    captureStateObserver_ = services_.captureRouter.captureMode().addObserver([this] {
        const bool active = services_.captureRouter.captureMode().isCaptureModeActive();
        if (wasCapturing_ && !active) {
            services_.typingContext.setSlidingBuffer("");
            services_.typingContext.clearContext(std::nullopt, false);
        }
        wasCapturing_ = active;
    });
}

std::string SuggestionDisplay::tailTheFieldHolds(const AXUIElement& element, const std::string& typed)
{
    const auto value = HostField::stringAttribute(element, AXAttribute::value);
    if (!value || value->find(typed) != std::string::npos) {
        return typed;  // a field that gives no text cannot tell; the buffer stays
    }
    // The field holds every shorter tail of a tail it holds: the longest one
    // is found in a few searches, however long the field's text.
    const std::size_t count = text::graphemeCount(typed);
    const auto tail = [&](std::size_t characters) {
        return typed.substr(text::truncateGraphemes(typed, count - characters).size());
    };
    std::size_t held = 0;
    std::size_t notHeld = count;
    while (notHeld - held > 1) {
        const std::size_t middle = held + (notHeld - held) / 2;
        (value->find(tail(middle)) != std::string::npos ? held : notHeld) = middle;
    }
    return tail(held);
}

SuggestionDisplay::~SuggestionDisplay()
{
    if (services_.keyboard != nullptr) {
        services_.keyboard->setKeysPausedListener(std::chrono::milliseconds(0), {});
    }
    typingPause_->end();
    services_.captureRouter.captureMode().removeObserver(captureStateObserver_);
    for (const auto& token : observers_) {
        services_.notificationCenter.removeObserver(token);
    }
}

void SuggestionDisplay::updateSuggestionsNearCaret(const std::optional<std::string>& fullBuffer,
                                                   bool isManualSummon)
{
    dropFetchAfterPause();
    if (isManualSummon) {
        executeFetchAndDisplay(fullBuffer, true);
        return;
    }
    // Only a wait for the buffer as it will be then may run on from moves
    // heard elsewhere: each of them would have asked for that.
    if (!fullBuffer) {
        typingPause_->begin();
    }
    fetchAfterPause(fullBuffer, typingPause);
}

void SuggestionDisplay::fetchAfterPause(const std::optional<std::string>& fullBuffer, double seconds)
{
    mistakeDebounceTimer_ = Timer::scheduledTimer(services_.mainLoop, seconds, false,
                                                  [this, fullBuffer] { fetchIfPaused(fullBuffer); });
}

void SuggestionDisplay::fetchIfPaused(const std::optional<std::string>& fullBuffer)
{
    if (!fullBuffer) {
        // Restarted by every key as well as by the caret moves heard: a
        // desktop may not tell each key's move while the typing goes on.
        const double lastKey = services_.typingContext.lastKeyPressTime();
        const double lastTyped = std::max(typingPause_->end(), lastKey);
        const double left = lastTyped + typingPause - services_.clock.now();
        if (left > 0) {
            typingPause_->resume();
            // The keys came last: where the keyboard tells once they pause, no
            // timer wakes this thread again and again while they keep coming.
            if (keysPauseTold_ && lastTyped == lastKey && typingPause_->awaitKeysPause(lastKey)) {
                return;
            }
            fetchAfterPause(fullBuffer, left);
            return;
        }
    }
    executeFetchAndDisplay(fullBuffer, false);
}

void SuggestionDisplay::keysPaused()
{
    if (typingPause_->takeKeysPause()) {
        // A caret move heard since may be the later: then the wait runs on.
        fetchIfPaused(std::nullopt);
    }
}

void SuggestionDisplay::dropFetchAfterPause()
{
    mistakeDebounceTimer_.invalidate();
    typingPause_->end();
}

void SuggestionDisplay::executeFetchAndDisplay(const std::optional<std::string>& fullBuffer,
                                               bool isManualSummon)
{
    // A summon the person made and that shows nothing says why (never what
    // was typed): otherwise the keys seem to have gone nowhere.
    const auto showsNothingBecause = [isManualSummon](const char* reason) {
        if (isManualSummon) {
            Log::log(fmt::format("🔍 PredictiveOverlay: Showing no suggestions: {}", reason));
        }
    };
    if (!services_.permissions.isAccessibilityTrusted()) {
        showsNothingBecause("Accessibility is not trusted");
        return;
    }
    TypingContext& typing = services_.typingContext;
    if (typing.isAIPromptMode()) {
        showsNothingBecause("the AI prompt is open");
        return;  // the prompt has the panel until it is committed or cancelled
    }
    if (services_.captureRouter.captureMode().isCaptureModeActive()) {
        showsNothingBecause("a capture is open");
        hidePanel();
        return;
    }
    const auto element = HostField::focusedElement(services_.accessibility);
    FocusedField* field = element ? nullptr : services_.field;
    if (!element && field == nullptr) {
        showsNothingBecause("no focused element could be read");
        hidePanel();
        return;
    }
    if (element ? HostField::isSecureTextField(*element) : field->isSecret()) {
        showsNothingBecause("the focused field is a password field");
        hidePanel();
        typing.clearContext(std::nullopt, true);
        return;
    }
    const auto caret = element ? HostField::caretRectangle(*element) : field->caretBounds();
    if (!caret) {
        showsNothingBecause("the focused element gives no caret or bounds");
        hideOverlayPanelImmediately();
        return;
    }
    std::string text = fullBuffer ? *fullBuffer : typing.slidingBuffer();
    if (!fullBuffer && !text.empty() && element) {
        // Typed before a selection was replaced, cut or deleted, or in a field
        // left since: what the field no longer holds is neither suggested
        // from nor kept; what was typed after it is.
        if (std::string held = tailTheFieldHolds(*element, text); held.size() != text.size()) {
            typing.setSlidingBuffer(held);
            text = std::move(held);
        }
    }
    std::string bundleId;
    if (auto frontmost = services_.workspace.frontmostApplication();
        frontmost && frontmost->bundleIdentifier) {
        bundleId = std::move(*frontmost->bundleIdentifier);
    }
    // The length only: the buffer is what the person typed in another application.
    Log::log(fmt::format("🔍 PredictiveOverlay: Text buffer has {} characters, Caret bounds (x: {:.1f}, y: "
                         "{:.1f}, w: {:.1f}, h: {:.1f})",
                         text::graphemeCount(text), caret->x(), caret->y(), caret->width(), caret->height()));
    if (text.empty()) {
        hideOverlayPanelImmediately();
        return;
    }
    const std::uint64_t request = ++requestGeneration_;
    provider_(text, bundleId,
              alive_.guard(
                  [this, request, isManualSummon, caret = *caret](std::vector<SuggestionModel> suggestions) {
                      if (request != requestGeneration_) {
                          return;
                      }
                      display(std::move(suggestions), isManualSummon, caret);
                  }));
}

void SuggestionDisplay::display(std::vector<SuggestionModel> suggestions, bool isManualSummon, Rect caret)
{
    if (services_.typingContext.isAIPromptMode()) {
        return;  // an answer that arrives after the prompt opened must not replace it
    }
    const std::size_t returned = suggestions.size();
    if (!isManualSummon) {
        std::erase_if(suggestions,
                      [](const SuggestionModel& s) { return s.type != SuggestionType::mistake; });
    }
    Log::log(
        fmt::format("🔍 PredictiveOverlay: Suggestions returned from provider: {} items, filtered: {} items",
                    returned, suggestions.size()));
    if (suggestions.empty()) {
        if (overlayHideTimer_.isValid()) {
            return;  // the pending hide stands
        }
        overlayHideTimer_ =
            Timer::scheduledTimer(services_.mainLoop, emptyResultHideDelay, false, [this] { hidePanel(); });
        return;
    }
    overlayHideTimer_.invalidate();
    activeSuggestionsList_ = std::move(suggestions);
    if (activeSuggestionIndex_ >= static_cast<int>(activeSuggestionsList_.size())) {
        activeSuggestionIndex_ = 0;
    }
    services_.panel.setSuggestions(activeSuggestionsList_, activeSuggestionIndex_,
                                   alive_.guard([this](int index) { acceptSuggestionIndex(index); }));
    services_.panel.show(caret);
    services_.typingContext.setSuggestionsOverlayVisible(true);
}

void SuggestionDisplay::hidePanel()
{
    services_.panel.hide();
    services_.typingContext.setSuggestionsOverlayVisible(false);
    if (services_.typingContext.isAIPromptMode()) {
        // The prompt goes with its card (the focus moved, a summon found no
        // field): left open unseen, it would keep every key from the field.
        services_.typingContext.setAIPromptMode(false);
        services_.notificationCenter.post(CaptureNotifications::cancelAIPrompt);
    }
}

void SuggestionDisplay::hideOverlayPanelImmediately()
{
    overlayHideTimer_.invalidate();
    hideAndForgetPending();
}

void SuggestionDisplay::hideAndForgetPending()
{
    ++requestGeneration_;
    hidePanel();
}

void SuggestionDisplay::acceptSuggestionIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(activeSuggestionsList_.size())) {
        return;
    }
    // A copy: the acceptance may show a new list while it runs.
    const SuggestionModel suggestion = activeSuggestionsList_[static_cast<std::size_t>(index)];
    if (accept_) {
        accept_(suggestion);
    }
}

void SuggestionDisplay::handleHideSuggestionsOverlay()
{
    if (services_.mainLoop.isMainThread()) {
        hideAndForgetPending();
        return;
    }
    services_.mainLoop.post(alive_.guard([this] { hideAndForgetPending(); }));
}

void SuggestionDisplay::handleManualSuggestionsNotification()
{
    dropFetchAfterPause();
    executeFetchAndDisplay(std::nullopt, true);
}

void SuggestionDisplay::showPanelForAIPrompt()
{
    if (!services_.permissions.isAccessibilityTrusted()) {
        return;
    }
    std::optional<Rect> anchor;
    if (const auto element = HostField::focusedElement(services_.accessibility)) {
        anchor = HostField::caretRectangle(*element);
    } else if (services_.field != nullptr) {
        anchor = services_.field->caretBounds();
    }
    if (!anchor) {
        anchor = mainScreenCentre();
    }
    // Nothing scheduled before the prompt may hide it or fill it with suggestions.
    dropFetchAfterPause();
    overlayHideTimer_.invalidate();
    activeSuggestionsList_.clear();
    activeSuggestionIndex_ = 0;
    services_.panel.setSuggestions({}, 0, [](int) {});
    services_.panel.show(anchor.value_or(Rect()));
    services_.typingContext.setSuggestionsOverlayVisible(true);
}

std::optional<Rect> SuggestionDisplay::mainScreenCentre() const
{
    const auto screen = services_.screens.mainScreen();
    if (!screen) {
        return std::nullopt;
    }
    const Rect& visible = screen->visibleFrame;
    const Rect box(visible.x() + visible.width() / 2 - 5, visible.y() + visible.height() / 2 - 10, 10, 20);
    // The panel takes Accessibility coordinates, which count down from the
    // top of the primary screen.
    const auto screens = services_.screens.screens();
    const double primaryHeight = screens.empty() ? screen->frame.height() : screens.front().frame.height();
    return ScreenCoordinates::screenToAccessibility(box, primaryHeight);
}

void SuggestionDisplay::eventTapManagerDidUpdateContext(EventTapManager&, const std::string&,
                                                        const std::string&, const std::string&)
{
}

void SuggestionDisplay::eventTapManagerDidClearSuggestions(EventTapManager&)
{
    hideOverlayPanelImmediately();
}

void SuggestionDisplay::eventTapManagerDidSelectSuggestionIndex(EventTapManager&, int index)
{
    acceptSuggestionIndex(index);
}

void SuggestionDisplay::eventTapManagerDidCycleSuggestion(EventTapManager&)
{
    if (activeSuggestionsList_.empty()) {
        return;
    }
    activeSuggestionIndex_ = (activeSuggestionIndex_ + 1) % static_cast<int>(activeSuggestionsList_.size());
    services_.panel.setSuggestions(activeSuggestionsList_, activeSuggestionIndex_,
                                   alive_.guard([this](int index) { acceptSuggestionIndex(index); }));
}

void SuggestionDisplay::eventTapManagerDidCommitActiveSuggestion(EventTapManager&)
{
    if (!activeSuggestionsList_.empty()) {
        acceptSuggestionIndex(activeSuggestionIndex_);
    }
}

}  // namespace qm
