/*
 * Checks QtPasteboard, a pasteboard kept in step with the system QClipboard through a QtMainLoop.
 * Its own state answers at once, while its writes reach the clipboard only as the Qt loop is
 * pumped, and copies made by other programs are read back into it. The fixture clears the system
 * clipboard first, so cases don't see each other's data. The cases cover write order and change
 * counting, taking over another program's copy, writes from a background thread, clearing, and the
 * mapping between pasteboard types and MIME types.
 */
#include "platform/qt/workspace/QtPasteboard.h"

#include <thread>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <gtest/gtest.h>

#include "platform/qt/runtime/QtMainLoop.h"
#include "support/QtTestApplication.h"

namespace qm {
namespace {

class QtPasteboardTest : public ::testing::Test {
protected:
    QtPasteboardTest() { QGuiApplication::clipboard()->clear(); }

    QApplication& application = test::qtApplication();
    QtMainLoop loop;
    QtPasteboard pasteboard{loop};
};

TEST_F(QtPasteboardTest, WritesReachTheSystemClipboardInOrder)
{
    const long before = pasteboard.changeCount();
    // declareTypes returns the new change count, one past the count before.
    EXPECT_EQ(
        pasteboard.declareTypes({std::string(Pasteboard::typeString), std::string(Pasteboard::typeHTML)}),
        before + 1);
    ASSERT_TRUE(pasteboard.setString("call mom", Pasteboard::typeString));
    ASSERT_TRUE(pasteboard.setString("<b>call</b> mom", Pasteboard::typeHTML));
    // Reads come from the pasteboard's own state right after the write, before the clipboard has
    // been pumped.
    EXPECT_EQ(pasteboard.string(Pasteboard::typeString), "call mom");
    EXPECT_EQ(pasteboard.types(), (std::vector<std::string>{std::string(Pasteboard::typeString),
                                                            std::string(Pasteboard::typeHTML)}));

    // The system clipboard holds the text only after the Qt loop runs the posted write.
    ASSERT_TRUE(test::pumpQtUntil([] { return QGuiApplication::clipboard()->text() == "call mom"; }));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->html().toStdString(), "<b>call</b> mom");
    // Our own write is not taken for another program's copy.
    test::pumpQtFor(std::chrono::milliseconds(20));
    // Still one past the starting count: the clipboard change caused by our own write did not bump
    // it.
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
    EXPECT_EQ(pasteboard.string(Pasteboard::typeHTML), "<b>call</b> mom");
}

TEST_F(QtPasteboardTest, AnotherProgramsCopyIsTakenOver)
{
    ASSERT_TRUE(pasteboard.setString("ours", Pasteboard::typeString));
    test::pumpQtFor(std::chrono::milliseconds(10));
    const long before = pasteboard.changeCount();
    QGuiApplication::clipboard()->setText(QStringLiteral("theirs"));
    test::pumpQtFor(std::chrono::milliseconds(10));
    EXPECT_EQ(pasteboard.string(Pasteboard::typeString), "theirs");
    // A copy made outside bumps the change count by exactly one and leaves plain string as the
    // only type.
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{std::string(Pasteboard::typeString)});
}

TEST_F(QtPasteboardTest, BackgroundThreadsWriteWithoutWaitingForTheMainThread)
{
    std::thread writer([&] {
        pasteboard.clearContents();
        EXPECT_TRUE(pasteboard.setString("from the background", Pasteboard::typeString));
        EXPECT_EQ(pasteboard.string(Pasteboard::typeString), "from the background");
    });
    writer.join();  // the main thread ran nothing meanwhile
    // The background thread's writes reach the clipboard once this thread pumps.
    ASSERT_TRUE(
        test::pumpQtUntil([] { return QGuiApplication::clipboard()->text() == "from the background"; }));
}

TEST_F(QtPasteboardTest, ClearingEmptiesTheClipboard)
{
    ASSERT_TRUE(pasteboard.setString("x", Pasteboard::typeString));
    pasteboard.clearContents();
    // After clearing, string gives nothing rather than an empty string.
    EXPECT_FALSE(pasteboard.string(Pasteboard::typeString));
    EXPECT_TRUE(pasteboard.types().empty());
    test::pumpQtFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST(QtPasteboardTypes, MapToMimeTypesAndBack)
{
    for (const auto type : {Pasteboard::typeString, Pasteboard::typeRTF, Pasteboard::typeHTML,
                            std::string_view("com.quillmarker.capture")}) {
        // Each type, the reverse-domain custom one included, must come back unchanged from a round
        // trip through its MIME type.
        EXPECT_EQ(QtPasteboard::typeForMime(QtPasteboard::mimeTypeFor(type)), std::string(type));
    }
    EXPECT_EQ(QtPasteboard::mimeTypeFor(Pasteboard::typeString), "text/plain");
    // A MIME type with no mapping, such as image/png, gives no pasteboard type.
    EXPECT_FALSE(QtPasteboard::typeForMime("image/png"));
}

}  // namespace
}  // namespace qm
