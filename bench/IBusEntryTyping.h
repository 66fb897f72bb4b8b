#pragma once

// What the GNOME Wayland benchmark's rows share: a fresh GTK entry with an
// input source chosen, keys pressed through the compositor until the entry
// shows them, the trigger typed, one IBus round trip, and a row printed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ibus.h>

#include "SampleStats.h"
#include "platform/linux/ibus/IBusTestDesktop.h"
#include "support/GtkImEntryApp.h"

namespace qm::bench {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

inline double millisecondsBetween(Steady::time_point from, Steady::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline void printStats(const std::string& label, const bench::SampleStats& stats, const char* unit)
{
    std::printf("%-62s n=%-5zu p50 %8.1f %s  p99 %8.1f %s  max %8.1f %s\n", label.c_str(), stats.count,
                stats.median, unit, stats.p99, unit, stats.max, unit);
}

struct InputSource {
    std::string name;
    bool ours;
};

// A fresh entry with `source` the input source (switched while no field has
// the focus) and a first key typed into it: the engine has the field then,
// and the stock engine's process, started on demand, runs.
inline std::unique_ptr<test::GtkImEntryApp> freshEntry(test::IBusTestDesktop& desktop,
                                                       const InputSource& source)
{
    desktop.shell().setInputSources({source.name});
    auto entry = std::make_unique<test::GtkImEntryApp>();
    desktop.shell().tapKeysym('q');
    entry->waitForText("q");
    return entry;
}

// The entry's text once it has `length` bytes, or its last after 10 s without.
inline std::string textOfLength(test::GtkImEntryApp& entry, std::size_t length)
{
    std::string text = entry.text();
    for (const auto deadline = Steady::now() + 10s; text.size() < length && Steady::now() < deadline;) {
        text = entry.text(100ms);
    }
    return text;
}

// Types " //note" into the entry, each key held until the entry shows it.
inline bool typeTrigger(test::IBusTestDesktop& desktop, test::GtkImEntryApp& entry, std::string& expected)
{
    for (const char32_t c : std::u32string(U" //note")) {
        desktop.shell().pressKeysym(c, true);
        expected += static_cast<char>(c);
        const bool shown = entry.waitForText(expected) == expected;
        desktop.shell().pressKeysym(c, false);
        if (!shown) {
            return false;
        }
    }
    return true;
}

// One IBus round trip from a connection of this process: a call the daemon answers itself.
inline double roundTrip(IBusBus* bus)
{
    const auto asked = Steady::now();
    IBusEngineDesc* engine = ibus_bus_get_global_engine(bus);
    const double ms = millisecondsBetween(asked, Steady::now());
    if (engine != nullptr) {
        g_object_unref(engine);
    }
    return ms;
}

inline const std::vector<InputSource> inputSources = {{"quillmarker-us", true}, {"xkb:us::eng", false}};

// Presses `c` (left down) and waits until the entry shows `expected` with
// it: the milliseconds from the press sent to the entry showing it.
inline double pressUntilShown(test::IBusTestDesktop& desktop, test::GtkImEntryApp& entry, char c,
                              std::string& expected)
{
    const auto sent = Steady::now();
    desktop.shell().pressKeysym(static_cast<std::uint32_t>(c), true);
    expected += c;
    if (entry.waitForText(expected) != expected) {
        std::fprintf(stderr, "the entry never showed %c\n", c);
        std::exit(1);
    }
    return millisecondsBetween(sent, Steady::now());
}

// A fresh entry of our first source, then `count` times " //note" typed
// into it and `space` called with the text it must show once the trigger is
// out.
inline void forEachTrigger(test::IBusTestDesktop& desktop, int count,
                           const std::function<void(test::GtkImEntryApp&, const std::string&)>& space)
{
    const auto entry = freshEntry(desktop, inputSources[0]);
    std::string expected = "q";
    for (int i = 0; i < count; ++i) {
        if (!typeTrigger(desktop, *entry, expected)) {
            std::fprintf(stderr, "the entry never showed the trigger: %s\n", entry->text().c_str());
            std::exit(1);
        }
        expected.resize(expected.size() - 6);
        space(*entry, expected);
    }
}

}  // namespace qm::bench
