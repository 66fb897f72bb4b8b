#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include <ibus.h>

// What the tests' own IBus clients (fields that script what they tell the
// engine) share: running their private main context until a state, and
// typing a key as the desktop would send it.
namespace qm::test {

// Runs `context` until `reached` holds, for at most ten seconds.
inline bool iterateUntil(GMainContext* context, const std::function<bool()>& reached)
{
    using Clock = std::chrono::steady_clock;
    for (const auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
        while (g_main_context_iteration(context, FALSE)) {
        }
        if (reached()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Presses and releases `c` through `input` with its evdev code on the test
// desktop's French layout, where the slash is shifted. Nothing when the
// table has no key for it; else whether the engine took the press.
inline std::optional<bool> typeOnFrenchLayout(IBusInputContext* input, char32_t c)
{
    struct Key {
        char32_t c;
        guint keycode;
        guint state;
    };
    constexpr Key keys[] = {{U'/', 52, IBUS_SHIFT_MASK},
                            {U'n', 49, 0},
                            {U'o', 24, 0},
                            {U't', 20, 0},
                            {U'e', 18, 0},
                            {U'k', 37, 0},
                            {U' ', 57, 0}};
    const Key* key = std::find_if(std::begin(keys), std::end(keys), [c](const Key& k) { return k.c == c; });
    if (key == std::end(keys)) {
        return std::nullopt;
    }
    const guint keyval = ibus_unicode_to_keyval(c);
    const bool taken = ibus_input_context_process_key_event(input, keyval, key->keycode, key->state) != FALSE;
    ibus_input_context_process_key_event(input, keyval, key->keycode, key->state | IBUS_RELEASE_MASK);
    return taken;
}

}  // namespace qm::test
