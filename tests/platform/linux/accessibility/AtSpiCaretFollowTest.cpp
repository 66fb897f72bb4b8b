// The caret moves of the application that has the focus reach its observers
// through the caret watch, which follows the focus from one application to
// the next.
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/accessibility/AXNotification.h"
#include "platform/linux/accessibility/AccessibilityBusSession.h"
#include "support/TextFieldApp.h"

namespace qm::test {
namespace {

using Toolkit = TextFieldApp::Toolkit;

// Whether an observer of one application heard its field's caret move.
class CaretMoves {
public:
    CaretMoves(AtSpiAccessibility& accessibility, std::int32_t pid)
    {
        EXPECT_EQ(accessibility.createObserver(
                      pid,
                      [this](const AXUIElement& element, std::string_view notification) {
                          if (notification == AXNotification::selectedTextChanged && element == field) {
                              heard = true;
                          }
                      },
                      observer_),
                  AXError::success);
        if (observer_) {
            EXPECT_EQ(observer_->addNotification(accessibility.applicationElement(pid),
                                                 AXNotification::selectedTextChanged),
                      AXError::success);
            observer_->addToMainLoop();
        }
    }

    AXUIElement field;
    bool heard = false;

private:
    std::shared_ptr<AXObserver> observer_;
};

class AtSpiCaretFollowTest : public AccessibilityBusTest<::testing::TestWithParam<Toolkit>> {
protected:
    void SetUp() override
    {
        first = std::make_unique<TextFieldApp>(GetParam());
        AccessibilityBusTest::SetUp();
    }

    void TearDown() override
    {
        AccessibilityBusTest::TearDown();
        second.reset();
        first.reset();
    }

    std::unique_ptr<TextFieldApp> first;
    std::unique_ptr<TextFieldApp> second;
};

// Each key's caret move is what keeps the field decided on while a person
// types; a caret watch left on the application the focus came from would
// leave the new one's unheard.
TEST_P(AtSpiCaretFollowTest, TheApplicationTheFocusMovesToHasItsCaretMovesHeard)
{
    CaretMoves firstMoves(*accessibility, first->pid());
    firstMoves.field = focusedField("entry");
    ASSERT_FALSE(firstMoves.field.isNull());
    first->command("text entry abc");
    ASSERT_TRUE(pumpQtUntil([&] { return firstMoves.heard; }, otherApplicationBound));

    // Started last, its window takes the focus with its entry.
    second = std::make_unique<TextFieldApp>(GetParam());
    CaretMoves secondMoves(*accessibility, second->pid());
    ASSERT_TRUE(pumpQtUntil(
        [&] {
            secondMoves.field = focusedNow("entry");
            return !secondMoves.field.isNull() && secondMoves.field.pid() == second->pid();
        },
        otherApplicationBound))
        << describeFocused();
    second->command("text entry xyz");
    EXPECT_TRUE(pumpQtUntil([&] { return secondMoves.heard; }, otherApplicationBound));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, AtSpiCaretFollowTest, ::testing::Values(Toolkit::gtk, Toolkit::qt),
                         [](const auto& info) { return info.param == Toolkit::gtk ? "Gtk" : "Qt"; });

}  // namespace
}  // namespace qm::test
