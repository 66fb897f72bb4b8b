// Keys typed fast into a GTK 3 entry through the input method keyboard, in a
// headless GNOME Shell on Wayland with a French layout (capitals, digits,
// "/", "." and "?" are shifted there), while busy threads load the machine:
// the field reads exactly what was typed. A key the engine lets pass is read
// again by the client with the modifiers of the moment it arrives, and by
// then a quick hand has let Shift go.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/ibus/IBusKeyboard.h"
#include "platform/linux/ibus/IBusTestDesktop.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessGnomeShell;

// Threads that keep every core they get busy while they live.
class BusyThreads {
public:
    explicit BusyThreads(int count)
    {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    spin = spin + 1;
                }
            });
        }
    }
    ~BusyThreads()
    {
        stop_ = true;
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// One key as the compositor's keyboard sends it: pressed, then released
// after `hold`, or once the field shows `shown` (the compositor presses and
// releases Shift or AltGr with it where the layout needs them).
struct Stroke {
    std::uint32_t keysym;
    std::chrono::milliseconds hold{0};
    std::string shown;
};

std::vector<Stroke> strokes(std::u32string_view text, int times)
{
    std::vector<Stroke> keys;
    for (int round = 0; round < times; ++round) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            keys.push_back({xkb_utf32_to_keysym(text[i]), std::chrono::milliseconds((round + i) % 3), {}});
        }
    }
    return keys;
}

struct Typing {
    const char* name;
    std::vector<Stroke> keys;
    // Shift held down by the person around all the keys.
    bool shiftHeld = false;
    std::string expected;
};

void PrintTo(const Typing& typing, std::ostream* out)
{
    *out << typing.name;
}

class TypedCharactersWaylandTest : public testing::TestWithParam<Typing> {
protected:
    static void SetUpTestSuite()
    {
        if (!HeadlessGnomeShell::installed()) {
            return;
        }
        desktop_ = std::make_unique<test::IBusTestDesktop>();
        keyboard_ = std::make_unique<IBusKeyboard>();
        ASSERT_TRUE(keyboard_->engine().waitUntilRegistered(30s)) << "the engine did not get its bus name";
        desktop_->useOurLayout();
    }

    static void TearDownTestSuite()
    {
        keyboard_.reset();
        desktop_.reset();
    }

    void SetUp() override
    {
        if (!HeadlessGnomeShell::installed()) {
            GTEST_SKIP() << "gnome-shell is not installed (scripts/setup installs it)";
        }
        ASSERT_TRUE(desktop_ && keyboard_);
    }

    static inline std::unique_ptr<test::IBusTestDesktop> desktop_;
    static inline std::unique_ptr<IBusKeyboard> keyboard_;
};

TEST_P(TypedCharactersWaylandTest, TheFieldReadsWhatWasTyped)
{
    const Typing& typing = GetParam();
    GtkImEntryApp entry;
    desktop_->waitForTheEngine(keyboard_->engine());
    HeadlessGnomeShell& shell = desktop_->shell();
    {
        BusyThreads busy(2);
        if (typing.shiftHeld) {
            shell.pressKeysym(XKB_KEY_Shift_L, true);
        }
        for (const Stroke& key : typing.keys) {
            shell.pressKeysym(key.keysym, true);
            if (key.shown.empty()) {
                std::this_thread::sleep_for(key.hold);
            } else {
                EXPECT_EQ(entry.waitForText(key.shown), key.shown) << typing.name;
            }
            shell.pressKeysym(key.keysym, false);
        }
        if (typing.shiftHeld) {
            shell.pressKeysym(XKB_KEY_Shift_L, false);
        }
    }
    EXPECT_EQ(entry.waitForText(typing.expected), typing.expected) << typing.name;
}

INSTANTIATE_TEST_SUITE_P(
    FastHands, TypedCharactersWaylandTest,
    testing::Values(Typing{"shifted and plain keys, each let go within 2 ms", strokes(U"aB/c:D?e1Fg.H", 8),
                           false,
                           [] {
                               std::string text;
                               for (int i = 0; i < 8; ++i) {
                                   text += "aB/c:D?e1Fg.H";
                               }
                               return text;
                           }()},
                    Typing{"capitals back to back under one Shift", strokes(U"qwertyuiop", 3), true,
                           "QWERTYUIOPQWERTYUIOPQWERTYUIOP"},
                    Typing{"AltGr signs between plain keys", strokes(U"a@b#c{d}", 4), false,
                           "a@b#c{d}a@b#c{d}a@b#c{d}a@b#c{d}"},
                    // A dead key opens a sequence the client composes: the shifted
                    // letter after it must reach the client as a key too, or the accent
                    // lands on a later key. Read with the modifiers of the moment it
                    // arrives, that key is held until it shows.
                    Typing{"a dead key before a shifted letter",
                           {{XKB_KEY_dead_circumflex, {}, {}}, {XKB_KEY_E, {}, "Ê"}, {XKB_KEY_x, {}, {}}},
                           false,
                           "Êx"}),
    [](const testing::TestParamInfo<Typing>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace qm
