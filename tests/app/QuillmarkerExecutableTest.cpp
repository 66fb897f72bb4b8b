// The real executable, started as a user would start it without a display.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/FileDescriptor.h"
#include "base/FileUtil.h"
#include "support/FakeNotificationServer.h"
#include "support/Occurrences.h"
#include "support/PrivateSessionBus.h"
#include "support/PrivateXSession.h"
#include "support/ProgramRun.h"
#include "support/QtTestApplication.h"
#include "support/SlowerBuild.h"
#include "support/TempDir.h"
#include "support/ThreadsNamed.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace programState = qm::test::programState;

// What onboarding says each time its window gets the keyboard.
constexpr const char* kOnboardingHasTheKeyboard = "Onboarding: the window has the keyboard";
// What the program says as it asks for access to the calendar or the reminders.
constexpr const char* kAccessPromptShown = "LinuxPrivacySettings: asking for access to";

TEST(QuillmarkerExecutableTest, AHeadlessNoteLandsInTheQuickCaptureFileAndTheProgramStopsCleanly)
{
    PrivateSessionBus bus;
    TempDir home;
    ProgramRun run(QM_EXECUTABLE, home, {"--headless"});
    ASSERT_TRUE(run.waitUntil(programState::tapRuns)) << run.lastState() << run.output();
    run.type("//note buy milk\n");
    run.closeInput();
    const auto status = run.wait();
    ASSERT_TRUE(status) << run.output();
    EXPECT_EQ(*status, 0) << run.output();
    EXPECT_NE(run.output().find("Quick Capture"), std::string::npos) << run.output();

    std::error_code error;
    const auto note = file::readAll(home / "Documents" / "Quillmarker" / "Quick Capture.md", error);
    ASSERT_TRUE(note) << run.output();
    EXPECT_TRUE(std::regex_match(*note, std::regex("# Quick Capture\n\n- \\[\\d\\d:\\d\\d\\] buy milk\n")))
        << *note;
    // The lock the program held is free again (the file may stay).
    const file::FileDescriptor lock(
        ::open((home / "data" / "com.quillmarker.app" / "Quillmarker.lock").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(lock) << "the program took the lock";
    EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
}

// What /proc shows of a process: `what` is "maps" or the like.
std::string procText(pid_t pid, const std::string& what)
{
    std::ifstream file(fs::path("/proc") / std::to_string(pid) / what);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// At rest the program holds nothing it has not needed yet: no network,
// crypto or Secret Service library mapped, no worker of the background pool,
// nobody watching the context for a briefing nobody asked for. A capture
// still lands as ever.
TEST(QuillmarkerExecutableTest, AtRestNothingIsHeldThatWasNotNeededYet)
{
    PrivateSessionBus bus;
    TempDir home;
    ProgramRun run(QM_EXECUTABLE, home, {"--headless"});
    ASSERT_TRUE(run.waitUntil(programState::tapRuns)) << run.lastState() << run.output();
    // Longer than the context watch would take to report the window in front.
    EXPECT_FALSE(run.waitForOutput("Context Transition Detected", 3s)) << run.output();
    EXPECT_EQ(procText(run.pid(), "maps").find("libcurl"), std::string::npos);
    EXPECT_EQ(procText(run.pid(), "maps").find("libcrypto"), std::string::npos);
    EXPECT_EQ(procText(run.pid(), "maps").find("libsecret"), std::string::npos);
    EXPECT_EQ(threadsNamed("background", std::to_string(run.pid())), 0u);
    // Every thread it did start has a name of its own.
    EXPECT_TRUE(unnamedThreads(std::to_string(run.pid())).empty())
        << ::testing::PrintToString(unnamedThreads(std::to_string(run.pid())));

    run.type("//note at rest\n");
    run.closeInput();
    EXPECT_EQ(run.wait(), 0) << run.output();
    std::error_code error;
    const auto note = file::readAll(home / "Documents" / "Quillmarker" / "Quick Capture.md", error);
    ASSERT_TRUE(note) << run.output();
    EXPECT_NE(note->find("] at rest\n"), std::string::npos) << *note;
}

TEST(QuillmarkerExecutableTest, OneCopyPerDataFolderAndACrashedCopyLeavesNoStaleLock)
{
    TempDir home;
    auto first = std::make_unique<ProgramRun>(QM_EXECUTABLE, home, std::vector<std::string>{"--headless"});
    ASSERT_TRUE(first->waitForOutput("Quillmarker is running")) << first->output();
    {
        ProgramRun second(QM_EXECUTABLE, home, {"--headless"});
        EXPECT_EQ(second.wait(), 1) << second.output();
        EXPECT_NE(second.output().find("another copy of Quillmarker is already running (process " +
                                       std::to_string(first->pid()) + ")"),
                  std::string::npos)
            << second.output();
        EXPECT_EQ(second.output().find("Quillmarker is running"), std::string::npos) << second.output();
    }
    {
        // Another data folder is another user's program: it runs beside the first.
        TempDir otherHome;
        ProgramRun other(QM_EXECUTABLE, otherHome, {"--headless"});
        ASSERT_TRUE(other.waitForOutput("Quillmarker is running")) << other.output();
        other.signal(SIGTERM);
        EXPECT_EQ(other.wait(), 0) << other.output();
    }

    first->signal(SIGKILL);
    EXPECT_EQ(first->wait(), 128 + SIGKILL);
    ProgramRun next(QM_EXECUTABLE, home, {"--headless"});
    ASSERT_TRUE(next.waitForOutput("Quillmarker is running")) << next.output();
    next.signal(SIGTERM);
    EXPECT_EQ(next.wait(), 0) << next.output();
}

TEST(QuillmarkerExecutableTest, WithoutATrayTheStatusMenuIsInTheHostWindow)
{
    TempDir home;
    ProgramRun run(QM_EXECUTABLE, home, {"--headless"});
    EXPECT_TRUE(run.waitForOutput(
        "the menu is under \"Quillmarker\" in the menu bar of the window \"Notes — Draft\""))
        << run.output();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.output();
}

TEST(QuillmarkerExecutableTest, TerminationStopsTheProgramWithStatusZero)
{
    PrivateSessionBus bus;
    TempDir home;
    ProgramRun run(QM_EXECUTABLE, home, {"--headless"});
    ASSERT_TRUE(run.waitUntil(programState::tapRuns)) << run.lastState() << run.output();
    run.signal(SIGTERM);
    const auto status = run.wait();
    ASSERT_TRUE(status) << run.output();
    EXPECT_EQ(*status, 0) << run.output();
    EXPECT_NE(run.output().find("Quillmarker stopped"), std::string::npos);
}

// Another process reaches the running program over the session bus, as a
// user's script would with dbus-send: the tool server's toggle.
TEST(QuillmarkerExecutableTest, TheToolServerToggleArrivesOverTheSessionBus)
{
    PrivateSessionBus bus;
    TempDir home;
    ProgramRun run(QM_EXECUTABLE, home, {"--headless"});
    ASSERT_TRUE(run.waitUntil(programState::tapRuns)) << run.lastState() << run.output();
    EXPECT_EQ(run.output().find("MCP Server"), std::string::npos) << "off unless its setting is on";
    const int sent = std::system("dbus-send --session --type=signal /com/quillmarker/Distributed "
                                 "com.quillmarker.Distributed.Notification string:com.quillmarker.mcp.toggle "
                                 "string:true");
    ASSERT_EQ(sent, 0);
    // Listening, or refused because the fixed port is taken on this machine:
    // either way the program acted on the signal.
    ASSERT_TRUE(run.waitForOutput("Quillmarker MCP Server", 10s)) << run.output();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.output();
}

// The update notification, shown by the program and clicked in the
// notification server (its body, then its "Restart to Update" action), runs
// the install. Two such notifications wait in the program's schedule, due
// at once, as they would after a restart.
TEST(QuillmarkerExecutableTest, AClickOnTheUpdateNotificationRunsTheInstall)
{
    PrivateSessionBus bus;
    FakeNotificationServer notifications(bus);
    TempDir home;
    const double now = static_cast<double>(std::time(nullptr));
    std::string requests;
    for (const char* identifier : {"QUILLMRKER_APP_UPDATE", "QUILLMRKER_APP_UPDATE_AGAIN"}) {
        requests += std::string(requests.empty() ? "" : ",") + R"({"identifier": ")" + identifier +
                    R"(", "title": "Quillmarker 9.9 is ready", "body": "Restart to update.", )" +
                    R"("categoryIdentifier": "QUILLMRKER_UPDATE", "trigger": {"kind": "timeInterval", )" +
                    R"("interval": 1.0, "repeats": false, "registeredAt": )" + std::to_string(now - 1) +
                    R"(}, "fireAt": )" + std::to_string(now) + "}";
    }
    const fs::path data = home / "data" / "com.quillmarker.app";
    fs::create_directories(data);
    ASSERT_FALSE(file::writeAtomically(data / "notification-schedule.json",
                                       R"({"version": 1, "requests": [)" + requests + "]}"));

    ProgramRun run(QM_EXECUTABLE, home, {"--headless"});
    ASSERT_TRUE(run.waitUntil(programState::tapRuns)) << run.lastState() << run.output();
    ASSERT_TRUE(pumpQtUntil([&] { return notifications.notifyCalls().size() == 2; }, 10s)) << run.output();
    std::size_t from = run.output().size();
    for (const char* key : {"default", "RESTART_TO_UPDATE"}) {
        SCOPED_TRACE(key);
        const quint32 id =
            key == std::string("default") ? notifications.lastId() - 1 : notifications.lastId();
        notifications.invokeAction(id, key);
        // Nothing was downloaded in this run: the installer says so.
        ASSERT_TRUE(run.waitForOutput("AppUpdateChecker: Update Not Ready", 10s, from)) << run.output();
        from = run.output().find("AppUpdateChecker: Update Not Ready", from) + 1;
        // Return answers the installer's alert.
        pumpQtFor(300ms);
        run.type("\n");
        pumpQtFor(300ms);
    }
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.output();
}

// A user's script shows a message on the HUD of the running program.
TEST(QuillmarkerExecutableTest, AnotherProcessShowsAHUDMessageOverTheSessionBus)
{
    PrivateSessionBus bus;
    TempDir home;
    ProgramRun run(QM_EXECUTABLE, home, {"--headless"});
    ASSERT_TRUE(run.waitUntil(programState::tapRuns)) << run.lastState() << run.output();
    const int sent = std::system("dbus-send --session --type=signal /com/quillmarker/Distributed "
                                 "com.quillmarker.Distributed.Notification string:com.quillmarker.hud.show "
                                 "'string:Build finished'");
    ASSERT_EQ(sent, 0);
    EXPECT_TRUE(run.waitForOutput("💬 HUDRequestHandler: message from another process: Build finished\n", 10s))
        << run.output();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.output();
}

// A file where the notes folder should be: the note cannot land. The text goes
// to the recovery log, the failure alert comes up, and its button opens the
// settings window, for which the program stays a regular application.
TEST(QuillmarkerExecutableTest, AFailedCaptureIsKeptInTheRecoveryLogAndRaisesTheAlert)
{
    PrivateSessionBus bus;
    TempDir home;
    fs::create_directories(home / "Documents");
    const std::error_code written = file::writeAtomically(home / "Documents" / "Quillmarker", "not a folder");
    ASSERT_FALSE(written) << written.message();

    ProgramRun run(QM_EXECUTABLE, home, {"--headless"});
    ASSERT_TRUE(run.waitUntil(programState::tapRuns)) << run.lastState() << run.output();
    run.type("//note buy milk\n");
    ASSERT_TRUE(run.waitForOutput("⚠️ CaptureFailurePresenter: //note didn't save")) << run.output();
    const std::size_t alertShown = run.output().find("⚠️ CaptureFailurePresenter");
    EXPECT_TRUE(run.waitForOutput("🪟 ActivationPolicy: regular", 5s, alertShown)) << run.output();

    std::error_code error;
    const auto log = file::readAll(home / "data" / "com.quillmarker.app" / "fallback_captures.log", error);
    ASSERT_TRUE(log) << error.message() << "\n" << run.output();
    EXPECT_TRUE(std::regex_search(
        *log, std::regex(R"(^\[[-0-9T:]+Z\] target=note error="[^\n]+" text="buy milk"\n$)")))
        << *log;

    run.closeInput();
    const auto status = run.wait();
    ASSERT_TRUE(status) << run.output();
    EXPECT_EQ(*status, 0) << run.output();
    EXPECT_FALSE(fs::is_directory(home / "Documents" / "Quillmarker"));
}

// The environment that preloads the library holding up the program's steps,
// with its settings.
ProgramRun::Environment slowedDown(ProgramRun::Environment settings)
{
    std::string sanitizerOptions = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // The preloaded library comes before the sanitizer's runtime, which is fine here.
    sanitizerOptions += (sanitizerOptions.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    settings.emplace_back("LD_PRELOAD", QM_SLOW_CALLS);
    settings.emplace_back("ASAN_OPTIONS", sanitizerOptions);
    return settings;
}

// Without a display nobody answers the alert: its text goes to the log, and
// the lines typed after it go where lines go, not into a window nobody sees.
TEST(QuillmarkerExecutableTest, HeadlessTheAlertIsLoggedAndTheNextLineIsNotLostInIt)
{
    PrivateSessionBus bus;
    TempDir home;
    fs::create_directories(home / "Documents");
    const std::error_code written = file::writeAtomically(home / "Documents" / "Quillmarker", "not a folder");
    ASSERT_FALSE(written) << written.message();

    ProgramRun run(QM_EXECUTABLE, home, {"--headless"});
    ASSERT_TRUE(run.waitUntil(programState::tapRuns)) << run.lastState() << run.output();
    run.type("//note one\n");
    ASSERT_TRUE(run.waitForOutput("⚠️ Quillmarker: headless run: alert \"//note didn't save\""))
        << run.output();
    run.type("//note two after failure\n");
    run.closeInput();
    const auto status = run.wait();
    ASSERT_TRUE(status) << run.output();
    EXPECT_EQ(*status, 0) << run.output();

    std::error_code error;
    const auto log = file::readAll(home / "data" / "com.quillmarker.app" / "fallback_captures.log", error);
    ASSERT_TRUE(log) << error.message() << "\n" << run.output();
    EXPECT_NE(log->find("text=\"one\""), std::string::npos) << *log;
    EXPECT_NE(log->find("text=\"two after failure\""), std::string::npos) << *log;
    EXPECT_EQ(occurrences(run.output(), "headless run: alert"), 2u) << run.output();
}

// Lines waiting on standard input from the very start are typed only once
// the keyboard listener runs, however late its thread comes up: none reaches
// the host field unseen.
TEST(QuillmarkerExecutableTest, HeadlessTypingWaitsForTheKeyboardListener)
{
    for (const char* delayMs : {"0", "400"}) {
        TempDir home;
        ProgramRun run(
            QM_EXECUTABLE, home, {"--headless", "--key-interval", "1"}, ProgramRun::Display::none,
            slowedDown({{"QM_SLOW_THREAD_NAME", "EventTapThread"}, {"QM_SLOW_THREAD_MS", delayMs}}));
        std::string lines;
        for (int i = 1; i <= 6; ++i) {
            lines += "//note line " + std::to_string(i) + "\n";
        }
        run.type(lines);
        run.closeInput();
        const auto status = run.wait(60s);
        ASSERT_TRUE(status) << run.output();
        EXPECT_EQ(*status, 0) << run.output();

        // Every trigger was seen: none of its keys went by before the
        // listener ran, and each line landed as a note of its own.
        std::error_code error;
        const auto note = file::readAll(home / "Documents" / "Quillmarker" / "Quick Capture.md", error);
        ASSERT_TRUE(note) << run.output();
        EXPECT_EQ(occurrences(*note, "] line "), 6u) << "tap thread held up " << delayMs << " ms\n" << *note;
        for (int i = 1; i <= 6; ++i) {
            EXPECT_NE(note->find("] line " + std::to_string(i) + "\n"), std::string::npos) << *note;
        }
    }
}

// The run ends, by the end of its input or by SIGTERM, while lines still wait
// behind a slow write to the note: it stops only once every one of them is in
// the note, in the order typed.
TEST(QuillmarkerExecutableTest, LinesWaitingForTheNoteWhenTheRunEndsAllLand)
{
    for (const bool terminated : {false, true}) {
        TempDir home;
        // Ended by a signal, every write waits until the signal was sent;
        // ended with its input, each takes long enough that lines queue up.
        const fs::path gate = home / "sync-gate";
        ProgramRun::Environment slowSync{{"QM_SLOW_SYNC_FILE_END", "Quick Capture.md"}};
        if (terminated) {
            std::ofstream(gate).put('\n');
            slowSync.emplace_back("QM_SLOW_SYNC_GATE", gate.string());
        } else {
            slowSync.emplace_back("QM_SLOW_SYNC_MS", "400");
        }
        ProgramRun run(QM_EXECUTABLE, home, {"--headless", "--key-interval", "1"}, ProgramRun::Display::none,
                       slowedDown(std::move(slowSync)));
        std::string typed;
        std::string expected;
        for (int i = 1; i <= 5; ++i) {
            typed += "//note waiting " + std::to_string(i) + "\n";
            expected += "] waiting " + std::to_string(i) + "\n";
        }
        if (terminated) {
            // A sixth capture opens only after the fifth line's Return went
            // through: all five are committed, none written. The sixth stays empty.
            run.type(typed + "//note ");
            const auto until = std::chrono::steady_clock::now() + 20s * kSlowerBuild;
            while (occurrences(run.output(), "Entered Capture Mode") < 6 &&
                   std::chrono::steady_clock::now() < until) {
                run.waitForOutput("\n", 100ms, run.output().size());
            }
            ASSERT_EQ(occurrences(run.output(), "Entered Capture Mode"), 6u) << run.output();
            ASSERT_EQ(occurrences(run.output(), "Successfully sent capture to 'note'"), 0u) << run.output();
            run.signal(SIGTERM);
            fs::remove(gate);
        } else {
            run.type(typed);
            run.closeInput();
        }
        const auto status = run.wait(60s);
        ASSERT_TRUE(status) << run.output();
        EXPECT_EQ(*status, 0) << run.output();

        if (!terminated) {
            EXPECT_EQ(occurrences(run.output(), "Successfully sent capture to 'note'"), 5u) << run.output();
        }
        std::error_code error;
        const auto note = file::readAll(home / "Documents" / "Quillmarker" / "Quick Capture.md", error);
        ASSERT_TRUE(note) << run.output();
        std::string landed;
        for (std::size_t at = 0; (at = note->find("] ", at)) != std::string::npos;
             at = note->find('\n', at)) {
            landed += note->substr(at, note->find('\n', at) + 1 - at);
        }
        EXPECT_EQ(landed, expected) << (terminated ? "terminated\n" : "input ended\n") << *note;
    }
}

// Whatever the run cannot deliver as it ends goes to the recovery log: lines
// whose writes fail once the program was told to stop, and the line of a
// capture still open at the SIGTERM of a logout.
TEST(QuillmarkerExecutableTest, WhatCannotLandAsTheRunEndsIsKeptInTheRecoveryLog)
{
    TempDir home;
    const fs::path gate = home / "sync-gate";
    std::ofstream(gate).put('\n');
    ProgramRun run(QM_EXECUTABLE, home, {"--headless", "--key-interval", "1"}, ProgramRun::Display::none,
                   slowedDown({{"QM_SLOW_SYNC_FILE_END", "Quick Capture.md"},
                               {"QM_SLOW_SYNC_GATE", gate.string()},
                               {"QM_SLOW_SYNC_FAIL", "1"}}));
    std::string typed;
    for (int i = 1; i <= 5; ++i) {
        typed += "//note failing " + std::to_string(i) + "\n";
    }
    run.type(typed + "//note left open");
    run.closeInput();
    ASSERT_TRUE(run.waitForOutput("standard input has ended with a capture open", 60s)) << run.output();
    ASSERT_EQ(occurrences(run.output(), "Failed to send capture"), 0u) << run.output();
    run.signal(SIGTERM);
    fs::remove(gate);
    const auto status = run.wait(60s);
    ASSERT_TRUE(status) << run.output();
    EXPECT_EQ(*status, 0) << run.output();

    std::error_code error;
    const auto log = file::readAll(home / "data" / "com.quillmarker.app" / "fallback_captures.log", error);
    ASSERT_TRUE(log) << error.message() << "\n" << run.output();
    EXPECT_EQ(occurrences(*log, "target=note "), 6u) << *log;
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(occurrences(*log, "text=\"failing " + std::to_string(i) + "\""), 1u) << *log;
    }
    EXPECT_EQ(occurrences(*log, "target=note error=\"Quillmarker quit before the capture was sent.\" "
                                "text=\"left open\""),
              1u)
        << *log;
}

// The X server goes away while lines wait behind a held write to the note: the
// program ends at once, with one line, but only once each of them is written
// or, when its write is still held after a moment, kept in the recovery log.
TEST(QuillmarkerExecutableTest, LinesWaitingForTheNoteWhenTheDisplayGoesAreWrittenOrKept)
{
    // A session bus of its own: with a display and none, D-Bus would try to
    // start one for the X server.
    PrivateSessionBus bus;
    for (const bool writesResume : {false, true}) {
        TempDir home;
        fs::create_directories(home / "config" / "com.quillmarker.app");
        std::ofstream(home / "config" / "com.quillmarker.app" / "defaults.json")
            << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true})";
        PrivateXSession session;
        const fs::path gate = home / "sync-gate";
        std::ofstream(gate).put('\n');
        ProgramRun run(QM_EXECUTABLE, home, {"--stand-in", "--type-stdin", "--key-interval", "1"},
                       ProgramRun::Display::none,
                       slowedDown({{"DISPLAY", session.display()},
                                   {"QM_SLOW_SYNC_FILE_END", "Quick Capture.md"},
                                   {"QM_SLOW_SYNC_GATE", gate.string()}}));
        // The window shown at start takes the keyboard a moment later: a
        // trigger typed before then reaches no field, and its capture ends
        // as soon as the window takes the keyboard from it.
        ASSERT_TRUE(run.waitUntil([](const ProgramStateProbe::State& now) {
            return programState::tapRuns(now) && now["activeWindow"].is_string();
        })) << run.lastState()
            << run.output();
        std::string typed;
        for (int i = 1; i <= 5; ++i) {
            typed += "//note waiting " + std::to_string(i) + "\n";
        }
        // A sixth capture opens only after the fifth line's Return went through.
        run.type(typed + "//note ");
        run.closeInput();
        ASSERT_TRUE(run.waitForOutput("standard input has ended with a capture open", 60s)) << run.output();
        ASSERT_EQ(occurrences(run.output(), "Entered Capture Mode"), 6u) << run.output();
        ASSERT_EQ(occurrences(run.output(), "Successfully sent capture to 'note'"), 0u) << run.output();
        session.killServer();
        if (writesResume) {
            fs::remove(gate);
        }
        const auto status = run.wait(60s);
        ASSERT_TRUE(status) << run.output();
        EXPECT_EQ(*status, 0) << run.output();
        EXPECT_EQ(occurrences(run.output(), "the display is gone"), 1u) << run.output();

        std::error_code error;
        const std::string note =
            file::readAll(home / "Documents" / "Quillmarker" / "Quick Capture.md", error).value_or("");
        const std::string log =
            file::readAll(home / "data" / "com.quillmarker.app" / "fallback_captures.log", error)
                .value_or("");
        for (int i = 1; i <= 5; ++i) {
            const std::string line = "waiting " + std::to_string(i);
            EXPECT_TRUE(note.find("] " + line + "\n") != std::string::npos ||
                        log.find("text=\"" + line + "\"") != std::string::npos)
                << (writesResume ? "writes resumed\n" : "writes held\n") << line << "\nnote:\n"
                << note << "\nrecovery log:\n"
                << log << "\n"
                << run.output();
        }
        if (!writesResume) {
            EXPECT_NE(run.output().find("5 lines not yet written are kept in the recovery log"),
                      std::string::npos)
                << run.output();
        }
    }
}

TEST(QuillmarkerExecutableTest, HelpAndBadOptions)
{
    TempDir home;
    {
        ProgramRun run(QM_EXECUTABLE, home, {"--help"});
        EXPECT_EQ(run.wait(), 0);
        EXPECT_NE(run.output().find("--headless"), std::string::npos);
        EXPECT_NE(run.output().find("standard input"), std::string::npos);
    }
    {
        ProgramRun run(QM_EXECUTABLE, home, {"--frobnicate"});
        EXPECT_EQ(run.wait(), 2);
        EXPECT_NE(run.output().find("unknown option --frobnicate"), std::string::npos);
    }
}

// A first start with a display shows onboarding, not capture; a script
// walks it from standard input as a person would with the keyboard (Return on
// the focused control, the Reminders prompt of the stand-ins answered with
// Return). Stopped before the last step, onboarding is not recorded, and the
// next start shows it again.
TEST(QuillmarkerExecutableTest, FirstStartShowsOnboardingWhichTheKeyboardWalksAndShowsAgainUntilDone)
{
    PrivateSessionBus bus;
    FakeNotificationServer notifications(bus);
    TempDir home;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ProgramRun run(QM_EXECUTABLE, home, {"--type-stdin", "--key-interval", "60"},
                       ProgramRun::Display::offscreen);
        ASSERT_TRUE(run.waitForOutput("Onboarding: step 1 of 4")) << run.output();
        ASSERT_TRUE(run.waitForOutput("Onboarding: Notifications granted")) << run.output();
        // As a person would, wait for the window to be in front.
        ASSERT_TRUE(run.waitForOutput(kOnboardingHasTheKeyboard)) << run.output();
        run.type("\n");
        ASSERT_TRUE(run.waitForOutput("Onboarding: step 2 of 4")) << run.output();
        // The first card's button (Reminders; Calendar once Reminders was
        // granted on the first start), then Return on the prompt once it is up.
        run.type("\n");
        ASSERT_TRUE(run.waitForOutput(kAccessPromptShown)) << run.output();
        run.type("\n");
        ASSERT_TRUE(run.waitForOutput("Onboarding: Reminders granted")) << run.output();
        EXPECT_EQ(run.output().find("Event tap successfully started"), std::string::npos)
            << "no capture while onboarding shows";
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(), 0) << run.output();
    }
    std::error_code error;
    const auto defaults = file::readAll(home / "config" / "com.quillmarker.app" / "defaults.json", error);
    EXPECT_TRUE(!defaults || defaults->find("hasCompletedOnboarding") == std::string::npos) << *defaults;
}

// The whole of onboarding from the keyboard, on a first start with a display:
// the two event-store prompts answered with Return, a practice capture in the
// sandbox, Tab to the step's button, the launch. Then capture runs (a note
// typed into the host window lands), and the next start goes straight to the
// agent.
TEST(QuillmarkerExecutableTest, CompletingOnboardingFromTheKeyboardStartsCaptureAndIsNotShownAgain)
{
    PrivateSessionBus bus;
    FakeNotificationServer notifications(bus);
    TempDir home;
    {
        ProgramRun run(QM_EXECUTABLE, home, {"--type-stdin", "--key-interval", "40"},
                       ProgramRun::Display::offscreen);
        ASSERT_TRUE(run.waitForOutput("Onboarding: step 1 of 4")) << run.output();
        ASSERT_TRUE(run.waitForOutput("Onboarding: Notifications granted")) << run.output();
        ASSERT_TRUE(run.waitForOutput(kOnboardingHasTheKeyboard)) << run.output();
        run.type("\n");
        ASSERT_TRUE(run.waitForOutput("Onboarding: step 2 of 4")) << run.output();
        for (const char* permission : {"Reminders", "Calendar"}) {
            SCOPED_TRACE(permission);
            // The card's button, then Return on the prompt once it is up.
            const std::size_t from = run.output().size();
            run.type("\n");
            ASSERT_TRUE(run.waitForOutput(kAccessPromptShown, 20s, from)) << run.output();
            run.type("\n");
            // The prompt has closed and the keyboard is on the next card.
            ASSERT_TRUE(run.waitForOutput(std::string("Onboarding: ") + permission + " granted"))
                << run.output();
        }
        // Every card granted: Return continues.
        run.type("\n");
        // Each step's control has the keyboard once the window has it again
        // after the step came up; the practice popup's field once it says so.
        ASSERT_TRUE(run.waitForOutput("Onboarding: step 3 of 4")) << run.output();
        ASSERT_TRUE(run.waitForOutput(kOnboardingHasTheKeyboard, 20s, run.output().find("step 3 of 4")))
            << run.output();
        run.type("//note ");
        ASSERT_TRUE(run.waitForOutput("Onboarding: the practice capture has the keyboard")) << run.output();
        run.type("first try\n");
        ASSERT_TRUE(run.waitForOutput("Onboarding: practice capture routed to Quick Capture"))
            << run.output();
        // Tab from the editor to the step's button.
        run.type("\t\n");
        ASSERT_TRUE(run.waitForOutput("Onboarding: step 4 of 4")) << run.output();
        ASSERT_TRUE(run.waitForOutput(kOnboardingHasTheKeyboard, 20s, run.output().find("step 4 of 4")))
            << run.output();
        run.type("\n");
        ASSERT_TRUE(run.waitForOutput("Onboarding: complete")) << run.output();
        // From here on the keys typed reach the host window through the keyboard listener.
        ASSERT_TRUE(run.waitForOutput("Event tap successfully started")) << run.output();
        run.type("//note after onboarding\n");
        run.closeInput();
        const auto status = run.wait();
        ASSERT_TRUE(status) << run.output();
        EXPECT_EQ(*status, 0) << run.output();
        EXPECT_EQ(run.output().find("was not typed"), std::string::npos) << run.output();

        std::error_code error;
        const auto note = file::readAll(home / "Documents" / "Quillmarker" / "Quick Capture.md", error);
        ASSERT_TRUE(note) << error.message() << "\n" << run.output();
        EXPECT_TRUE(std::regex_match(
            *note, std::regex("# Quick Capture\n\n- \\[\\d\\d:\\d\\d\\] after onboarding\n")))
            << *note << "\nthe practice capture stays in the sandbox";
    }
    {
        ProgramRun run(QM_EXECUTABLE, home, {"--type-stdin", "--key-interval", "40"},
                       ProgramRun::Display::offscreen);
        ASSERT_TRUE(run.waitForOutput("Event tap successfully started")) << run.output();
        EXPECT_EQ(run.output().find("Onboarding: step"), std::string::npos) << run.output();
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(), 0) << run.output();
    }
}

}  // namespace
}  // namespace qm::test
