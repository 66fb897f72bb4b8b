#pragma once

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/TypingPause.h"
#include "capture/EventTapManagerDelegate.h"
#include "platform/accessibility/AXUIElement.h"
#include "platform/display/Rect.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runtime/AliveToken.h"
#include "platform/runtime/Timer.h"
#include "suggestions/SuggestionModel.h"

namespace qm {

class Accessibility;
class CaptureRouterController;
class Clock;
class EventTapFactory;
class FocusedField;
class TypingContext;
class MainLoop;
class OverlayPanel;
class PermissionsManager;
class Screens;
class Workspace;

// When the suggestion panel shows beside the caret of the application the user
// types in, and what it shows: after a 1.5 s typing pause only mistake
// warnings, on Control+Space ("TriggerManualSuggestions") everything the
// provider finds; an empty answer hides the panel 0.18 s later unless a
// non-empty one comes first. It is the event tap's delegate (Tab cycles,
// Return and the digit shortcuts accept, Esc hides), hides the panel when a
// trigger is typed ("HideSuggestionsOverlay"), and opens and closes it for
// the AI prompt ("TriggerAIQuickActions", "CancelAIPrompt").
//
// Main thread only, except that "HideSuggestionsOverlay" may come from any
// thread. The tap sees the panel's visibility through
// TypingContext::isSuggestionsOverlayVisible, which every show and hide here
// keeps in step.
class SuggestionDisplay final : public EventTapManagerDelegate {
public:
    using Completion = std::function<void(std::vector<SuggestionModel>)>;
    // Asks for the suggestions for the typed text in an application; the
    // completion runs once, on the main thread, with the list sorted.
    using Provider =
        std::function<void(const std::string& text, const std::string& appBundleId, Completion completion)>;
    // Writes a chosen suggestion into the focused field.
    using Accept = std::function<void(const SuggestionModel& suggestion)>;

    struct Services {
        MainLoop& mainLoop;
        NotificationCenter& notificationCenter;
        Accessibility& accessibility;
        PermissionsManager& permissions;
        Workspace& workspace;
        const Screens& screens;
        TypingContext& typingContext;
        CaptureRouterController& captureRouter;
        OverlayPanel& panel;
        const Clock& clock;
        // The field with the keyboard as the desktop reaches it, for where
        // Accessibility gives no focused element (an input method's field).
        FocusedField* field = nullptr;
        // The keyboard, to be told when the keys pause (setKeysPausedListener);
        // without it, or where it cannot tell, the wait times the keys itself.
        EventTapFactory* keyboard = nullptr;
    };

    static constexpr double typingPause = 1.5;
    static constexpr double emptyResultHideDelay = 0.18;

    // Starts observing the four notifications.
    SuggestionDisplay(Services services, Provider provider, Accept accept);
    ~SuggestionDisplay() override;
    SuggestionDisplay(const SuggestionDisplay&) = delete;
    SuggestionDisplay& operator=(const SuggestionDisplay&) = delete;

    // A caret or focus change while typing: fetches after the typing pause
    // (each call restarts it), or at once for a summon.
    void updateSuggestionsNearCaret(const std::optional<std::string>& fullBuffer, bool isManualSummon);
    void executeFetchAndDisplay(const std::optional<std::string>& fullBuffer, bool isManualSummon);
    // Hides the panel now and drops a pending delayed hide.
    void hideOverlayPanelImmediately();
    // Hands suggestion `index` of the list shown to the acceptance; an index
    // the list no longer has does nothing.
    void acceptSuggestionIndex(int index);

    void handleHideSuggestionsOverlay();
    void handleManualSuggestionsNotification();
    // Opens the panel empty at the caret for the AI prompt.
    void showPanelForAIPrompt();

    // EventTapManagerDelegate.
    void eventTapManagerDidUpdateContext(EventTapManager& manager, const std::string& context,
                                         const std::string& prefix, const std::string& fullBuffer) override;
    // Suggestions are asked for from the caret's changes, with the sliding buffer as it is then.
    bool followsTypingContext() const override { return false; }
    void eventTapManagerDidClearSuggestions(EventTapManager& manager) override;
    void eventTapManagerDidSelectSuggestionIndex(EventTapManager& manager, int index) override;
    void eventTapManagerDidCycleSuggestion(EventTapManager& manager) override;
    void eventTapManagerDidCommitActiveSuggestion(EventTapManager& manager) override;

    const std::vector<SuggestionModel>& activeSuggestionsList() const { return activeSuggestionsList_; }
    int activeSuggestionIndex() const { return activeSuggestionIndex_; }
    bool isHidePending() const { return overlayHideTimer_.isValid(); }
    bool isFetchPending() const { return mistakeDebounceTimer_.isValid() || typingPause_->awaitsKeysPause(); }
    // The pause a fetch waits for: a caret move while typing, heard on any
    // thread, may restart it there (TypingPause::extend) instead of calling
    // updateSuggestionsNearCaret without a buffer.
    const std::shared_ptr<TypingPause>& pauseBeforeFetch() const { return typingPause_; }

private:
    // Fetches once the person has paused typing for typingPause seconds.
    void fetchAfterPause(const std::optional<std::string>& fullBuffer, double seconds);
    // The wait's time is up: fetches, unless something came since that
    // started the pause again.
    void fetchIfPaused(const std::optional<std::string>& fullBuffer);
    // Main thread: the keyboard told the keys paused.
    void keysPaused();
    void dropFetchAfterPause();
    void hidePanel();
    // Hides the panel and drops the answers of requests still under way: they
    // were asked for a field or caret the person has left.
    void hideAndForgetPending();
    void display(std::vector<SuggestionModel> suggestions, bool isManualSummon, Rect caret);
    // Where the AI prompt opens when the focused field gives no caret.
    std::optional<Rect> mainScreenCentre() const;
    // The longest end of what was typed that the field's text still holds;
    // all of it when the field gives no text.
    static std::string tailTheFieldHolds(const AXUIElement& element, const std::string& typed);

    Services services_;
    Provider provider_;
    Accept accept_;
    std::vector<SuggestionModel> activeSuggestionsList_;
    int activeSuggestionIndex_ = 0;
    Timer mistakeDebounceTimer_;
    std::shared_ptr<TypingPause> typingPause_;
    // The keyboard tells when the keys pause (Services::keyboard).
    bool keysPauseTold_ = false;
    Timer overlayHideTimer_;
    // Counts requests and the hides that outdate them; an answer is shown only
    // while it belongs to the latest request. Main thread only.
    std::uint64_t requestGeneration_ = 0;
    std::vector<NotificationCenter::ObserverToken> observers_;
    std::uint64_t captureStateObserver_ = 0;
    bool wasCapturing_ = false;
    AliveToken alive_;
};

}  // namespace qm
