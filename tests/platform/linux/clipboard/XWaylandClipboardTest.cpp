// The clipboard of a GNOME Wayland session written through its XWayland
// while a Wayland application (a GTK 3 entry) has the focus and this program
// has no window at all: the entry pastes what was written, and its own copy
// becomes the clipboard's content.

#include "platform/linux/clipboard/XWaylandClipboard.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/display/XDisplayError.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/PrivateXSession.h"
#include "support/TempDir.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessGnomeShell;

const std::string kText(Pasteboard::typeString);

void shortcut(HeadlessGnomeShell& shell, std::uint32_t keysym)
{
    shell.pressKeysym(XKB_KEY_Control_L, true);
    shell.tapKeysym(keysym);
    shell.pressKeysym(XKB_KEY_Control_L, false);
}

// The clipboard's text once it is `expected`, or its last text after `timeout`.
std::optional<std::string> waitForText(const Pasteboard& clipboard, const std::string& expected,
                                       std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<std::string> text = clipboard.string(kText);
    while (text != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        text = clipboard.string(kText);
    }
    return text;
}

// Selects the entry's text and pastes over it until it reads `expected`, or
// its last text after a while. The compositor takes a new X selection up in
// its own time, after the write has returned: a paste before that pastes the
// content it had, which the next one replaces.
std::string pasteUntil(HeadlessGnomeShell& shell, GtkImEntryApp& entry, const std::string& expected)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string text;
    do {
        shortcut(shell, XKB_KEY_a);
        shortcut(shell, XKB_KEY_v);
        text = entry.waitForText(expected, 1s);
    } while (text != expected && std::chrono::steady_clock::now() < deadline);
    return text;
}

TEST(XWaylandClipboardTest, AWaylandApplicationWithTheFocusPastesWhatWasWrittenAndItsCopyIsRead)
{
    if (!HeadlessGnomeShell::installed() || access("/usr/bin/Xwayland", X_OK) != 0) {
        GTEST_SKIP() << "needs gnome-shell and xwayland";
    }
    test::TempDir components;
    HeadlessGnomeShell shell(components.path(), {.xwayland = true});
    GtkImEntryApp entry(GtkImEntryApp::Purpose::normal, "copied in GTK");
    const auto clipboard = XWaylandClipboard::open();
    ASSERT_TRUE(clipboard);

    // The entry's own copy (select all, copy) becomes the content.
    const long before = clipboard->changeCount();
    shortcut(shell, XKB_KEY_a);
    shortcut(shell, XKB_KEY_c);
    EXPECT_EQ(waitForText(*clipboard, "copied in GTK"), "copied in GTK");
    EXPECT_GT(clipboard->changeCount(), before);

    // A //calc result written while the entry keeps the focus, pasted over its selection.
    const std::string result = "2+2 = 4 · héllo 👍";
    clipboard->clearContents();
    clipboard->declareTypes({kText});
    ASSERT_TRUE(clipboard->setString(result, kText));
    EXPECT_EQ(clipboard->string(kText), result);
    EXPECT_EQ(pasteUntil(shell, entry, result), result);

    // Written again: the newer content is the one pasted.
    ASSERT_TRUE(clipboard->setString("second line", kText));
    EXPECT_EQ(pasteUntil(shell, entry, "second line"), "second line");
}

TEST(XWaylandClipboardTest, AWriteAfterTheServerWentFailsAndKeepsTheContent)
{
    auto server =
        std::make_unique<test::PrivateXSession>(test::PrivateXSession::Options{.windowManager = false});
    const auto clipboard = XWaylandClipboard::open(server->display());
    ASSERT_TRUE(clipboard);
    clipboard->clearContents();
    ASSERT_TRUE(clipboard->setString("kept", kText));

    server.reset();
    EXPECT_FALSE(clipboard->setString("lost", kText));
    EXPECT_EQ(clipboard->string(kText), "kept");
}

// No server at the address: the reason comes as the error the caller logs.
TEST(XWaylandClipboardTest, NoServerIsAnXDisplayError)
{
    try {
        XWaylandClipboard::open(":4093");
        ADD_FAILURE() << "opened a display nobody serves";
    } catch (const XDisplayError& error) {
        EXPECT_EQ(error.displayCode(), XDisplayError::Code::noDisplay);
        EXPECT_STREQ(error.what(), "no X display");
    }
}

}  // namespace
}  // namespace qm
