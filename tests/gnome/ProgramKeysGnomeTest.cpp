// The program's own keys against the bindings of a GNOME desktop (a headless
// GNOME Shell of the test's own): the keys the shell, mutter, the settings
// daemon and IBus take for themselves never reach a field's input method, so
// a default that is one of them is a key the person can never use.

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/ShortcutKeys.h"
#include "support/HeadlessGnomeShell.h"
#include "support/ShellCommand.h"
#include "support/TempDir.h"

namespace qm {
namespace {

// A key with its modifiers, in GNOME's words: ("space", {"Alt", "Super"}).
using Accelerator = std::pair<std::string, std::set<std::string>>;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "<Shift><Super>space", as GTK reads accelerators ("<Primary>" and
// "<Ctrl>" are Control, "<Mod4>" Super, "<Mod1>" Alt).
Accelerator parsed(const std::string& accelerator)
{
    Accelerator parsed;
    std::size_t at = 0;
    while (at < accelerator.size() && accelerator[at] == '<') {
        const std::size_t end = accelerator.find('>', at);
        std::string name = lower(accelerator.substr(at + 1, end - at - 1));
        name = name == "primary" || name == "ctrl" || name == "control" ? "Control"
               : name == "mod4" || name == "super"                      ? "Super"
               : name == "mod1" || name == "alt"                        ? "Alt"
               : name == "shift"                                        ? "Shift"
                                                                        : name;
        parsed.second.insert(name);
        at = end + 1;
    }
    parsed.first = lower(accelerator.substr(at));
    return parsed;
}

// Every accelerator the schema's keys hold, as `gsettings` of this desktop reads them.
std::set<Accelerator> bindingsOf(const std::string& schema)
{
    std::set<Accelerator> bindings;
    std::istringstream listing(test::command("gsettings list-recursively " + schema));
    std::string line;
    while (std::getline(listing, line)) {
        for (std::size_t open = line.find('\''); open != std::string::npos;) {
            const std::size_t close = line.find('\'', open + 1);
            if (close == std::string::npos) {
                break;
            }
            if (close > open + 1) {
                bindings.insert(parsed(line.substr(open + 1, close - open - 1)));
            }
            open = line.find('\'', close + 1);
        }
    }
    return bindings;
}

Accelerator accelerator(const ShortcutKeys::Shortcut& shortcut)
{
    Accelerator named;
    named.first = shortcut.keyCode == KeyCode::space   ? "space"
                  : shortcut.keyCode == KeyCode::zero  ? "0"
                  : shortcut.keyCode == KeyCode::one   ? "1"
                  : shortcut.keyCode == KeyCode::two   ? "2"
                  : shortcut.keyCode == KeyCode::three ? "3"
                  : shortcut.keyCode == KeyCode::four  ? "4"
                  : shortcut.keyCode == KeyCode::five  ? "5"
                                                       : "6";
    // The keyboards read Super as Control, Alt as Option and Ctrl as Command.
    const EventFlags flags = shortcut.modifiers;
    if (flags & KeyEventFlags::control) {
        named.second.insert("Super");
    }
    if (flags & KeyEventFlags::alternate) {
        named.second.insert("Alt");
    }
    if (flags & KeyEventFlags::shift) {
        named.second.insert("Shift");
    }
    if (flags & KeyEventFlags::command) {
        named.second.insert("Control");
    }
    return named;
}

TEST(ProgramKeysGnomeTest, NoDefaultKeyIsOneTheDesktopTakes)
{
    if (!test::HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "gnome-shell is not installed (scripts/setup installs it)";
    }
    test::TempDir components;
    test::HeadlessGnomeShell shell(components.path());

    std::set<Accelerator> bound;
    for (const char* schema :
         {"org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings", "org.gnome.mutter.keybindings",
          "org.gnome.mutter.wayland.keybindings", "org.gnome.settings-daemon.plugins.media-keys",
          "org.freedesktop.ibus.general.hotkey", "org.freedesktop.ibus.panel.emoji"}) {
        bound.merge(bindingsOf(schema));
    }
    // The bindings were read: the input source switch is among them.
    ASSERT_TRUE(bound.contains(parsed("<Super>space"))) << bound.size() << " bindings";
    ASSERT_TRUE(bound.contains(parsed("<Super>1")));

    const std::pair<const char*, ShortcutKeys::Shortcut> keys[] = {
        {"summon", ShortcutKeys::summon},
        {"AI prompt", ShortcutKeys::aiPrompt},
        {"mute", ShortcutKeys::mute},
    };
    for (const auto& [role, shortcut] : keys) {
        EXPECT_FALSE(bound.contains(accelerator(shortcut))) << role;
    }
    for (const std::uint16_t digit :
         {KeyCode::one, KeyCode::two, KeyCode::three, KeyCode::four, KeyCode::five, KeyCode::six}) {
        EXPECT_FALSE(bound.contains(accelerator({digit, ShortcutKeys::defaultPickModifiers})))
            << "pick " << accelerator({digit, 0}).first;
    }
}

}  // namespace
}  // namespace qm
