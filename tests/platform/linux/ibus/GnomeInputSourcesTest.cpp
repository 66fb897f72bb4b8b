/*
 * Tests of capture on GNOME's input sources, run against a test desktop kept in a fresh temporary
 * folder. Each test seeds the person's sources, recently used sources and current index with
 * set(), then drives sources() through change(), turnOn(), turnOff(), currentEngine() and
 * engineInPlaceOf(), and reads the settings back with get() and current(). Capture turns each xkb
 * layout that has an engine into an ibus source named "quillmarker-" plus the layout id with "+"
 * as "-", leaves other sources in place, and writes the person's own list to savedFile() first.
 * turnOff() puts that list back and removes the file.
 */
#include "platform/linux/ibus/GnomeInputSources.h"

#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/linux/ibus/GnomeInputSourcesError.h"
#include "platform/linux/ibus/InputSourcesDesktop.h"
#include "support/TempDir.h"

namespace qm {

// Lets gtest print a Source in failure messages as a ('type', 'id') pair, the same form the kept
// file uses; gtest finds it by argument-dependent lookup because it sits in namespace qm beside
// the type.
void PrintTo(const GnomeInputSources::Source& source, std::ostream* out)
{
    *out << "('" << source.type << "', '" << source.id << "')";
}

namespace {

using Source = GnomeInputSources::Source;
using Sources = std::vector<Source>;

// Builds a keyboard layout source; the type comes first and the id second, as in the settings'
// pairs.
Source xkb(const char* id)
{
    return {"xkb", id};
}
// Builds an input method source, either one of the program's engines or another input method such
// as anthy.
Source ibus(const char* id)
{
    return {"ibus", id};
}

// One capture scenario: theirs, theirMru and current are the person's settings before capture;
// ours and ourMru are what turnOn() must write; withoutEngine and otherMethods are the ids
// change() must report as left alone.
struct Case {
    const char* name;
    Sources theirs;
    Sources theirMru;
    // Index into the sources list; the test checks that it is the same after turnOn() and after
    // turnOff(), so both lists must keep each layout at its position.
    std::uint32_t current;
    Sources ours;
    Sources ourMru;
    std::vector<std::string> withoutEngine;
    std::vector<std::string> otherMethods;
};

class GnomeInputSourcesTest : public ::testing::TestWithParam<Case> {
protected:
    // Skipping from SetUp() stops the test body from running, so no test here touches settings
    // that have no schema.
    void SetUp() override
    {
        if (!GnomeInputSources::available()) {
            GTEST_SKIP() << "GNOME's settings schemas are not installed";
        }
    }
    // Each test gets its own folder, so a file kept by one test is never seen by another.
    test::TempDir folder_;
};

TEST_P(GnomeInputSourcesTest, CaptureTakesEachLayoutsPlaceAndGivesTheirSourcesBack)
{
    const Case& c = GetParam();
    test::InputSourcesDesktop desktop(folder_.path());
    desktop.set(c.theirs, c.theirMru, c.current);

    // change() only computes the new list; the check that follows shows that it leaves capture
    // off.
    const GnomeInputSources::Change change = desktop.sources().change();
    EXPECT_EQ(change.sources, c.ours);
    EXPECT_EQ(change.layoutsWithoutEngine, c.withoutEngine);
    EXPECT_EQ(change.otherInputMethods, c.otherMethods);
    EXPECT_FALSE(desktop.sources().isOn());

    ASSERT_NO_THROW(desktop.sources().turnOn());
    EXPECT_EQ(desktop.get("sources"), c.ours);
    // The recently used list is mapped entry by entry in its own order: with fr+bepo used last,
    // quillmarker-fr-bepo comes first, and index 1 still names the French layout in the new list.
    EXPECT_EQ(desktop.get("mru-sources"), c.ourMru) << "the current source stays the same layout";
    EXPECT_EQ(desktop.current(), c.current);
    EXPECT_TRUE(desktop.sources().isOn());

    ASSERT_NO_THROW(desktop.sources().turnOff());
    EXPECT_EQ(desktop.get("sources"), c.theirs);
    EXPECT_EQ(desktop.get("mru-sources"), c.theirMru);
    EXPECT_EQ(desktop.current(), c.current);
    EXPECT_FALSE(desktop.sources().isOn());
    // Turning off removes the kept copy, so a later start does not take capture to be on.
    EXPECT_FALSE(std::filesystem::exists(desktop.savedFile()));
}

INSTANTIATE_TEST_SUITE_P(Layouts, GnomeInputSourcesTest,
                         ::testing::Values(Case{"UsOnly",
                                                {xkb("us")},
                                                {xkb("us")},
                                                0,
                                                {ibus("quillmarker-us")},
                                                {ibus("quillmarker-us")},
                                                {},
                                                {}},
                                           Case{"UsAndFrenchBepoWithFrenchCurrent",
                                                {xkb("us"), xkb("fr+bepo")},
                                                {xkb("fr+bepo"), xkb("us")},
                                                1,
                                                {ibus("quillmarker-us"), ibus("quillmarker-fr-bepo")},
                                                {ibus("quillmarker-fr-bepo"), ibus("quillmarker-us")},
                                                {},
                                                {}},
                                           Case{"ALayoutWithoutEngineStaysAsItIs",
                                                {xkb("us"), xkb("fr+azerty")},
                                                {xkb("us"), xkb("fr+azerty")},
                                                0,
                                                {ibus("quillmarker-us"), xkb("fr+azerty")},
                                                {ibus("quillmarker-us"), xkb("fr+azerty")},
                                                {"fr+azerty"},
                                                {}},
                                           Case{"AnotherInputMethodStaysInTheList",
                                                {xkb("de"), ibus("anthy")},
                                                {ibus("anthy"), xkb("de")},
                                                1,
                                                {ibus("quillmarker-de"), ibus("anthy")},
                                                {ibus("anthy"), ibus("quillmarker-de")},
                                                {},
                                                {"anthy"}}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, which is why every Case name is written as one CamelCase
                             // word.
                             return std::string(info.param.name);
                         });

// Derived only to share the schema check and the temporary folder with the parameterised fixture.
class GnomeInputSourcesKeepingTest : public GnomeInputSourcesTest {};

TEST_F(GnomeInputSourcesKeepingTest, TheirSourcesOutliveARestartAndASecondTurnOn)
{
    test::InputSourcesDesktop desktop(folder_.path());
    const Sources theirs{xkb("gb"), xkb("de+nodeadkeys"), ibus("anthy")};
    desktop.set(theirs, theirs, 0);
    ASSERT_NO_THROW(desktop.sources().turnOn());
    const Sources ours{ibus("quillmarker-gb"), ibus("quillmarker-de-nodeadkeys"), ibus("anthy")};
    ASSERT_EQ(desktop.get("sources"), ours);

    // The program went away with the engines in place and starts again: it
    // turns capture on again, and once more.
    desktop.restart();
    // After a restart, capture is read as on from what is stored, without any turnOn() in this
    // run.
    EXPECT_TRUE(desktop.sources().isOn());
    EXPECT_EQ(desktop.sources().change().sources, ours);
    ASSERT_NO_THROW(desktop.sources().turnOn());
    // A second turnOn() while on must not keep the engine list as their sources; the turnOff()
    // below gets back gb, de+nodeadkeys and anthy, which shows the first copy survived.
    ASSERT_NO_THROW(desktop.sources().turnOn());
    EXPECT_EQ(desktop.get("sources"), ours);

    desktop.restart();
    ASSERT_NO_THROW(desktop.sources().turnOff());
    EXPECT_EQ(desktop.get("sources"), theirs);
    EXPECT_EQ(desktop.get("mru-sources"), theirs);
}

// The engine a program started again asks the desktop to use: the current
// source's, which the desktop takes to be the one used last that is still
// in the list.
TEST_F(GnomeInputSourcesKeepingTest, TheCurrentEngineIsTheSourceUsedLastThatIsStillInTheList)
{
    // engine is what currentEngine() returns, or nullopt when the current source is not one of the
    // program's engines.
    struct Current {
        const char* what;
        Sources sources;
        Sources mru;
        std::optional<std::string> engine;
    };
    const Current cases[] = {
        {"the first used",
         {ibus("quillmarker-us"), ibus("quillmarker-fr")},
         {ibus("quillmarker-fr"), ibus("quillmarker-us")},
         "quillmarker-fr"},
        {"one used last since removed",
         {ibus("quillmarker-us"), ibus("quillmarker-fr")},
         {ibus("quillmarker-de"), ibus("quillmarker-us")},
         "quillmarker-us"},
        {"none used yet: the first", {ibus("quillmarker-fr"), ibus("quillmarker-us")}, {}, "quillmarker-fr"},
        {"another input method", {ibus("quillmarker-de"), ibus("anthy")}, {ibus("anthy")}, std::nullopt},
        {"a layout without engine",
         {xkb("fr+azerty"), ibus("quillmarker-us")},
         {xkb("fr+azerty")},
         std::nullopt},
        {"no sources", {}, {}, std::nullopt},
    };
    test::InputSourcesDesktop desktop(folder_.path());
    for (const Current& c : cases) {
        // The index passed is always 0, yet the first case expects quillmarker-fr at index 1: the
        // answer comes from the recently used list, not from the index.
        desktop.set(c.sources, c.mru, 0);
        EXPECT_EQ(desktop.sources().currentEngine(), c.engine) << c.what;
    }
}

// The engine asked for over one the shell set: the current source's, the
// one the shell's recently used sources put first, as they stand when the
// person chose last; never over a source of the list (another of ours, the
// settings not yet following, or another input method), and beside a layout
// not where the shell keeps a source per window.
TEST_F(GnomeInputSourcesKeepingTest, AnEngineOfTheShellIsReplacedByTheSourceThePersonChoseLast)
{
    // global is the engine the shell set; engine is the one to ask for in its place, or nullopt to
    // leave it as it is.
    struct InPlace {
        const char* what;
        Sources sources;
        Sources mru;
        std::string global;
        std::optional<std::string> engine;
        // Defaults to false, so only the cases that name true have the shell keep a source per
        // window.
        bool perWindow = false;
    };
    const Sources both{ibus("quillmarker-us"), ibus("quillmarker-fr")};
    const Sources mixed{ibus("quillmarker-fr"), xkb("fr+oss")};
    // Worked case: in "the shell's engine beside a layout, ours chosen last", mixed is
    // {quillmarker-fr, fr+oss} with quillmarker-fr first in the recently used list, so xkb:us::eng
    // is replaced by quillmarker-fr; swap that list and the layout was chosen last, so nothing is
    // asked for.
    const InPlace cases[] = {
        {"the shell's own engine", both, {ibus("quillmarker-fr")}, "xkb:us::eng", "quillmarker-fr"},
        {"no engine at all", both, {}, "", "quillmarker-us"},
        {"the current source's engine", both, {ibus("quillmarker-fr")}, "quillmarker-fr", std::nullopt},
        {"another of ours, the settings not yet following",
         both,
         {ibus("quillmarker-fr")},
         "quillmarker-us",
         std::nullopt},
        {"the shell's engine beside a layout, ours chosen last",
         mixed,
         {ibus("quillmarker-fr"), xkb("fr+oss")},
         "xkb:us::eng",
         "quillmarker-fr"},
        {"the shell's engine beside a layout, nothing chosen yet",
         mixed,
         {},
         "xkb:us::eng",
         "quillmarker-fr"},
        {"the layout the person chose last",
         mixed,
         {xkb("fr+oss"), ibus("quillmarker-fr")},
         "xkb:us::eng",
         std::nullopt},
        {"the layout listed first, nothing chosen yet",
         {xkb("fr+oss"), ibus("quillmarker-fr")},
         {},
         "xkb:us::eng",
         std::nullopt},
        {"beside a layout with a source per window",
         mixed,
         {ibus("quillmarker-fr")},
         "xkb:us::eng",
         std::nullopt,
         true},
        {"with a source per window, every source ours",
         both,
         {ibus("quillmarker-fr")},
         "xkb:us::eng",
         "quillmarker-fr",
         true},
        {"another input method", {ibus("quillmarker-de"), ibus("anthy")}, {}, "anthy", std::nullopt},
        {"no sources", {}, {}, "xkb:us::eng", std::nullopt},
    };
    test::InputSourcesDesktop desktop(folder_.path());
    for (const InPlace& c : cases) {
        desktop.set(c.sources, c.mru, 0);
        // Set on each pass, because the desktop keeps the previous case's per-window setting
        // otherwise.
        desktop.setPerWindow(c.perWindow);
        EXPECT_EQ(desktop.sources().engineInPlaceOf(c.global), c.engine) << c.what;
    }
}

// The shell makes current the first of the sources it used last that is
// still in the new list, a layout it knew before any engine new to it: where
// the person's current source has an engine, that engine goes in on its own
// first (twice where it is the only one: with one source the shell forgets
// its order), and the whole list once the desktop types with it.
TEST_F(GnomeInputSourcesKeepingTest, TheCurrentSourcesEngineGoesInFirstWhereTheShellWouldPickAnother)
{
    // first is the list the desktop holds when it is awaited for an engine during turnOn(); empty
    // means turnOn() writes the full list with no such step.
    struct FirstIn {
        const char* what;
        Sources sources;
        Sources mru;
        Sources first;
    };
    // Worked case: {us, fr} with fr used last would make the shell pick us, so quillmarker-fr goes
    // in first with quillmarker-us after it; where fr+oss has no engine, quillmarker-fr stands
    // alone and so is listed twice.
    const FirstIn cases[] = {
        {"the current layout listed first", {xkb("us"), xkb("fr")}, {}, {}},
        {"the current layout listed second",
         {xkb("us"), xkb("fr")},
         {xkb("fr"), xkb("us")},
         {ibus("quillmarker-fr"), ibus("quillmarker-us")}},
        {"beside a layout without engine",
         {xkb("fr"), xkb("fr+oss")},
         {},
         {ibus("quillmarker-fr"), ibus("quillmarker-fr")}},
        {"after a layout without engine",
         {xkb("fr+oss"), xkb("fr")},
         {xkb("fr")},
         {ibus("quillmarker-fr"), ibus("quillmarker-fr")}},
        {"the current layout without engine", {xkb("fr+oss"), xkb("fr")}, {}, {}},
    };
    test::InputSourcesDesktop desktop(folder_.path());
    std::vector<std::pair<std::string, Sources>> awaited;
    // The callback runs when turnOn() waits for the desktop to type with an engine, and records
    // that engine with the sources in place at that moment.
    desktop.restartAwaiting(
        [&](const std::string& engine) { awaited.emplace_back(engine, desktop.get("sources")); });
    for (const FirstIn& c : cases) {
        SCOPED_TRACE(c.what);
        awaited.clear();
        desktop.set(c.sources, c.mru, 0);
        ASSERT_NO_THROW(desktop.sources().turnOn());
        if (c.first.empty()) {
            EXPECT_TRUE(awaited.empty());
        } else {
            ASSERT_EQ(awaited.size(), 1u);
            EXPECT_EQ(awaited[0].first, c.first.front().id);
            EXPECT_EQ(awaited[0].second, c.first);
        }
        // Whatever step came first, turnOn() ends with exactly the list change() computes.
        EXPECT_EQ(desktop.get("sources"), desktop.sources().change().sources);
        ASSERT_NO_THROW(desktop.sources().turnOff());
        // The loop reuses one desktop, so each case relies on turnOff() restoring the list it set.
        EXPECT_EQ(desktop.get("sources"), c.sources);
    }
}

TEST_F(GnomeInputSourcesKeepingTest, TheKeptSourcesAreWhatDconfLoadsBack)
{
    test::InputSourcesDesktop desktop(folder_.path());
    desktop.set({xkb("us"), xkb("fr+bepo")}, {xkb("fr+bepo"), xkb("us")}, 1);
    ASSERT_NO_THROW(desktop.sources().turnOn());

    std::ifstream file(desktop.savedFile());
    std::stringstream text;
    text << file.rdbuf();
    // The kept file holds the person's original settings in a form dconf can load back: one "[/]"
    // section with the two lists as pairs and the index as a uint32.
    EXPECT_EQ(text.str(), "[/]\n"
                          "sources=[('xkb', 'us'), ('xkb', 'fr+bepo')]\n"
                          "mru-sources=[('xkb', 'fr+bepo'), ('xkb', 'us')]\n"
                          "current=uint32 1\n");
    // Only the owner may read or write the kept copy of their settings.
    EXPECT_EQ(std::filesystem::status(desktop.savedFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(GnomeInputSourcesKeepingTest, ChangesMadeWhileCapturingAreKeptOnTurningOff)
{
    test::InputSourcesDesktop desktop(folder_.path());
    desktop.set({xkb("us")}, {xkb("us")}, 0);
    ASSERT_NO_THROW(desktop.sources().turnOn());
    // The person adds a layout in the desktop's settings meanwhile.
    desktop.set({ibus("quillmarker-us"), xkb("it")}, {xkb("it"), ibus("quillmarker-us")}, 1);

    ASSERT_NO_THROW(desktop.sources().turnOff());
    // On turning off, the engine is turned back into its layout and the added layout stays, rather
    // than the copy kept at turnOn() being restored as it was.
    EXPECT_EQ(desktop.get("sources"), (Sources{xkb("us"), xkb("it")}));
    EXPECT_EQ(desktop.get("mru-sources"), (Sources{xkb("it"), xkb("us")}));
}

TEST_F(GnomeInputSourcesKeepingTest, NoEngineForAnyLayoutChangesNothing)
{
    test::InputSourcesDesktop desktop(folder_.path());
    const Sources theirs{xkb("jp"), ibus("anthy")};
    // Neither jp nor anthy has an engine of the program, so there is nothing to capture.
    desktop.set(theirs, theirs, 0);

    try {
        desktop.sources().turnOn();
        ADD_FAILURE() << "turned on without an engine for any layout";
    } catch (const GnomeInputSourcesError& error) {
        EXPECT_EQ(error.sourcesCode(), GnomeInputSourcesError::Code::noEngine);
        EXPECT_STREQ(error.what(), "there is no engine for any of your keyboard layouts");
    }
    // A failed turnOn() leaves the sources as they were and writes no kept file.
    EXPECT_EQ(desktop.get("sources"), theirs);
    EXPECT_FALSE(std::filesystem::exists(desktop.savedFile()));
}

// Their own sources are written down before anything changes: when they
// cannot be, nothing does, and the reason names the file.
TEST_F(GnomeInputSourcesKeepingTest, SourcesThatCannotBeKeptAreNotChanged)
{
    test::InputSourcesDesktop desktop(folder_.path());
    const Sources theirs{xkb("fr+azerty"), xkb("us")};
    desktop.set(theirs, theirs, 1);
    // A plain file where the kept file's folder should go makes the folder impossible to create,
    // so keeping their sources fails before any setting is written.
    std::ofstream(desktop.savedFile().parent_path()) << "a file where the folder goes";

    try {
        desktop.sources().turnOn();
        ADD_FAILURE() << "turned on without keeping their sources";
    } catch (const GnomeInputSourcesError& error) {
        EXPECT_EQ(error.sourcesCode(), GnomeInputSourcesError::Code::notKept);
        // The message names the path of the kept file, so the person can see where writing failed.
        EXPECT_NE(std::string(error.what()).find(desktop.savedFile().string()), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(desktop.get("sources"), theirs);
    EXPECT_EQ(desktop.get("mru-sources"), theirs);
    EXPECT_FALSE(desktop.sources().isOn());
}

// Their sources come back even when the copy kept of them cannot be removed
// (a folder with something in it where the file was stands for a folder the
// program may no longer write, which root would still write), and the failure
// says so rather than passing for a clean turn-off.
TEST_F(GnomeInputSourcesKeepingTest, ACopyThatCannotBeRemovedIsReportedWithTheSourcesBack)
{
    test::InputSourcesDesktop desktop(folder_.path());
    const Sources theirs{xkb("us"), xkb("fr")};
    desktop.set(theirs, theirs, 0);
    ASSERT_NO_THROW(desktop.sources().turnOn());
    std::filesystem::remove(desktop.savedFile());
    // A folder that is not empty cannot be removed as a file, so the later removal of the kept
    // copy fails while everything else in turnOff() can still be done.
    std::filesystem::create_directories(desktop.savedFile() / "kept");

    try {
        desktop.sources().turnOff();
        ADD_FAILURE() << "turned off as if the copy were gone";
    } catch (const GnomeInputSourcesError& error) {
        // notForgotten reports that the copy is still there even though the sources came back and
        // capture is off.
        EXPECT_EQ(error.sourcesCode(), GnomeInputSourcesError::Code::notForgotten);
        EXPECT_NE(std::string(error.what()).find(desktop.savedFile().string()), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(desktop.get("sources"), theirs);
    EXPECT_EQ(desktop.get("mru-sources"), theirs);
    EXPECT_FALSE(desktop.sources().isOn());
}

TEST_F(GnomeInputSourcesKeepingTest, EnginesSetByHandAreKeptAsTheLayoutsTheyStandFor)
{
    test::InputSourcesDesktop desktop(folder_.path());
    // The person already lists an engine of the program by hand, ahead of a plain layout.
    desktop.set({ibus("quillmarker-fr"), xkb("us")}, {}, 0);
    ASSERT_NO_THROW(desktop.sources().turnOn());
    EXPECT_EQ(desktop.get("sources"), (Sources{ibus("quillmarker-fr"), ibus("quillmarker-us")}));

    ASSERT_NO_THROW(desktop.sources().turnOff());
    // The kept copy records the hand-set engine as the fr layout it stands for, so turning off
    // gives back layouts only.
    EXPECT_EQ(desktop.get("sources"), (Sources{xkb("fr"), xkb("us")}));
}

}  // namespace
}  // namespace qm
