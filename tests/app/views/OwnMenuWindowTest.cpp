#include "app/views/OwnMenuWindow.h"

#include <string>

#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/QtTestApplication.h"

namespace qm::test {
namespace {

std::string shownText(const OwnMenuWindow& window)
{
    const auto* label = window.findChild<QLabel*>();
    return label ? label->text().toStdString() : std::string("(no label)");
}

// The window says whether capture runs, asked again when the listener was
// started, with no timer of its own to ask in between.
TEST(OwnMenuWindowTest, TellsWhetherCaptureRunsWhenAskedAndHasNoTimer)
{
    qtApplication();
    bool runs = false;
    OwnMenuWindow window([&runs] { return runs; });
    window.show();
    EXPECT_TRUE(shownText(window).starts_with("Capture is off")) << shownText(window);

    runs = true;
    window.refresh();
    EXPECT_TRUE(shownText(window).starts_with("Quillmarker runs in the background")) << shownText(window);
    runs = false;
    window.refresh();
    EXPECT_TRUE(shownText(window).starts_with("Capture is off")) << shownText(window);

    for (const QTimer* timer : window.findChildren<QTimer*>()) {
        EXPECT_FALSE(timer->isActive()) << "a timer of " << timer->interval() << " ms runs";
    }

    OwnMenuWindow withoutAnswer;
    EXPECT_TRUE(shownText(withoutAnswer).starts_with("Quillmarker runs in the background"));
}

}  // namespace
}  // namespace qm::test
