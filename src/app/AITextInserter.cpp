#include "app/AITextInserter.h"

#include <fmt/format.h>

#include "app/SyntheticTyping.h"
#include "base/Log.h"
#include "base/Text.h"
#include "capture/TypingContext.h"
#include "platform/accessibility/FocusedField.h"
#include "suggestions/OverlayPanel.h"
#include "suggestions/SuggestionNotifications.h"

namespace qm {

AITextInserter::AITextInserter(Services services) : services_(services)
{
    observers_.push_back(services_.notificationCenter.addObserver(
        SuggestionNotifications::insertAIText, nullptr, [this](const Notification& note) {
            // Anything but text is no answer: the panel stays as it is.
            if (const auto text = note.userInfo.get<std::string>(SuggestionNotifications::insertAITextKey)) {
                insert(*text);
            }
        }));
}

AITextInserter::~AITextInserter()
{
    for (const auto& token : observers_) {
        services_.notificationCenter.removeObserver(token);
    }
}

void AITextInserter::insert(const std::string& text)
{
    TypingContext& typing = services_.typingContext;
    services_.panel.hide();
    typing.setSuggestionsOverlayVisible(false);
    typing.setAIPromptMode(false);
    // The answer is the last thing typed: a space after an earlier
    // suggestion's trailing one is no longer a second space.
    typing.setLastActionWasSuggestionWithTrailingSpace(false);

    if (services_.field.insertAtCaret(text::toUtf16(text))) {
        Log::log(fmt::format("✅ AI Direct AX write verified successfully: {} characters",
                             text::graphemeCount(text)));
        return;
    }
    Log::log(fmt::format("⌨️ Using synthetic keystroke insertion for AI: {} characters",
                         text::graphemeCount(text)));
    SyntheticTyping(services_.eventPoster).postText(text);
}

}  // namespace qm
