// The Linux platform in a GNOME Wayland session (a headless GNOME Shell with
// its XWayland), while a Wayland application has the focus and the program
// has no window: what the program copies is pasted there, and the input
// sources it took are the person's again when it ends.
//
// An executable of its own: GLib keeps one session bus connection for the
// whole process, and the desktop's settings (dconf) write through it, so the
// headless shell's bus must be the first this process talks to.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include "app/linux/LinuxPlatform.h"
#include "platform/sim/runtime/SimClock.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/QtTestApplication.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace qm {
namespace {

using test::GtkImEntryApp;
using test::HeadlessGnomeShell;
using Sources = std::vector<GnomeInputSources::Source>;

// The sources as the desktop's own settings (dconf, on the shell's session bus) have them.
Sources desktopSources()
{
    GSettings* settings = g_settings_new(GnomeInputSources::schema);
    GVariant* value = g_settings_get_value(settings, "sources");
    Sources sources;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const gchar* type = nullptr;
    const gchar* id = nullptr;
    while (g_variant_iter_next(&iter, "(&s&s)", &type, &id)) {
        sources.push_back({type, id});
    }
    g_variant_unref(value);
    g_object_unref(settings);
    return sources;
}

void setDesktopSources(const char* text)
{
    GSettings* settings = g_settings_new(GnomeInputSources::schema);
    GVariant* value = g_variant_parse(G_VARIANT_TYPE("a(ss)"), text, nullptr, nullptr, nullptr);
    g_settings_set_value(settings, "sources", value);
    g_settings_sync();
    g_object_unref(settings);
}

TEST(LinuxPlatformWaylandTest, CopiesReachTheFocusedApplicationAndTheSourcesComeBackAtTheEnd)
{
    if (!HeadlessGnomeShell::installed() || access("/usr/bin/Xwayland", X_OK) != 0 ||
        !GnomeInputSources::available()) {
        GTEST_SKIP() << "needs gnome-shell, xwayland and GNOME's settings schemas";
    }
    QApplication& application = test::qtApplication();
    (void)application;
    // The daemon reads the keyboard's component from the shell's component folder.
    test::TempDir components;
    {
        std::ifstream in(QM_IBUS_COMPONENT);
        std::stringstream xml;
        xml << in.rdbuf();
        std::ofstream(components / "quillmarker.xml") << xml.str();
    }
    HeadlessGnomeShell shell(components.path(), {.xwayland = true});
    test::ScopedEnvironment session{"XDG_SESSION_TYPE", "wayland"};
    setDesktopSources("[('xkb', 'us'), ('xkb', 'de')]");
    GtkImEntryApp entry;

    test::TempDir data;
    SimClock clock;
    auto platform = std::make_unique<LinuxPlatform>(clock, "", data / "notification-schedule.json",
                                                    VdirEventStoreBackend::AccessPrompt{},
                                                    LinuxPlatform::Desktop::sessionWhereAvailable);
    ASSERT_NE(platform->xwaylandClipboard, nullptr);
    Pasteboard& clipboard = platform->sessionPasteboard();
    EXPECT_EQ(&clipboard, platform->xwaylandClipboard.get());
    clipboard.clearContents();
    clipboard.declareTypes({std::string(Pasteboard::typeString)});
    ASSERT_TRUE(clipboard.setString("4", Pasteboard::typeString));
    // The compositor hands the X selection on to Wayland clients when it
    // notices the new owner: a paste before then finds nothing, and a person
    // would paste again.
    std::string pasted;
    for (int attempt = 0; attempt < 5 && pasted != "4"; ++attempt) {
        shell.pressKeysym(XKB_KEY_Control_L, true);
        shell.tapKeysym(XKB_KEY_v);
        shell.pressKeysym(XKB_KEY_Control_L, false);
        pasted = entry.waitForText("4", std::chrono::seconds(3));
    }
    EXPECT_EQ(pasted, "4");

    ASSERT_NE(platform->inputSourcesTrust, nullptr);
    std::string whyNot;
    ASSERT_TRUE(platform->inputSourcesTrust->grant(&whyNot)) << whyNot;
    EXPECT_EQ(desktopSources(), (Sources{{"ibus", "quillmarker-us"}, {"ibus", "quillmarker-de"}}));
    EXPECT_TRUE(platform->inputSourcesTrust->isProcessTrusted());

    platform.reset();
    EXPECT_EQ(desktopSources(), (Sources{{"xkb", "us"}, {"xkb", "de"}}));
}

}  // namespace
}  // namespace qm
