/*
 * Checks that files, folders and links given to the Linux workspace reach the desktop's default
 * handler, that a reveal goes to a file manager on a private session bus or else opens the folder,
 * and that GLib's shared session connection is let go once its bus is gone. The suite writes a
 * handler script, its desktop entry and mimeapps.list once. Each test clears the record file the
 * script appends to, and reads it to learn what was launched. FakeFileManager takes the file
 * manager's bus name and records ShowItems calls. openedBefore sends a last marker link and waits
 * for it, so earlier launches are on record before anything is asserted.
 */
#include "platform/linux/workspace/DesktopWorkspace.h"
#include "platform/linux/workspace/DesktopDocuments.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// GLib's headers use Qt's "signals" keyword as a name.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/linux/workspace/DefaultHandlerOpener.h"
#include "platform/linux/workspace/FileManagerRevealer.h"
#include "platform/qt/runtime/QtMainLoop.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/workspace/SimWorkspace.h"
#include "support/PrivateSessionBus.h"
#include "support/QtTestApplication.h"
#include "support/TempDir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file manager on the private bus: it owns org.freedesktop.FileManager1 and
// records each ShowItems call; a silent one never answers, a refusing one
// answers with an error as a file manager does for a file that is not there.
class FakeFileManager final : public QDBusVirtualObject {
public:
    // answering sends an empty reply; silent never replies, so the caller runs into its timeout;
    // refusing replies with an error carrying kRefusal.
    enum class Mode { answering, silent, refusing };
    // The refusal's message; the log test expects it quoted inside parentheses.
    static constexpr const char* kRefusal = "The file does not exist";

    // The fake gets a connection of its own from the private bus, so the name is owned by a
    // different peer than the code that calls it.
    FakeFileManager(PrivateSessionBus& bus, Mode mode) : connection_(bus.connect()), mode_(mode)
    {
        // The object path, service name and interface all come from FileManagerRevealer, so the
        // fake sits exactly where the revealer sends its call.
        connection_.registerVirtualObject(FileManagerRevealer::kPath, this);
        // Fails the test if the name is already owned on this bus, for example by a fake from an
        // earlier case that was not destroyed.
        EXPECT_TRUE(connection_.registerService(FileManagerRevealer::kService));
    }
    // Gives up the name and the object so the next fake on the same fixture bus can register them
    // again; the refusal-log test builds one per case.
    ~FakeFileManager() override
    {
        connection_.unregisterService(FileManagerRevealer::kService);
        connection_.unregisterObject(FileManagerRevealer::kPath);
    }

    // An empty description: the fake only answers calls and never describes itself.
    QString introspect(const QString&) const override { return {}; }
    // Claims every message by returning true. Anything other than ShowItems on the revealer's
    // interface gets an UnknownMethod error. A ShowItems call is recorded first, and only then
    // does the mode pick the reply.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != FileManagerRevealer::kInterface || message.member() != "ShowItems") {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        // The first argument is the list of URIs to show and the second is the startup id; one
        // entry per call lets a test count the calls and check each call's arguments.
        shown.push_back(message.arguments().at(0).toStringList());
        startupIds.push_back(message.arguments().at(1).toString());
        // In silent mode neither branch runs, so the call stays unanswered.
        if (mode_ == Mode::answering) {
            connection.send(message.createReply());
        } else if (mode_ == Mode::refusing) {
            connection.send(message.createErrorReply(
                "org.gtk.GDBus.UnmappedGError.Quark._g_2dio_2derror_2dquark.Code1", kRefusal));
        }
        return true;
    }

    std::vector<QStringList> shown;
    std::vector<QString> startupIds;

private:
    QDBusConnection connection_;
    Mode mode_;
};

// The desktop's handler for the tests: a .desktop file in the test home's data
// folder, made the default for the link schemes, folders and text files in its
// mimeapps.list. It appends the argument it was started with to a file. Made
// once, before anything asks the desktop for handlers (GIO reads them once).
class DesktopWorkspaceTest : public ::testing::Test {
protected:
    // The record lives in the static handler folder, whose path is baked into the script, so it
    // stays the same for every test in the suite.
    static fs::path recordFile() { return handlerFolder().path() / "opened.txt"; }

    // A function-local static, made on first use and kept until the process ends, so the script
    // and its record outlive each fixture.
    static TempDir& handlerFolder()
    {
        static TempDir folder;
        return folder;
    }

    // Runs once for the suite, before any test asks GIO for handlers; GIO reads the desktop
    // entries only once, so writing them later would not be seen.
    static void SetUpTestSuite()
    {
        const fs::path script = handlerFolder().path() / "handler.sh";
        // The script appends its first argument to the record, one per line; printf '%s\n' writes
        // the argument as it is, with no escape handling.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << recordFile().string() << "'\n";
        // owner_all includes the execute bit, which the entry's Exec line needs to start the
        // script directly.
        fs::permissions(script, fs::perms::owner_all);
        // Requires XDG_DATA_HOME to be set for the test run; GIO looks for the user's desktop
        // entries in its applications folder.
        const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
        fs::create_directories(applications);
        // Link schemes are given as x-scheme-handler types; folders are inode/directory.
        const std::string types =
            "x-scheme-handler/obsidian;x-scheme-handler/https;inode/directory;text/markdown;text/plain;";
        // %u in Exec makes the desktop pass one URI or path as the script's first argument.
        std::ofstream(applications / "qm-test-handler.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test Handler\nExec=" << script.string()
            << " %u\nMimeType=" << types << "\n";
        const fs::path config = std::getenv("XDG_CONFIG_HOME");
        fs::create_directories(config);
        // mimeapps.list in XDG_CONFIG_HOME makes the test handler the default for each of these
        // types.
        std::ofstream mimeapps(config / "mimeapps.list");
        mimeapps << "[Default Applications]\n";
        std::stringstream list(types);
        // Splits on ';'. The trailing ';' yields no empty item: "a;b;" gives "a" and "b", then
        // getline fails at the end.
        for (std::string type; std::getline(list, type, ';');) {
            mimeapps << type << "=qm-test-handler.desktop\n";
        }
    }

    // Each test starts with an empty record, so line counts start at zero; removing a file that is
    // not there just returns false.
    void SetUp() override { fs::remove(recordFile()); }

    // What the handler was started with so far, one argument a line.
    static std::vector<std::string> opened()
    {
        // A missing record file reads as no lines.
        std::vector<std::string> lines;
        std::ifstream in(recordFile());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Pumps Qt's loop, so asynchronous launches can finish, for up to 5 s until at least count
    // lines are recorded.
    static bool waitForOpened(std::size_t count)
    {
        return pumpQtUntil([count] { return opened().size() >= count; }, 5s);
    }

    // What the handler was started with once a link opened after everything
    // before it reached it: anything the steps before it started has
    // arrived by then, as far as the desktop keeps order.
    static std::vector<std::string> openedBefore(DesktopWorkspace& workspace)
    {
        // An https link, so it goes to the test handler like the others.
        const std::string last = "https://example.com/last";
        EXPECT_TRUE(workspace.openURL(last));
        // Waits for the marker itself rather than for a count, because callers may expect zero
        // earlier lines.
        EXPECT_TRUE(pumpQtUntil(
            [&] {
                const auto lines = opened();
                return std::find(lines.begin(), lines.end(), last) != lines.end();
            },
            5s));
        std::vector<std::string> lines = opened();
        // std::erase removes every copy of the marker, leaving only what the earlier steps
        // launched.
        std::erase(lines, last);
        return lines;
    }

    QApplication& application = qtApplication();
    QtMainLoop loop;
    StandInDesktop desktop{loop};
    PrivateSessionBus bus;
    TempDir files;
};

TEST_F(DesktopWorkspaceTest, FilesFoldersAndLinksReachTheDesktopsHandler)
{
    // The space in the file name checks that a path is handed over unchanged.
    const fs::path note = files.path() / "Quillmarker" / "Quick Capture.md";
    fs::create_directories(note.parent_path());
    std::ofstream(note) << "- [10:00] buy milk\n";
    DesktopDocuments documents(bus.connect());
    DesktopWorkspace workspace(desktop.workspace(), documents);

    struct Case {
        const char* what;
        bool isFile;
        std::string target;
        std::string handed;  // what the handler gets
    };
    const std::vector<Case> cases = {
        {"an obsidian link", false, "obsidian://open?vault=Notes&file=2024-03-20",
         "obsidian://open?vault=Notes&file=2024-03-20"},
        {"a web link", false, "https://example.com/release?v=2", "https://example.com/release?v=2"},
        {"a note file", true, note.string(), note.string()},
        {"a folder", true, note.parent_path().string(), note.parent_path().string()},
        {"the calendar application's stand-in", true, "/System/Applications/Calendar.app",
         (files.path() / "calendars").string()},
    };
    // The folder must exist before its case opens it.
    fs::create_directories(files.path() / "calendars");
    documents.setApplicationFolder("/System/Applications/Calendar.app",
                                   (files.path() / "calendars").string());
    // Case i waits for i+1 lines and compares line i, so launches are matched in order. ASSERT
    // ends the loop, so a short record is never indexed.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const bool opened = c.isFile ? workspace.openFile(c.target) : workspace.openURL(c.target);
        EXPECT_TRUE(opened) << c.what;
        ASSERT_TRUE(waitForOpened(i + 1)) << c.what << " never reached the handler";
        EXPECT_EQ(DesktopWorkspaceTest::opened().at(i), c.handed) << c.what;
    }
    EXPECT_TRUE(desktop.workspace().openedURLs().empty()) << "nothing went to the stand-in";
}

TEST_F(DesktopWorkspaceTest, WhatNothingOpensIsAFailureAndSaysSo)
{
    DesktopDocuments documents(bus.connect());
    DesktopWorkspace workspace(desktop.workspace(), documents);
    Log::Capture log;
    // No handler exists for this scheme. The token in the link lets the last check make sure the
    // link text itself is not logged.
    EXPECT_FALSE(workspace.openURL("qm-nowhere:secret-token-123"));
    // This file is never created.
    EXPECT_FALSE(workspace.openFile((files.path() / "gone.md").string()));
    // Neither failure launched anything.
    EXPECT_TRUE(openedBefore(workspace).empty());
    EXPECT_TRUE(log.contains("❌ DesktopDocuments: could not open a \"qm-nowhere:\" link"));
    EXPECT_TRUE(log.contains("❌ DesktopDocuments: could not open " + (files.path() / "gone.md").string()));
    EXPECT_FALSE(log.contains("secret-token-123")) << "the link itself stays out of the log";
}

TEST_F(DesktopWorkspaceTest, SystemSettingsLinksStillOpenTheStandInPanes)
{
    DesktopDocuments documents(bus.connect());
    DesktopWorkspace workspace(desktop.workspace(), documents);
    const std::string link = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    EXPECT_TRUE(workspace.openURL(link));
    EXPECT_EQ(desktop.workspace().openedURLs(), std::vector<std::string>{link});
    EXPECT_TRUE(openedBefore(workspace).empty());
}

TEST_F(DesktopWorkspaceTest, RevealAsksTheFileManagerWithTheFilesURI)
{
    FakeFileManager fileManager(bus, FakeFileManager::Mode::answering);
    DesktopDocuments documents(bus.connect());
    DesktopWorkspace workspace(desktop.workspace(), documents);
    // The file is never created. The space in the folder name checks the URI's percent-encoding.
    const fs::path log = files.path() / "Application Support" / "fallback_captures.log";

    workspace.activateFileViewerSelecting({log.string()});
    // The reveal answers asynchronously; pumps until the fake has recorded a call.
    ASSERT_TRUE(pumpQtUntil([&] { return !fileManager.shown.empty(); }));
    ASSERT_EQ(fileManager.shown.size(), 1u);
    // The path becomes a file URI with the space written as %20.
    const std::string expected =
        "file://" + files.path().string() + "/Application%20Support/fallback_captures.log";
    EXPECT_EQ(fileManager.shown[0], QStringList{QString::fromStdString(expected)});
    // The startup id is sent as an empty string.
    EXPECT_EQ(fileManager.startupIds[0], QString());
    EXPECT_TRUE(openedBefore(workspace).empty()) << "an answering file manager is the only one asked";
}

// Each block makes the reveal fall back in a different way; each must open the folder.
TEST_F(DesktopWorkspaceTest, WithoutAFileManagerTheFolderOpens)
{
    const fs::path folder = files.path() / "logs";
    fs::create_directories(folder);
    const std::vector<std::string> paths = {(folder / "a.log").string(), (folder / "b.log").string()};

    // Nobody owns the name, nobody answers in time, or there is no bus at all.
    {
        // No fake here, so nobody owns the file manager's name.
        DesktopDocuments documents(bus.connect());
        DesktopWorkspace workspace(desktop.workspace(), documents);
        workspace.activateFileViewerSelecting(paths);
        ASSERT_TRUE(waitForOpened(1));
    }
    {
        // The silent fake takes the call and never replies. The revealer gets a 300 ms timeout and
        // opens folders through a fresh DesktopDocuments.
        FakeFileManager silent(bus, FakeFileManager::Mode::silent);
        FileManagerRevealer revealer(
            bus.connect(),
            [&](const std::string& path) { return DesktopDocuments(bus.connect()).openFile(path); }, 300ms);
        revealer.reveal(paths);
        ASSERT_TRUE(waitForOpened(2));
        // One ShowItems call was made before the fallback.
        EXPECT_EQ(silent.shown.size(), 1u);
    }
    {
        // A connection to a bus address that does not exist, named so it can be removed after the
        // block.
        DesktopDocuments documents(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "qm-no-bus"));
        DesktopWorkspace workspace(desktop.workspace(), documents);
        workspace.activateFileViewerSelecting(paths);
        ASSERT_TRUE(waitForOpened(3));
        // Removes the named connection from Qt's registry.
        QDBusConnection::disconnectFromBus("qm-no-bus");
    }
    // Both paths share a folder, and each reveal opens it once: three reveals give three identical
    // lines.
    EXPECT_EQ(opened(), std::vector<std::string>(3, folder.string())) << "each folder once, per reveal";
}

TEST_F(DesktopWorkspaceTest, TheLogSaysWhetherAFileManagerAnsweredOrRefused)
{
    const fs::path folder = files.path() / "logs";
    fs::create_directories(folder);
    struct Case {
        const char* what;
        // nullopt means no fake is made at all.
        std::optional<FakeFileManager::Mode> mode;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"nobody owns the name", std::nullopt,
         "no file manager answered (org.freedesktop.DBus.Error.ServiceUnknown)"},
        {"the file manager never answers", FakeFileManager::Mode::silent,
         "no file manager answered (org.freedesktop.DBus.Error.NoReply)"},
        {"the file manager answers with an error", FakeFileManager::Mode::refusing,
         std::string("the file manager could not show it (") + FakeFileManager::kRefusal + ")"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Held in an optional, so it is built only for cases with a mode and destroyed at the end
        // of the iteration, which frees the name for the next case.
        std::optional<FakeFileManager> fileManager;
        if (c.mode) {
            fileManager.emplace(bus, *c.mode);
        }
        FileManagerRevealer revealer(
            bus.connect(),
            [&](const std::string& path) { return DesktopDocuments(bus.connect()).openFile(path); }, 300ms);
        // Captured after the revealer is built, so only the reveal's own lines count.
        Log::Capture log;
        revealer.reveal({(folder / "fallback_captures.log").string()});
        // SetUp runs once per test, so the record grows across cases: case i waits for i+1 lines.
        ASSERT_TRUE(waitForOpened(i + 1)) << c.what << ": the folder never opened";
        EXPECT_TRUE(log.contains("📂 FileManagerRevealer: " + c.said + "; opening the folder instead"))
            << c.what;
        // Exactly one revealer line per reveal: the reason and the fallback together.
        EXPECT_EQ(log.count("FileManagerRevealer:"), 1u) << c.what;
    }
}

TEST_F(DesktopWorkspaceTest, ARevealThatNothingCanShowIsLogged)
{
    // The opener always fails, and no file manager is on the bus; the default timeout applies.
    FileManagerRevealer revealer(bus.connect(), [](const std::string&) { return false; });
    Log::Capture log;
    revealer.reveal({(files.path() / "x.log").string()});
    // The failure comes only after the bus call fails, so the test pumps until it is logged.
    ASSERT_TRUE(pumpQtUntil([&] { return log.contains("❌ FileManagerRevealer: could not show"); }));
}

// The session-bus connection a launch used is let go once that bus goes away:
// GLib hands its shared connection to every caller while anything holds it,
// and a dead one would cut the program (its Secret Service too) off the bus
// that replaced it.
TEST(DefaultHandlerOpenerTest, ABusThatWentAwayIsLetGo)
{
    // pumpQtUntil needs the Qt application.
    qtApplication();
    GDBusConnection* onFirst = nullptr;
    {
        PrivateSessionBus first;
        DefaultHandlerOpener::open("qm-nowhere:on-the-first-bus");
        // After the launch, g_bus_get_sync returns GLib's shared session connection, with a
        // reference that the test now holds.
        onFirst = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(onFirst, nullptr);
        // GLib's shared session connection exits the process when it closes by default; that is
        // turned off so the bus going away does not end the test.
        g_dbus_connection_set_exit_on_close(onFirst, FALSE);
    }
    // GLib learns that the bus closed on its worker thread, and says so
    // through the main context.
    EXPECT_TRUE(pumpQtUntil([&] { return g_dbus_connection_is_closed(onFirst) != FALSE; }));
    // Drops the test's reference, so the only thing that could still hold the closed connection is
    // GLib itself.
    g_object_unref(onFirst);
    PrivateSessionBus second;
    // Each poll gets the shared connection, turns off exit-on-close, notes whether it is open and
    // drops its reference, so the poll itself keeps no connection alive.
    const bool reached = pumpQtUntil([] {
        GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (shared == nullptr) {
            return false;
        }
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        const bool open = !g_dbus_connection_is_closed(shared);
        g_object_unref(shared);
        return open;
    });
    EXPECT_TRUE(reached) << "the shared session-bus connection stayed the first bus's";
}

}  // namespace
}  // namespace qm::test
