// The AI answer the user accepted goes into the focused field.

#include <gtest/gtest.h>

#include "SuggestionRig.h"
#include "base/Log.h"
#include "capture/CaptureNotifications.h"
#include "suggestions/SuggestionNotifications.h"

namespace qm::test {
namespace {

// Adds two steps to the suggestion rig: opening the AI prompt, and delivering an answer through
// the notification center.
class AITextInserterTest : public SuggestionRig {
protected:
    // Runs the loop until idle so the panel is up before the checks; a failed ASSERT ends only
    // this helper.
    void openPrompt()
    {
        stage.platform.notificationCenter.post(CaptureNotifications::triggerAIQuickActions);
        loop.runUntilIdle();
        ASSERT_TRUE(panel.isShown());
        ASSERT_TRUE(typing->isAIPromptMode());
    }
    void answerWith(UserInfo userInfo)
    {
        // No sender is given; the answer travels only in userInfo.
        stage.platform.notificationCenter.post(SuggestionNotifications::insertAIText, nullptr,
                                               std::move(userInfo));
        loop.runUntilIdle();
    }
};

TEST_F(AITextInserterTest, TheAnswerReplacesTheSelectionAndThePromptCloses)
{
    nativeField.setValue("Please fix this sentense now");
    // The selection {16, 8} covers "sentense": "Please fix this " is 16 characters long.
    nativeField.select({16, 8});
    openPrompt();
    const Log::Capture log;
    answerWith({{SuggestionNotifications::insertAITextKey, "sentence"}});
    EXPECT_EQ(nativeField.value(), "Please fix this sentence now");
    // The answer is the person's text now: the log gets its length only.
    EXPECT_TRUE(log.contains("AI Direct AX write verified successfully: 8 characters"));
    EXPECT_FALSE(log.contains("sentence"));
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(typing->isSuggestionsOverlayVisible());
    EXPECT_FALSE(typing->isAIPromptMode());
}

// After a suggestion that ended in a space the next Space would be dropped as
// a double one; after an answer it is the person's own.
TEST_F(AITextInserterTest, AnAnswerAfterASuggestionsSpaceLetsTheNextSpaceThrough)
{
    nativeField.setValue("Dear ");
    nativeField.select({5, 0});
    // Set as if the last suggestion had ended in a space.
    typing->setLastActionWasSuggestionWithTrailingSpace(true);
    openPrompt();
    EXPECT_TRUE(typing->lastActionWasSuggestionWithTrailingSpace()) << "the prompt itself changes nothing";
    answerWith({{SuggestionNotifications::insertAITextKey, "team,"}});
    EXPECT_EQ(nativeField.value(), "Dear team,");
    EXPECT_FALSE(typing->lastActionWasSuggestionWithTrailingSpace());
}

TEST_F(AITextInserterTest, AFieldThatRefusesGetsTheWholeAnswerAsTypedKeys)
{
    browserField.setValue("draft: xx");
    // The selection {7, 2} covers "xx" after "draft: ". refuseWrites forces the typed-keys path.
    browserField.select({7, 2});
    browserField.refuseWrites();
    browser.activate();
    openPrompt();
    const std::string answer = "Ünïcode 👋🏽 and a long answer that needs several key events";
    const Log::Capture log;
    answerWith({{SuggestionNotifications::insertAITextKey, answer}});
    EXPECT_EQ(browserField.value(), "draft: " + answer);
    // As in the first test, only the count is logged, never the text.
    EXPECT_TRUE(log.contains("synthetic keystroke insertion for AI: 57 characters"));
    EXPECT_FALSE(log.contains("long answer"));
    EXPECT_FALSE(panel.isShown());
}

TEST_F(AITextInserterTest, AnAnswerThatIsNotTextLeavesThePromptOpen)
{
    nativeField.setValue("keep");
    openPrompt();
    // Neither a number nor an empty userInfo counts as text, so both are ignored.
    answerWith({{SuggestionNotifications::insertAITextKey, 42}});
    answerWith({});
    EXPECT_TRUE(panel.isShown());
    EXPECT_TRUE(typing->isAIPromptMode());
    EXPECT_EQ(nativeField.value(), "keep");
}

}  // namespace
}  // namespace qm::test
