/*
 * Times a Space that ends the typed trigger, from its press sent to the entry showing the text
 * without the trigger, in two setups. measureProgramSpace drives the separate program: before each
 * press it marks the program's output so each waitFor matches only lines written after that press,
 * watches for the popup over the bus, and leaves each capture with Escape before the next. It
 * fills the caller's roundTrips and checks the p99s against a goal derived from them.
 * measureEngineSpace repeats the Space against an engine in this process whose tap removes the
 * trigger itself. Any failed step prints a message and exits with status 1.
 */
#pragma once

// The GNOME Wayland benchmark's Space rows: the trigger taken out and the
// popup sent by the program's capture road, and the same Space to an engine
// in the benchmark's own process that takes the trigger out at once.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <ibus.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "IBusBenchOptions.h"
#include "IBusEntryTyping.h"
#include "PopupWatch.h"
#include "ProcessCpu.h"
#include "ProgramProcess.h"
#include "SampleStats.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/linux/ibus/IBusKeyboard.h"

namespace qm::bench {

// Space → trigger removed as the program's capture road takes it out, each
// capture left with Escape, a round trip after each.
inline void measureProgramSpace(test::IBusTestDesktop& desktop, const IBusBenchOptions& options,
                                ProgramProcess& program, IBusBus* bus, std::vector<double>& roundTrips)
{
    std::vector<double> removed, opened, popup, both;
    PopupWatch popupWatch(bus);
    forEachTrigger(desktop, options.triggers, [&](test::GtkImEntryApp& entry, const std::string& expected) {
        // The mark keeps the waits below from matching log lines of an earlier capture.
        const std::size_t mark = program.mark();
        popupWatch.arm();
        const auto sent = Steady::now();
        // Only the press is sent here; the release follows once the trigger is gone and the
        // capture's log line has been awaited, so both measures run with Space still held.
        desktop.shell().pressKeysym(' ', true);
        if (entry.waitForText(expected) != expected) {
            std::fprintf(stderr, "the program did not take the trigger out\n%s", program.output().c_str());
            std::exit(1);
        }
        const auto gone = Steady::now();
        const auto capture = program.waitFor("Entered Capture Mode", mark);
        desktop.shell().pressKeysym(' ', false);
        if (!capture) {
            std::fprintf(stderr, "the program opened no capture\n%s", program.output().c_str());
            std::exit(1);
        }
        const auto popupSent = popupWatch.firstSent(2s);
        if (!popupSent) {
            std::fputs("the program's engine sent no popup for the capture\n", stderr);
            std::exit(1);
        }
        removed.push_back(millisecondsBetween(sent, gone));
        opened.push_back(millisecondsBetween(sent, *capture));
        popup.push_back(millisecondsBetween(sent, *popupSent));
        // The later of the two events, e.g. trigger gone at 12 ms and popup sent at 18 ms gives 18
        // ms.
        both.push_back(millisecondsBetween(sent, std::max(gone, *popupSent)));
        const std::size_t beforeEscape = program.mark();
        desktop.shell().tapKeysym(XKB_KEY_Escape);
        if (!program.waitFor("Canceled capture mode", beforeEscape)) {
            std::fprintf(stderr, "Escape did not end the capture\n%s", program.output().c_str());
            std::exit(1);
        }
        // Taken after Escape, with no capture open, so each sample gets a round trip measured
        // beside it.
        roundTrips.push_back(roundTrip(bus));
    });
    std::printf("load average: %s\n", loadAverage().c_str());
    printStats("Space to trigger removed, the program", bench::SampleStats::of(removed), "ms");
    printStats("Space to capture open (its log line; popup asked)", bench::SampleStats::of(opened), "ms");
    printStats("Space to the popup sent to the desktop", bench::SampleStats::of(popup), "ms");
    printStats("Space to both (trigger removed and popup sent)", bench::SampleStats::of(both), "ms");
    const auto trips = bench::SampleStats::of(roundTrips);
    printStats("IBus round trip (GetGlobalEngine from a client)", trips, "ms");
    // For example, a round-trip p99 of 1.5 ms gives 3 × 1.5 + 10 = 14.5 ms; a p99 counts as met
    // only when strictly below it.
    const double goal = 3 * trips.p99 + 10;
    const double removedP99 = bench::SampleStats::of(removed).p99;
    const double bothP99 = bench::SampleStats::of(both).p99;
    std::printf("goal: p99 under 3 round trips + 10 ms = %.1f ms: removed %s, both %s\n", goal,
                removedP99 < goal ? "met" : "missed", bothP99 < goal ? "met" : "missed");
}

// The same Space to an engine in this process whose key handler takes the
// trigger out at once and asks for the popup: what of the time is not the
// program's capture road.
inline void measureEngineSpace(test::IBusTestDesktop& desktop, const IBusBenchOptions& options, IBusBus* bus)
{
    IBusKeyboard keyboard;
    // Keys reach this engine only once it holds its bus name, so the waits below would time out
    // without it.
    if (!keyboard.engine().waitUntilRegistered(30s)) {
        std::fputs("IBusKeyboardBenchmark: the engine in this process did not get its bus name\n", stderr);
        std::exit(1);
    }
    std::u16string typed;
    // Only key-down events reach the handler; a key it returns goes on to the field, and one it
    // answers with nullopt is swallowed.
    auto tap = keyboard.createTap(EventTap::Placement::headInsert, EventTap::Options::defaultTap,
                                  eventMaskBit(KeyEventType::keyDown),
                                  [&](const KeyEvent& event) -> std::optional<KeyEvent> {
                                      // A Space right after "//note" is swallowed rather than
                                      // typed, and the buffer is cleared so that the next Space
                                      // does not match again.
                                      if (event.keyCode() == KeyCode::space && typed.ends_with(u"//note")) {
                                          typed.clear();
                                          // The engine calls run after the handler has returned:
                                          // the popup is shown, the trigger deleted before the
                                          // caret, then the popup hidden at once, so no popup
                                          // stays open between samples.
                                          keyboard.performAfterEvent([&] {
                                              keyboard.engine().showPopup({.line = u"note ▸ ▁",
                                                                           .rows = {u"Inbox", u"Groceries"},
                                                                           .selectedRow = 0,
                                                                           .labels = {},
                                                                           .inField = {}});
                                              keyboard.engine().deleteBeforeCaret(u"//note");
                                              keyboard.engine().hidePopup();
                                          });
                                          return std::nullopt;
                                      }
                                      typed += event.unicodeString();
                                      // Keeps only the last 32 UTF-16 units, oldest dropped first,
                                      // which is ample for the six-unit trigger.
                                      if (typed.size() > 32) {
                                          typed.erase(0, typed.size() - 32);
                                      }
                                      return event;
                                  });
    std::vector<double> space, roundTrips;
    forEachTrigger(desktop, options.triggers, [&](test::GtkImEntryApp& entry, const std::string& expected) {
        const auto sent = Steady::now();
        desktop.shell().pressKeysym(' ', true);
        if (entry.waitForText(expected) != expected) {
            std::fputs("the engine did not take the trigger out\n", stderr);
            std::exit(1);
        }
        // The time stops as soon as the entry shows the expected text; the release is sent
        // afterwards and is not part of it.
        space.push_back(millisecondsBetween(sent, Steady::now()));
        desktop.shell().pressKeysym(' ', false);
        roundTrips.push_back(roundTrip(bus));
    });
    std::printf("load average: %s\n", loadAverage().c_str());
    printStats("Space to trigger removed, an engine alone (no capture)", bench::SampleStats::of(space), "ms");
    printStats("IBus round trip, beside it", bench::SampleStats::of(roundTrips), "ms");
}

}  // namespace qm::bench
