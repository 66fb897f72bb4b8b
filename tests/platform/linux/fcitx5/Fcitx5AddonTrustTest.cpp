// What the Accessibility step tells a person on KDE Plasma and wlroots
// desktops until fcitx5 runs with the program's module.

#include <string>

#include <gtest/gtest.h>

#include "platform/linux/fcitx5/Fcitx5AddonTrust.h"

namespace qm {
namespace {

using Desktop = Fcitx5AddonTrust::Desktop;

TEST(Fcitx5AddonTrustTest, TellsExactlyWhatIsLeftToDo)
{
    struct Case {
        const char* what;
        Desktop desktop;
        bool running;
        bool installed;
        std::vector<std::string> says;
        std::vector<std::string> saysNot;
        bool otherVersion = false;
    };
    const Case cases[] = {
        {"KDE without fcitx5",
         Desktop::kdePlasma,
         false,
         true,
         {"System Settings › Virtual Keyboard", "Fcitx 5"},
         {"sway", "Install the module"}},
        {"sway without fcitx5", Desktop::wlroots, false, true, {"exec fcitx5 -d"}, {"System Settings"}},
        {"the module not installed",
         Desktop::wlroots,
         true,
         false,
         {"scripts/setup", "~/.local/share/fcitx5/addon/", "FCITX_ADDON_DIRS", "fcitx5 -r -d"},
         {"exec fcitx5"}},
        {"fcitx5 started before the module was installed",
         Desktop::kdePlasma,
         true,
         true,
         {"has not loaded the module", "fcitx5 -r -d"},
         {"Install the module", "System Settings"}},
        {"the module of an older install",
         Desktop::wlroots,
         true,
         true,
         {"another version", "scripts/setup", "fcitx5 -r -d"},
         {"has not loaded the module", "exec fcitx5"},
         true},
    };
    for (const Case& test : cases) {
        const std::string steps =
            Fcitx5AddonTrust::setUpSteps(test.desktop, test.running, test.installed, test.otherVersion);
        for (const std::string& part : test.says) {
            EXPECT_NE(steps.find(part), std::string::npos) << test.what << ": " << part << "\n" << steps;
        }
        for (const std::string& part : test.saysNot) {
            EXPECT_EQ(steps.find(part), std::string::npos) << test.what << ": " << part << "\n" << steps;
        }
    }
}

TEST(Fcitx5AddonTrustTest, TrustedExactlyWhileTheModuleIsConnected)
{
    bool connected = false;
    bool otherVersion = false;
    Fcitx5AddonTrust trust(
        Desktop::wlroots, [&] { return connected; }, [&] { return otherVersion; });
    EXPECT_FALSE(trust.isProcessTrusted());
    EXPECT_FALSE(trust.isProcessTrustedWithOptions(true));
    EXPECT_FALSE(trust.missingSteps().empty());
    otherVersion = true;
    EXPECT_FALSE(trust.isProcessTrusted());
    EXPECT_NE(trust.missingSteps().find("another version"), std::string::npos) << trust.missingSteps();
    otherVersion = false;
    connected = true;
    EXPECT_TRUE(trust.isProcessTrusted());
    EXPECT_TRUE(trust.missingSteps().empty());
}

}  // namespace
}  // namespace qm
