/*
 * Gathers what the running program can be seen doing, such as the keyboard tap, secure input, the
 * frontmost application, capture and suggestion state, and whatever the desktop readers report,
 * and renders it as JSON. read() fills the program's part through capture() and suggestions(),
 * each reading the composition's controllers, and calls each desktop reader only when it is set.
 * toJson() writes the snapshot in a fixed nested shape in which missing strings become null.
 */
#include "app/ProgramState.h"

#include <nlohmann/json.hpp>

#include "app/AppComposition.h"
#include "app/FocusObserver.h"
#include "base/Json.h"
#include "base/Text.h"
#include "capture/CaptureRouterController.h"
#include "capture/EventTapManager.h"
#include "capture/TypingContext.h"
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
    // A tap never made counts as off, the same as a tap made but disabled.
    snapshot.keyboardTap = tap && tap->isEnabled();
    snapshot.secureInput = app.platform().secureInput.get().isSecureEventInputEnabled();
    // The application as the program heard it come to the front: keys typed
    // before count towards the application that was in front before.
    if (const auto& frontmost = app.focusObserver().activeRunningApp()) {
        snapshot.frontmostApplication = frontmost->bundleIdentifier;
    }
    snapshot.capture = capture();
    snapshot.suggestions = suggestions();
    // An unset reader leaves its snapshot field at its default.
    if (desktop_.windows) {
        snapshot.windows = desktop_.windows();
    }
    if (desktop_.activeWindow) {
        snapshot.activeWindow = desktop_.activeWindow();
    }
    if (desktop_.statusMenu) {
        snapshot.statusMenu = desktop_.statusMenu();
    }
    if (desktop_.inputMethod) {
        snapshot.inputMethod = desktop_.inputMethod();
    }
    return snapshot;
}

ProgramState::Suggestions ProgramState::suggestions() const
{
    AppComposition& app = app_.get();
    Suggestions suggestions;
    const TypingContext& typing = app.eventTapManager().typingContext();
    suggestions.shown = typing.isSuggestionsOverlayVisible();
    suggestions.aiPrompt = typing.isAIPromptMode();
    // With no panel, or a panel without content, chips, titles and the card fields keep their
    // defaults.
    const OverlayPanel* panel = app.suggestionPanel();
    if (const SuggestionViewModel* content = panel ? panel->content() : nullptr) {
        suggestions.chips = content->suggestions().size();
        // Chips counts the content's suggestions either way, but titles are listed only while the
        // overlay is shown and the content is not the AI prompt card.
        if (suggestions.shown && !content->isAIPromptMode()) {
            for (const SuggestionModel& suggestion : content->suggestions()) {
                suggestions.titles.push_back(suggestion.title);
            }
        }
        suggestions.cardOpen = content->isAIPromptMode();
        // Counted in graphemes, so an emoji made of several code points counts as one character.
        suggestions.promptCharacters = text::graphemeCount(content->promptBuffer());
        suggestions.generating = content->isGenerating();
        suggestions.answerCharacters = text::graphemeCount(content->generatedResponse());
        // Any non-empty error message marks the card as failed.
        suggestions.failed = !content->errorMessage().empty();
    }
    return suggestions;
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
    capture.keysHeld = router.triggerTransition().keyBacklog().heldCount();
    // While capture is closed, target stays empty and line keeps its default.
    if (capture.open) {
        // A Return takes the target while its line is on its way.
        if (const auto& target = mode.currentTarget()) {
            capture.target = target->commandName();
        }
        capture.line = mode.messageInput();
    }
    return capture;
}

std::string ProgramState::toJson(const Snapshot& snapshot)
{
    // Missing strings are written as null, not left out, so each key of the output is present in
    // every snapshot.
    const auto orNull = [](const std::optional<std::string>& text) {
        return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    };
    // Null unless a reader supplied the input method's state.
    nlohmann::json inputMethod(nullptr);
    if (const auto& engine = snapshot.inputMethod) {
        inputMethod = {{"engine", engine->engine},
                       {"settled", engine->settled},
                       {"askedFor", orNull(engine->askedFor)},
                       {"field", engine->field}};
    }
    // statusMenu is written as an object even when no reader filled it, with the snapshot's
    // default values.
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
             {"keysHeld", snapshot.capture.keysHeld},
         }},
        {"windows", snapshot.windows},
        {"activeWindow", orNull(snapshot.activeWindow)},
        {"statusMenu", {{"given", snapshot.statusMenu.given}, {"chosen", snapshot.statusMenu.chosen}}},
        {"suggestions",
         {
             {"shown", snapshot.suggestions.shown},
             {"chips", snapshot.suggestions.chips},
             {"titles", snapshot.suggestions.titles},
             {"aiPrompt", snapshot.suggestions.aiPrompt},
             {"card",
              {
                  {"open", snapshot.suggestions.cardOpen},
                  {"promptCharacters", snapshot.suggestions.promptCharacters},
                  {"generating", snapshot.suggestions.generating},
                  {"answerCharacters", snapshot.suggestions.answerCharacters},
                  {"failed", snapshot.suggestions.failed},
              }},
         }},
        {"inputMethod", inputMethod},
    });
}

}  // namespace qm
