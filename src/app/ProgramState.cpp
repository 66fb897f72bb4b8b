#include "app/ProgramState.h"

#include <nlohmann/json.hpp>

#include "app/AppComposition.h"
#include "app/FocusObserver.h"
#include "base/Json.h"
#include "capture/CaptureRouterController.h"
#include "capture/EventTapManager.h"
#include "platform/keyboard/EventTap.h"
#include "platform/keyboard/SecureInput.h"
#include "suggestions/OverlayPanel.h"
#include "suggestions/SuggestionViewModel.h"

namespace qm {

ProgramState::ProgramState(AppComposition& app, Desktop desktop) : app_(app), desktop_(std::move(desktop)) {}

ProgramState::Snapshot ProgramState::read() const
{
    AppComposition& app = app_.get();
    Snapshot snapshot;
    snapshot.desktop = desktop_;
    const auto tap = app.eventTapManager().lifecycle().eventTap();
    snapshot.keyboardTap = tap && tap->isEnabled();
    snapshot.secureInput = app.platform().secureInput.get().isSecureEventInputEnabled();
    // The application as the program heard it come to the front: keys typed
    // before count towards the application that was in front before.
    if (const auto& frontmost = app.focusObserver().activeRunningApp()) {
        snapshot.frontmostApplication = frontmost->bundleIdentifier;
    }
    snapshot.capture = capture();
    snapshot.suggestions = suggestions();
    if (desktop_.windows) {
        snapshot.windows = desktop_.windows();
    }
    return snapshot;
}

ProgramState::Capture ProgramState::capture() const
{
    CaptureRouterController& router = app_.get().captureRouter();
    Capture capture;
    capture.triggerTyped = router.passiveWatch().terminatorCanComplete();
    const CaptureModeController& mode = router.captureMode();
    capture.open = mode.isCaptureModeActive();
    // Busy from the trigger on, until capture mode is open or given up.
    capture.opening = router.triggerTransition().isCapturePipelineBusyThreadSafe() && !capture.open;
    if (capture.open) {
        // A Return takes the target while its line is on its way.
        if (const auto& target = mode.currentTarget()) {
            capture.target = target->commandName();
        }
        capture.line = mode.messageInput();
    }
    return capture;
}

ProgramState::Suggestions ProgramState::suggestions() const
{
    AppComposition& app = app_.get();
    Suggestions suggestions;
    suggestions.shown = app.eventTapManager().typingContext().keyFlags().overlayVisible;
    const OverlayPanel* panel = app.suggestionPanel();
    const SuggestionViewModel* content = panel != nullptr ? panel->content() : nullptr;
    if (content == nullptr) {
        return suggestions;
    }
    if (content->isAIPromptMode()) {
        suggestions.aiPrompt = AIPrompt{
            .instruction = content->promptBuffer(),
            .generating = content->isGenerating(),
            .answer = content->generatedResponse(),
            .error = content->errorMessage(),
        };
    } else if (suggestions.shown) {
        for (const SuggestionModel& suggestion : content->suggestions()) {
            suggestions.titles.push_back(suggestion.title);
        }
    }
    return suggestions;
}

std::string ProgramState::toJson(const Snapshot& snapshot)
{
    const auto orNull = [](const std::optional<std::string>& text) {
        return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    };
    nlohmann::json aiPrompt = nullptr;
    if (const auto& prompt = snapshot.suggestions.aiPrompt) {
        aiPrompt = {
            {"instruction", prompt->instruction},
            {"generating", prompt->generating},
            {"answer", prompt->answer},
            {"error", prompt->error},
        };
    }
    return json::serialize({
        {"desktop", snapshot.desktop.name},
        {"accessibilityBus", snapshot.desktop.accessibilityBus},
        {"keyboardTap", snapshot.keyboardTap},
        {"secureInput", snapshot.secureInput},
        {"frontmostApplication", orNull(snapshot.frontmostApplication)},
        {"capture",
         {
             {"triggerTyped", snapshot.capture.triggerTyped},
             {"opening", snapshot.capture.opening},
             {"open", snapshot.capture.open},
             {"target", orNull(snapshot.capture.target)},
             {"line", snapshot.capture.line},
         }},
        {"windows", snapshot.windows},
        {"suggestions",
         {
             {"shown", snapshot.suggestions.shown},
             {"titles", snapshot.suggestions.titles},
             {"aiPrompt", aiPrompt},
         }},
    });
}

}  // namespace qm
