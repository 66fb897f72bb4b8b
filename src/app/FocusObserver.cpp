#include "app/FocusObserver.h"

#include <utility>

#include <fmt/format.h>

#include "app/TypingPause.h"
#include "base/Log.h"
#include "capture/CaptureRouterController.h"
#include "capture/TypingContext.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXNotification.h"
#include "platform/accessibility/AXObserver.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoop.h"
#include "platform/workspace/Workspace.h"
#include "records/OpenLoopStore.h"
#include "shell/AccessibilityEnablementManager.h"
#include "suggestions/FieldContextDetector.h"
#include "suggestions/FieldMemoryEngine.h"

namespace qm {

FocusObserver::FocusObserver(Services services)
    : services_(services), browserDomain_(services.mainLoop, services.clock, services.accessibility,
                                          [this]() -> std::optional<std::int32_t> {
                                              if (!activeRunningApp_) {
                                                  return std::nullopt;
                                              }
                                              return activeRunningApp_->processIdentifier;
                                          })
{
}

FocusObserver::~FocusObserver()
{
    removeCurrentObserver();
}

void FocusObserver::setSuggestionDisplay(SuggestionDisplay display)
{
    std::lock_guard lock(gateMutex_);
    typingPause_ = display.typingPause;
    display_ = std::move(display);
}

void FocusObserver::attach(AppDelegate::Hooks& hooks)
{
    hooks.frontmostAtLaunch = [this](const RunningApplication& application) {
        frontmostAtLaunch(application);
    };
    hooks.applicationActivated = [this](const RunningApplication& application) {
        captureStarted(application);
    };
    hooks.workspaceAppActivated = [this](const RunningApplication& application) {
        workspaceAppActivated(application);
    };
    hooks.stopFocusObservation = [this] { applicationWillTerminate(); };
}

void FocusObserver::frontmostAtLaunch(const RunningApplication& application)
{
    activeRunningApp_ = application;
    browserDomain_.clear();
    browserDomain_.updateBrowserDomainCacheAsync(application);
}

void FocusObserver::captureStarted(const RunningApplication& application)
{
    services_.accessibilityEnablement.onAppActivated(application);
    observeApplication(application.processIdentifier);
}

void FocusObserver::workspaceAppActivated(const RunningApplication& application)
{
    std::optional<std::string> previousBundleId;
    if (activeRunningApp_) {
        previousBundleId = activeRunningApp_->bundleIdentifier;
    }
    const std::optional<AXUIElement> previousElement = lastFocusedElement_;
    if (lastFocusedElement_) {
        learnFieldValueFromElement(*lastFocusedElement_);
        setLastFocusedElement(std::nullopt);
    }
    activeRunningApp_ = application;
    browserDomain_.clear();
    browserDomain_.updateBrowserDomainCacheAsync(application);
    services_.captureRouter.passiveWatch().suspendForAppSwitch(previousBundleId, previousElement);
    services_.accessibilityEnablement.onAppActivated(application);
    services_.openLoops.noteAppActivated(application);
    observeApplication(application.processIdentifier);
}

void FocusObserver::observeApplication(std::int32_t pid)
{
    removeCurrentObserver();
    if (pid == services_.workspace.currentApplication().processIdentifier) {
        return;
    }
    // The callback does no work of its own: each change is decided on the
    // main loop after what is already queued there, so changes stay in order.
    // The decision reads the focus as it is then, so of the changes still
    // waiting only the last one is decided: an edit or a key brings several
    // caret and focus notifications at once, and each decision is a round of
    // calls into the application that holds the main thread.
    auto callback = [&mainLoop = services_.mainLoop, watch = alive_.watch(),
                     this](const AXUIElement& element, std::string_view notification) {
        const std::uint64_t change = ++focusChangesHeard_;
        focusMoveHeard_ = focusMoveHeard_ || notification != AXNotification::selectedTextChanged;
        mainLoop.post([watch, this, change, element] {
            if (watch && change == focusChangesHeard_) {
                changeHeard(element);
            }
        });
    };
    std::shared_ptr<AXObserver> observer;
    if (services_.accessibility.createObserver(pid, std::move(callback), observer) != AXError::success ||
        !observer) {
        return;
    }
    observer->setGate([this](const AXUIElement& element, std::string_view notification) {
        return !absorbedWhereHeard(element, notification);
    });
    const AXUIElement application = services_.accessibility.applicationElement(pid);
    (void)observer->addNotification(application, AXNotification::focusedUIElementChanged);
    (void)observer->addNotification(application, AXNotification::selectedTextChanged);
    observer->addToMainLoop();
    currentObserver_ = std::move(observer);
    currentObservedPid_ = pid;
}

void FocusObserver::removeCurrentObserver()
{
    if (!currentObserver_ || !currentObservedPid_) {
        return;
    }
    currentObserver_->removeFromMainLoop();
    // Once no gate runs, none reaches this object from another thread.
    currentObserver_->setGate({});
    currentObserver_.reset();
    currentObservedPid_.reset();
}

void FocusObserver::changeHeard(const AXUIElement& source)
{
    const bool focusMoved = std::exchange(focusMoveHeard_, false);
    // Each key moves the caret. A move in the field last decided on, with no
    // focus change heard since, leaves the focus where it was: the decision
    // is made from what was read then, without a round of calls into the
    // application for every key.
    if (!focusMoved && lastFocusedElement_ && *lastFocusedElement_ == source &&
        !services_.captureRouter.triggerTransition().isCapturePipelineBusyThreadSafe()) {
        const double lastKey = services_.typingContext.lastKeyPressTime();
        decideTypingOrPointing(lastKey, services_.clock.now() - lastKey);
        return;
    }
    focusedElementChanged();
}

void FocusObserver::focusedElementChanged()
{
    // While a trigger is taken out and its capture is open, the host's caret
    // and focus move by this program's doing (the removal's edit, the overlay
    // taking the keyboard), not the person's. Deciding on them would be a
    // round of calls into the host application while the overlay waits to be
    // drawn; the focus given back afterwards is decided as usual.
    if (services_.captureRouter.triggerTransition().isCapturePipelineBusyThreadSafe()) {
        return;
    }
    // The change is decided as of now, but its reads are calls into the
    // application (slow under load), and keys typed meanwhile went to the
    // field the focus moved to: a key seen before an action is taken makes the
    // change typing, as it would have been had the change been decided at once.
    const double decidedAt = services_.clock.now();
    const auto typingNow = [this, decidedAt] {
        return decidedAt - services_.typingContext.lastKeyPressTime() < typingWindow;
    };
    std::string bundleId;
    if (activeRunningApp_) {
        browserDomain_.updateBrowserDomainCacheAsync(*activeRunningApp_);
        bundleId = activeRunningApp_->bundleIdentifier.value_or("");
    }

    std::optional<AXUIElement> focused;
    AXValue value;
    if (services_.accessibility.systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement,
                                                                       value) == AXError::success) {
        if (auto element = value.asElement(); element && !element->isNull()) {
            focused = std::move(*element);
        }
    }

    if (!focused) {
        if (lastFocusedElement_) {
            learnFieldValueFromElement(*lastFocusedElement_);
        }
        setLastFocusedElement(std::nullopt);
    } else {
        CaptureRouterController& router = services_.captureRouter;
        // Each fingerprint is several calls into the focused application,
        // made while the main thread waits: read once, then handed on. The
        // element that still has the focus is the one just read.
        const auto fingerprint = PassiveTriggerWatch::focusFingerprint(bundleId, *focused);
        const bool typing = typingNow();
        if (typing && PassiveTriggerWatch::isTransientFocusRole(fingerprint.role)) {
            suggestNearCaret();
            return;
        }
        router.passiveWatch().noteTypingFocus(fingerprint);
        bool restored = false;
        if (!lastFocusedElement_) {
            restored = router.passiveWatch().restoreIfMatching(fingerprint);
        } else if (!typing && *lastFocusedElement_ != *focused) {
            const auto previous = PassiveTriggerWatch::focusFingerprint(bundleId, *lastFocusedElement_);
            if (previous != fingerprint) {
                learnFieldValueFromElement(*lastFocusedElement_);
            }
            // Only the keys before the change are parked with the field left.
            if (previous != fingerprint && !typingNow()) {
                router.passiveWatch().suspend(previous);
                // A field clicked back into continues the trigger typed there before.
                router.passiveWatch().restoreIfMatching(fingerprint);
            }
        }
        setLastFocusedElement(std::move(focused));
        if (restored && typing) {
            // The field may have been changed while it was away (without
            // typing, the check below does it).
            checkTypingAgainstField();
        }
    }
    const double lastKey = services_.typingContext.lastKeyPressTime();
    decideTypingOrPointing(lastKey, decidedAt - lastKey);
}

void FocusObserver::decideTypingOrPointing(double lastKey, double sinceLastKey)
{
    if (sinceLastKey < typingWindow) {
        suggestNearCaret();
        return;
    }
    // Told once per last key: caret and focus ticks while nobody types repeat
    // the same state. Before the first key there is no time to tell.
    if (hidingToldForKey_ != lastKey) {
        hidingToldForKey_ = lastKey;
        Log::log(lastKey == TypingContext::distantPast
                     ? std::string("🔍 PredictiveOverlay: Caret/Focus changed before any key was pressed. "
                                   "Hiding suggestions.")
                     : fmt::format("🔍 PredictiveOverlay: Caret/Focus changed without typing (Time since last "
                                   "key: {:.3f}s). Hiding suggestions.",
                                   sinceLastKey));
    }
    if (display_.hideOverlayPanelImmediately) {
        display_.hideOverlayPanelImmediately();
    }
    services_.typingContext.clearContext(std::nullopt, false);
    // The field may no longer hold what was typed there: its application
    // cleared it, or the caret went elsewhere.
    checkTypingAgainstField();
}

void FocusObserver::checkTypingAgainstField()
{
    if (!lastFocusedElement_ || services_.captureRouter.passiveWatch().checkAgainstField(
                                    *lastFocusedElement_) != PassiveTriggerWatch::FieldCheck::lookAgain) {
        return;
    }
    services_.mainLoop.postAfter(fieldSettleDelay, alive_.guard([this] {
        if (lastFocusedElement_) {
            services_.captureRouter.passiveWatch().checkAgainstField(*lastFocusedElement_);
        }
    }));
}

void FocusObserver::learnFieldValueFromElement(const AXUIElement& element)
{
    AXValue value;
    if (element.copyAttributeValue(AXAttribute::value, value) != AXError::success) {
        return;
    }
    const auto text = value.asString();
    if (!text || text->empty()) {
        return;
    }
    const std::string fallbackBundleId =
        activeRunningApp_ ? activeRunningApp_->bundleIdentifier.value_or("") : std::string();
    // Classified as a field of its own application: by the time a field is
    // left for another application, that other one is already in front.
    const FieldContextResult result = services_.fieldContext.detect(element, bundleIdOf(element));
    if (result.context == FieldContext::password || result.context == FieldContext::unknown) {
        return;
    }
    services_.fieldMemory.learnFieldValue(result.context, result.label, *text,
                                          result.appBundleId.value_or(fallbackBundleId), result.domain);
}

void FocusObserver::applicationWillTerminate()
{
    removeCurrentObserver();
    if (lastFocusedElement_) {
        learnFieldValueFromElement(*lastFocusedElement_);
    }
}

std::optional<std::string> FocusObserver::bundleIdOf(const AXUIElement& element) const
{
    if (element.pid() == 0) {
        return std::nullopt;
    }
    for (const RunningApplication& application : services_.workspace.runningApplications()) {
        if (application.processIdentifier == element.pid()) {
            return application.bundleIdentifier;
        }
    }
    return std::nullopt;
}

void FocusObserver::setLastFocusedElement(std::optional<AXUIElement> element)
{
    lastFocusedElement_ = std::move(element);
    std::lock_guard lock(gateMutex_);
    decidedField_ = lastFocusedElement_;
}

bool FocusObserver::absorbedWhereHeard(const AXUIElement& element, std::string_view notification) const
{
    // The decision's quick way (changeHeard), read where the move is heard:
    // a move in the field last decided on, while the person types and no
    // capture is being opened, only restarts the pause.
    if (notification != AXNotification::selectedTextChanged ||
        services_.captureRouter.triggerTransition().isCapturePipelineBusyThreadSafe() ||
        !(services_.clock.now() - services_.typingContext.lastKeyPressTime() < typingWindow)) {
        return false;
    }
    std::lock_guard lock(gateMutex_);
    return typingPause_ && decidedField_ == element && typingPause_->extend();
}

void FocusObserver::suggestNearCaret()
{
    if (display_.updateSuggestionsNearCaret) {
        display_.updateSuggestionsNearCaret(std::nullopt, false);
    }
}

}  // namespace qm
