#include "platform/linux/ibus/GnomeInputSources.h"

#include <fstream>
#include <sstream>

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace qm {

void PrintTo(const GnomeInputSources::Source& source, std::ostream* out)
{
    *out << "('" << source.type << "', '" << source.id << "')";
}

namespace {

using Source = GnomeInputSources::Source;
using Sources = std::vector<Source>;

Source xkb(const char* id)
{
    return {"xkb", id};
}
Source ibus(const char* id)
{
    return {"ibus", id};
}

// The desktop's setting in a key file of the test's own, read through the
// installed schema; a new backend on the same file is the setting after a restart.
class InputSourcesDesktop {
public:
    explicit InputSourcesDesktop(const std::filesystem::path& folder)
        : keyFile_(folder / "dconf.ini"), savedFile_(folder / "data" / "input-sources.ini")
    {
        restart();
    }
    ~InputSourcesDesktop()
    {
        sources_.reset();
        g_object_unref(backend_);
    }

    // A new process: the settings read again from their file, nothing kept in memory.
    void restart()
    {
        sources_.reset();
        if (backend_ != nullptr) {
            g_object_unref(backend_);
        }
        backend_ = g_keyfile_settings_backend_new(keyFile_.c_str(), "/", nullptr);
        sources_ = std::make_unique<GnomeInputSources>(GnomeInputSources::Configuration{
            .savedFile = savedFile_,
            .engines = GnomeInputSources::enginesOf(QM_IBUS_COMPONENT),
            .backend = backend_,
        });
    }

    void set(const Sources& sources, const Sources& mru, guint32 current)
    {
        GSettings* settings = g_settings_new_with_backend(GnomeInputSources::schema, backend_);
        g_settings_set_value(settings, "sources", variant(sources));
        g_settings_set_value(settings, "mru-sources", variant(mru));
        g_settings_set_uint(settings, "current", current);
        g_settings_sync();
        g_object_unref(settings);
    }
    Sources get(const char* key) const
    {
        GSettings* settings = g_settings_new_with_backend(GnomeInputSources::schema, backend_);
        GVariant* value = g_settings_get_value(settings, key);
        Sources result;
        GVariantIter iter;
        g_variant_iter_init(&iter, value);
        const gchar* type = nullptr;
        const gchar* id = nullptr;
        while (g_variant_iter_next(&iter, "(&s&s)", &type, &id)) {
            result.push_back({type, id});
        }
        g_variant_unref(value);
        g_object_unref(settings);
        return result;
    }
    guint32 current() const
    {
        GSettings* settings = g_settings_new_with_backend(GnomeInputSources::schema, backend_);
        const guint32 value = g_settings_get_uint(settings, "current");
        g_object_unref(settings);
        return value;
    }

    GnomeInputSources& sources() { return *sources_; }
    const std::filesystem::path& savedFile() const { return savedFile_; }

private:
    static GVariant* variant(const Sources& sources)
    {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
        for (const Source& source : sources) {
            g_variant_builder_add(&builder, "(ss)", source.type.c_str(), source.id.c_str());
        }
        return g_variant_builder_end(&builder);
    }

    std::filesystem::path keyFile_;
    std::filesystem::path savedFile_;
    GSettingsBackend* backend_ = nullptr;
    std::unique_ptr<GnomeInputSources> sources_;
};

struct Case {
    const char* name;
    Sources theirs;
    Sources theirMru;
    guint32 current;
    Sources ours;
    Sources ourMru;
    std::vector<std::string> withoutEngine;
    std::vector<std::string> otherMethods;
};

class GnomeInputSourcesTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (!GnomeInputSources::available()) {
            GTEST_SKIP() << "GNOME's settings schemas are not installed";
        }
    }
    test::TempDir folder_;
};

TEST_P(GnomeInputSourcesTest, CaptureTakesEachLayoutsPlaceAndGivesTheirSourcesBack)
{
    const Case& c = GetParam();
    InputSourcesDesktop desktop(folder_.path());
    desktop.set(c.theirs, c.theirMru, c.current);

    const GnomeInputSources::Change change = desktop.sources().change();
    EXPECT_EQ(change.sources, c.ours);
    EXPECT_EQ(change.layoutsWithoutEngine, c.withoutEngine);
    EXPECT_EQ(change.otherInputMethods, c.otherMethods);
    EXPECT_FALSE(desktop.sources().isOn());

    std::string whyNot;
    ASSERT_TRUE(desktop.sources().turnOn(&whyNot)) << whyNot;
    EXPECT_EQ(desktop.get("sources"), c.ours);
    EXPECT_EQ(desktop.get("mru-sources"), c.ourMru) << "the current source stays the same layout";
    EXPECT_EQ(desktop.current(), c.current);
    EXPECT_TRUE(desktop.sources().isOn());

    ASSERT_TRUE(desktop.sources().turnOff(&whyNot)) << whyNot;
    EXPECT_EQ(desktop.get("sources"), c.theirs);
    EXPECT_EQ(desktop.get("mru-sources"), c.theirMru);
    EXPECT_EQ(desktop.current(), c.current);
    EXPECT_FALSE(desktop.sources().isOn());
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
                             return std::string(info.param.name);
                         });

class GnomeInputSourcesKeepingTest : public GnomeInputSourcesTest {};

TEST_F(GnomeInputSourcesKeepingTest, TheirSourcesOutliveARestartAndASecondTurnOn)
{
    InputSourcesDesktop desktop(folder_.path());
    const Sources theirs{xkb("gb"), xkb("de+nodeadkeys"), ibus("anthy")};
    desktop.set(theirs, theirs, 0);
    ASSERT_TRUE(desktop.sources().turnOn());
    const Sources ours{ibus("quillmarker-gb"), ibus("quillmarker-de-nodeadkeys"), ibus("anthy")};
    ASSERT_EQ(desktop.get("sources"), ours);

    // The program went away with the engines in place and starts again: it
    // turns capture on again, and once more.
    desktop.restart();
    EXPECT_TRUE(desktop.sources().isOn());
    EXPECT_EQ(desktop.sources().change().sources, ours);
    ASSERT_TRUE(desktop.sources().turnOn());
    ASSERT_TRUE(desktop.sources().turnOn());
    EXPECT_EQ(desktop.get("sources"), ours);

    desktop.restart();
    ASSERT_TRUE(desktop.sources().turnOff());
    EXPECT_EQ(desktop.get("sources"), theirs);
    EXPECT_EQ(desktop.get("mru-sources"), theirs);
}

TEST_F(GnomeInputSourcesKeepingTest, TheKeptSourcesAreWhatDconfLoadsBack)
{
    InputSourcesDesktop desktop(folder_.path());
    desktop.set({xkb("us"), xkb("fr+bepo")}, {xkb("fr+bepo"), xkb("us")}, 1);
    ASSERT_TRUE(desktop.sources().turnOn());

    std::ifstream file(desktop.savedFile());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "[/]\n"
                          "sources=[('xkb', 'us'), ('xkb', 'fr+bepo')]\n"
                          "mru-sources=[('xkb', 'fr+bepo'), ('xkb', 'us')]\n"
                          "current=uint32 1\n");
    EXPECT_EQ(std::filesystem::status(desktop.savedFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(GnomeInputSourcesKeepingTest, ChangesMadeWhileCapturingAreKeptOnTurningOff)
{
    InputSourcesDesktop desktop(folder_.path());
    desktop.set({xkb("us")}, {xkb("us")}, 0);
    ASSERT_TRUE(desktop.sources().turnOn());
    // The person adds a layout in the desktop's settings meanwhile.
    desktop.set({ibus("quillmarker-us"), xkb("it")}, {xkb("it"), ibus("quillmarker-us")}, 1);

    ASSERT_TRUE(desktop.sources().turnOff());
    EXPECT_EQ(desktop.get("sources"), (Sources{xkb("us"), xkb("it")}));
    EXPECT_EQ(desktop.get("mru-sources"), (Sources{xkb("it"), xkb("us")}));
}

TEST_F(GnomeInputSourcesKeepingTest, NoEngineForAnyLayoutChangesNothing)
{
    InputSourcesDesktop desktop(folder_.path());
    const Sources theirs{xkb("jp"), ibus("anthy")};
    desktop.set(theirs, theirs, 0);

    std::string whyNot;
    EXPECT_FALSE(desktop.sources().turnOn(&whyNot));
    EXPECT_EQ(whyNot, "there is no engine for any of your keyboard layouts");
    EXPECT_EQ(desktop.get("sources"), theirs);
    EXPECT_FALSE(std::filesystem::exists(desktop.savedFile()));
}

TEST_F(GnomeInputSourcesKeepingTest, EnginesSetByHandAreKeptAsTheLayoutsTheyStandFor)
{
    InputSourcesDesktop desktop(folder_.path());
    desktop.set({ibus("quillmarker-fr"), xkb("us")}, {}, 0);
    ASSERT_TRUE(desktop.sources().turnOn());
    EXPECT_EQ(desktop.get("sources"), (Sources{ibus("quillmarker-fr"), ibus("quillmarker-us")}));

    ASSERT_TRUE(desktop.sources().turnOff());
    EXPECT_EQ(desktop.get("sources"), (Sources{xkb("fr"), xkb("us")}));
}

}  // namespace
}  // namespace qm
