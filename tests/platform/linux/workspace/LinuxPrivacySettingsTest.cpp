// The privacy panes on the Linux desktop: each permission is what this
// desktop has for it (the accessibility switch, the calendar folders, the
// notification service), and the panes open from the program's settings links.

#include "platform/linux/workspace/LinuxPrivacySettings.h"

#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <gtest/gtest.h>

#include "platform/linux/ibus/GnomeInputSourcesTrust.h"
#include "platform/linux/ibus/InputSourcesDesktop.h"
#include "platform/linux/workspace/DesktopDocuments.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "platform/sim/workspace/SimAlertPresenter.h"
#include "platform/workspace/SystemSettingsLink.h"
#include "support/QtTestApplication.h"
#include "support/TempDir.h"

namespace qm {
namespace {

using Status = EventStoreAuthorizationStatus;

// A security-pane link with the given anchor, such as "Privacy_Calendars"; SystemSettingsLink
// builds its form.
std::string paneLink(const char* anchor)
{
    return SystemSettingsLink{"com.apple.preference.security", std::string(anchor)}.url();
}

// The notifications pane has no anchor.
const std::string notificationsLink =
    SystemSettingsLink{"com.apple.Notifications-Settings.extension", {}}.url();

// settings is an optional, so each test builds it through make once it has chosen whether an
// accessibility switch exists. It is declared after stores, so it is destroyed first and never
// outlives the backend it refers to.
class LinuxPrivacySettingsTest : public ::testing::Test {
protected:
    // Opens `url` as the program does and lets the pane come up.
    bool open(const std::string& url)
    {
        // openURL returns once the link is handed over; the pane comes up on the loop, so the loop
        // must run before alerts can be checked.
        const bool opened = documents.openURL(url);
        loop.runUntilIdle();
        return opened;
    }
    // Without a bus the callback stays empty, and the accessibility pane then only says what to
    // install. emplace replaces any earlier settings.
    void make(bool withBus)
    {
        LinuxPrivacySettings::TurnOnAccessibility turnOn;
        if (withBus) {
            turnOn = [this] {
                ++turnOnCalls;
                return busAccepts;
            };
        }
        settings.emplace(loop, alerts, documents, *stores, std::move(turnOn));
    }
    // Requires at least one alert shown.
    std::string lastText() const { return alerts.shownAlerts().back().informativeText; }

    QApplication& application = test::qtApplication();
    test::TempDir folder;
    SimClock clock;
    SimMainLoop loop{clock};
    SimAlertPresenter alerts;
    // A connection looked up by a name under which nothing was opened, so it is not connected and
    // no link reaches a real bus.
    DesktopDocuments documents{QDBusConnection(QStringLiteral("qm-no-bus"))};
    // The calendar and reminder folders and the access file sit in the temp folder; askForAccess
    // is left empty.
    std::shared_ptr<VdirEventStoreBackend> stores = std::make_shared<VdirEventStoreBackend>(
        loop, clock,
        VdirEventStoreBackend::Configuration{.folder = folder.path(),
                                             .accessFile = folder.path() / "eventstore-access.json",
                                             .askForAccess = {}});
    // turnOnCalls counts calls to the switch; busAccepts is what each call returns.
    int turnOnCalls = 0;
    bool busAccepts = true;
    std::optional<LinuxPrivacySettings> settings;
};

TEST_F(LinuxPrivacySettingsTest, TheAccessibilityPaneTurnsTheDesktopsSwitchOnlyWhenAllowed)
{
    struct Case {
        const char* what;
        const char* button;
        bool busAccepts;
        int turnOnCalls;
        // A second alert reports that the bus refused.
        std::size_t alerts;  // a second one says the bus refused
    };
    const std::vector<Case> cases = {
        {"allowed", "Turn On", true, 1, 1},
        {"refused: left as it is, a screen reader may need it", "Don’t Allow", true, 0, 1},
        {"allowed, but the bus refuses", "Turn On", false, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Alerts pile up across cases, so each case counts from this point.
        const std::size_t before = alerts.shownAlerts().size();
        turnOnCalls = 0;
        busAccepts = c.busAccepts;
        make(true);
        // Answers are queued in order: the first for the pane's question, then "OK" for the notice
        // that the bus refused.
        alerts.answerNextWithButton(c.button);
        if (c.alerts > 1) {
            alerts.answerNextWithButton("OK");
        }
        EXPECT_TRUE(open(paneLink("Privacy_Accessibility")));
        EXPECT_EQ(turnOnCalls, c.turnOnCalls);
        // Asserted before at(before) reads the pane's alert.
        ASSERT_EQ(alerts.shownAlerts().size() - before, c.alerts);
        const Alert pane = alerts.shownAlerts().at(before);
        EXPECT_EQ(pane.messageText, "Accessibility");
        EXPECT_NE(pane.informativeText.find("the desktop's accessibility support"), std::string::npos);
    }
}

TEST_F(LinuxPrivacySettingsTest, WithoutAnAccessibilityBusThePaneSaysWhatToInstall)
{
    make(false);
    alerts.answerNextWithButton("OK");
    EXPECT_TRUE(open(paneLink("Privacy_Accessibility")));
    ASSERT_EQ(alerts.shownAlerts().size(), 1u);
    EXPECT_NE(lastText().find("at-spi2-core"), std::string::npos) << lastText();
}

TEST_F(LinuxPrivacySettingsTest, ReminderAndCalendarPanesDecideTheFoldersAccess)
{
    make(true);
    struct Case {
        const char* anchor;
        EventStoreEntityType type;
        const char* button;
        Status status;
    };
    // Each pane is answered twice, allow then deny, so the status follows the latest answer, not
    // the first one.
    const std::vector<Case> cases = {
        {"Privacy_Reminders", EventStoreEntityType::reminder, "Allow", Status::fullAccess},
        {"Privacy_Reminders", EventStoreEntityType::reminder, "Don’t Allow", Status::denied},
        {"Privacy_Calendars", EventStoreEntityType::event, "Allow", Status::fullAccess},
        {"Privacy_Calendars", EventStoreEntityType::event, "Don’t Allow", Status::denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.anchor) + " " + c.button);
        alerts.answerNextWithButton(c.button);
        EXPECT_TRUE(open(paneLink(c.anchor)));
        EXPECT_EQ(stores->authorizationStatus(c.type), c.status);
        // The pane's text includes the folder where that kind of item is kept.
        EXPECT_NE(lastText().find(stores->collectionsFolder(c.type).string()), std::string::npos)
            << "the pane says where they are kept: " << lastText();
    }
    // The calendar panes never use the accessibility switch.
    EXPECT_EQ(turnOnCalls, 0);
}

TEST_F(LinuxPrivacySettingsTest, TheNotificationsPaneNamesTheNotificationService)
{
    make(true);
    alerts.answerNextWithButton("OK");
    EXPECT_TRUE(open(notificationsLink));
    ASSERT_EQ(alerts.shownAlerts().size(), 1u);
    EXPECT_NE(lastText().find("notification service"), std::string::npos) << lastText();
}

TEST_F(LinuxPrivacySettingsTest, PanesOpenAfterTheCallAndOnlyWhileTheSettingsLive)
{
    make(true);
    alerts.answerNextWithButton("Allow");
    // The link is accepted at once, but the pane waits for the loop.
    EXPECT_TRUE(documents.openURL(paneLink("Privacy_Calendars")));
    EXPECT_TRUE(alerts.shownAlerts().empty()) << "the pane waits for the call to return";
    loop.runUntilIdle();
    EXPECT_EQ(alerts.shownAlerts().size(), 1u);

    // A pane asked for just before the settings went is not shown.
    EXPECT_TRUE(documents.openURL(paneLink("Privacy_Reminders")));
    // The settings go while a pane is still queued.
    settings.reset();
    loop.runUntilIdle();
    // The queued pane was dropped and no alert was added.
    EXPECT_EQ(alerts.shownAlerts().size(), 1u);
    // Nobody shows them any more: the link fails and says so.
    EXPECT_FALSE(documents.openURL(paneLink("Privacy_Reminders")));
}

// On GNOME Wayland the pane is also the keyboard's: one question says what
// happens to the input sources, and the answer applies it.
class GnomeInputSourcesPaneTest : public LinuxPrivacySettingsTest {
protected:
    // Skips the whole fixture where the desktop's input-source schemas are missing.
    void SetUp() override
    {
        if (!GnomeInputSources::available()) {
            GTEST_SKIP() << "GNOME's settings schemas are not installed";
        }
    }
    // Same as make(true), but it also hands over trust, so the accessibility pane also decides the
    // input sources.
    void makeOnWayland()
    {
        LinuxPrivacySettings::TurnOnAccessibility turnOn = [this] {
            ++turnOnCalls;
            return busAccepts;
        };
        settings.emplace(loop, alerts, documents, *stores, std::move(turnOn), &trust);
    }

    test::InputSourcesDesktop desktop{folder.path()};
    // The trust keeps an agreement marker file, and its callback opens the accessibility pane;
    // that is how isProcessTrustedWithOptions(true) prompts.
    GnomeInputSourcesTrust trust{desktop.sources(), folder.path() / "data" / "input-sources-agreed",
                                 [this] { documents.openURL(paneLink("Privacy_Accessibility")); }};
};

TEST_F(GnomeInputSourcesPaneTest, OneQuestionSaysWhatChangesAndTheAnswerApplies)
{
    using Sources = std::vector<GnomeInputSources::Source>;
    const Sources theirs{{"xkb", "us"}, {"xkb", "fr+azerty"}, {"ibus", "anthy"}};
    struct Case {
        const char* what;
        Sources theirs;
        const char* button;
        Sources after;
        int turnOnCalls;
        std::size_t alerts;
    };
    // With the engine allowed, only the layout that has an engine is swapped for it. With a lone
    // layout that has no engine, nothing changes, the switch is not turned on, and a second alert
    // explains why.
    const std::vector<Case> cases = {
        {"refused: nothing changes", theirs, "Don’t Allow", theirs, 0, 1},
        {"allowed",
         theirs,
         "Turn On",
         {{"ibus", "quillmarker-us"}, {"xkb", "fr+azerty"}, {"ibus", "anthy"}},
         1,
         1},
        {"allowed, but no layout has an engine", {{"xkb", "jp"}}, "Turn On", {{"xkb", "jp"}}, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the case's sources back on the desktop, undoing an earlier case.
        desktop.set(c.theirs, c.theirs, 0);
        // Removes the desktop's saved file, so no case starts with what an earlier one saved.
        std::filesystem::remove(desktop.savedFile());
        turnOnCalls = 0;
        const std::size_t before = alerts.shownAlerts().size();
        makeOnWayland();
        alerts.answerNextWithButton(c.button);
        if (c.alerts > 1) {
            alerts.answerNextWithButton("OK");
        }
        // The settings' check prompts and opens the pane too: still one question.
        EXPECT_FALSE(trust.isProcessTrustedWithOptions(true));
        EXPECT_TRUE(open(paneLink("Privacy_Accessibility")));
        EXPECT_EQ(desktop.get("sources"), c.after);
        EXPECT_EQ(turnOnCalls, c.turnOnCalls);
        // Trusted exactly when the switch was turned on.
        EXPECT_EQ(trust.isProcessTrusted(), c.turnOnCalls == 1);
        ASSERT_EQ(alerts.shownAlerts().size() - before, c.alerts);
        const std::string question = alerts.shownAlerts().at(before).informativeText;
        EXPECT_NE(question.find("come back when you quit"), std::string::npos) << question;
        // Only the three-source list has the "us", "fr+azerty" and "anthy" items the question is
        // checked for.
        if (c.theirs == theirs) {
            EXPECT_NE(question.find("(us)"), std::string::npos) << question;
            EXPECT_NE(question.find("no input source for fr+azerty"), std::string::npos) << question;
            EXPECT_NE(question.find("anthy stays in your list"), std::string::npos) << question;
        }
        if (c.alerts > 1) {
            EXPECT_NE(lastText().find("no engine for any of your keyboard layouts"), std::string::npos)
                << lastText();
        }
    }
}

TEST_F(GnomeInputSourcesPaneTest, QuittingGivesTheirSourcesBackAndTheNextStartTakesThemAgainWithoutAsking)
{
    using Sources = std::vector<GnomeInputSources::Source>;
    const Sources theirs{{"xkb", "de"}};
    desktop.set(theirs, theirs, 0);
    // Nothing was agreed yet, so resume does nothing and leaves the sources as they are.
    EXPECT_FALSE(trust.resume()) << "nobody agreed yet";
    EXPECT_EQ(desktop.get("sources"), theirs);

    makeOnWayland();
    alerts.answerNextWithButton("Turn On");
    EXPECT_TRUE(open(paneLink("Privacy_Accessibility")));
    ASSERT_TRUE(trust.isProcessTrusted());

    // Quitting puts the user's own sources back and drops the trust.
    trust.suspend();
    EXPECT_EQ(desktop.get("sources"), theirs);
    EXPECT_FALSE(trust.isProcessTrusted());

    const std::size_t asked = alerts.shownAlerts().size();
    std::vector<std::string> takenUp;
    const auto takeUp = [&takenUp](const std::string& engine) { takenUp.push_back(engine); };
    // After agreement, resume swaps the sources again without asking; the desktop takes the engine
    // up by itself, so takeUp is not called.
    EXPECT_TRUE(trust.resume(takeUp));
    EXPECT_EQ(desktop.get("sources"), (Sources{{"ibus", "quillmarker-de"}}));
    EXPECT_EQ(alerts.shownAlerts().size(), asked);
    EXPECT_TRUE(takenUp.empty()) << "the desktop takes the engine up itself when its sources change";

    // Found in place at the next start, as a crash leaves them: the desktop
    // lost the engine with the process, and is asked to use it again.
    EXPECT_TRUE(trust.resume(takeUp));
    EXPECT_EQ(takenUp, std::vector<std::string>{"quillmarker-de"});

    // A program that neither put them there nor resumed them leaves them alone when it ends.
    GnomeInputSourcesTrust other{desktop.sources(), folder.path() / "other" / "agreed", {}};
    // This trust never swapped or resumed, so its suspend changes nothing.
    other.suspend();
    EXPECT_EQ(desktop.get("sources"), (Sources{{"ibus", "quillmarker-de"}}));
    trust.suspend();
    EXPECT_EQ(desktop.get("sources"), theirs);
}

}  // namespace
}  // namespace qm
