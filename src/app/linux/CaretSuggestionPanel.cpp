/*
 * Builds the suggestion panel that the input method draws at the caret, with AI prompt services
 * filled in only when the composition has an assistant.
 */
#include "app/linux/CaretSuggestionPanel.h"

#include <utility>

#include "app/AppComposition.h"
#include "app/AssistantServices.h"
#include "app/linux/LinuxPlatform.h"

namespace qm {

std::shared_ptr<OverlayPanel> makeCaretSuggestionPanel(LinuxPlatform& platform, AppComposition& app,
                                                       EventTapFactory& keyboard,
                                                       SyntheticEventPoster& poster,
                                                       IBusSuggestionPanel::PopupSink popup)
{
    // Left default-built when the app has no assistant, so the panel is built either way; with an
    // assistant it is taken from the assistant's AI engine.
    AIPromptServices ai;
    if (AssistantServices* assistant = app.assistant()) {
        ai = AIPromptServices::from(assistant->aiEngine());
    }
    // The platform lends the loop, notification centre and defaults; the AI services and the popup
    // sink are moved in.
    return std::make_shared<IBusSuggestionPanel>(platform.loop, platform.notificationCenter,
                                                 platform.defaults, std::move(ai), keyboard, poster,
                                                 std::move(popup));
}

}  // namespace qm
