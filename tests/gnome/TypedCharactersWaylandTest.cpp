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

#include "platform/linux/ibus/IBusKeyboardSuite.h"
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
// after `hold` (the compositor presses and releases Shift or AltGr with it
// where the layout needs them).
struct Stroke {
    std::uint32_t keysym;
    std::chrono::milliseconds hold{0};
};

std::vector<Stroke> strokes(std::u32string_view text, int times)
{
    std::vector<Stroke> keys;
    for (int round = 0; round < times; ++round) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            keys.push_back({xkb_utf32_to_keysym(text[i]), std::chrono::milliseconds((round + i) % 3)});
        }
    }
    return keys;
}

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int round = 0; round < times; ++round) {
        all += text;
    }
    return all;
}

struct Typing {
    const char* name;
    std::vector<Stroke> keys;
    // Shift held down by the person around all the keys.
    bool shiftHeld = false;
    std::string expected;
    // Each key let go only once the next is down (holds ignored).
    bool rolled = false;
};

void PrintTo(const Typing& typing, std::ostream* out)
{
    *out << typing.name;
}

class TypedCharactersWaylandTest : public test::IBusKeyboardSuite<testing::TestWithParam<Typing>> {};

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
        const Stroke* down = nullptr;
        for (const Stroke& key : typing.keys) {
            shell.pressKeysym(key.keysym, true);
            if (typing.rolled) {
                if (down != nullptr) {
                    shell.pressKeysym(down->keysym, false);
                }
                down = &key;
                continue;
            }
            std::this_thread::sleep_for(key.hold);
            shell.pressKeysym(key.keysym, false);
        }
        if (down != nullptr) {
            shell.pressKeysym(down->keysym, false);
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
                           false, repeated("aB/c:D?e1Fg.H", 8), false},
                    Typing{"capitals back to back under one Shift", strokes(U"qwertyuiop", 3), true,
                           "QWERTYUIOPQWERTYUIOPQWERTYUIOP", false},
                    Typing{"letters rolled, each let go after the next is down", strokes(U"qwertyuiop", 3),
                           true, "QWERTYUIOPQWERTYUIOPQWERTYUIOP", true},
                    Typing{"AltGr signs between plain keys", strokes(U"a@b#c{d}", 4), false,
                           repeated("a@b#c{d}", 4), false},
                    // Keys the client queues, and text right behind them.
                    Typing{"BackSpace and Return between letters",
                           {{XKB_KEY_a},
                            {XKB_KEY_b},
                            {XKB_KEY_BackSpace},
                            {XKB_KEY_c},
                            {XKB_KEY_d},
                            {XKB_KEY_BackSpace},
                            {XKB_KEY_BackSpace},
                            {XKB_KEY_e},
                            {XKB_KEY_Return},
                            {XKB_KEY_f}},
                           false,
                           "aef",
                           false},
                    // A dead key opens a sequence the client composes: the keys after
                    // it must reach the client as keys too, or the accent lands on a
                    // later key.
                    Typing{"a dead key before a letter",
                           {{XKB_KEY_dead_circumflex}, {XKB_KEY_e}, {XKB_KEY_x}},
                           false,
                           "êx",
                           false}),
    [](const testing::TestParamInfo<Typing>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace qm
