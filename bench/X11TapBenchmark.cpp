// What the X11 keyboard costs as a person types, against the X server of the
// session it runs in (run it under `xvfb-run -a`, or in an X11 session where
// nobody types meanwhile: it types into whatever has the focus):
//
// - An ordinary key is never grabbed, so it reaches its application with no
//   delay from us; what it costs is our X thread's CPU per observed key (the
//   raw press and release, the XKB state notifications, decoding, the tap
//   callback), at a person's pace (40–160 ms between keys), and for the first
//   key after a pause (30 s unless --pause-seconds says otherwise).
// - A grabbed key: the Space ending "//note", swallowed by the tap. From the
//   moment its press is sent to the moment the grab is let go (the keyboard
//   thaws), at a person's pace. The goal is a p99 under 5 ms.
//
// The baseline, measured in the same run: a bare XInput2 raw observer on a
// connection and thread of its own, which does nothing with a key but note
// it (its CPU per key; how long a press takes to reach it).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "CommandLine.h"
#include "ProcessTreeGuard.h"
#include "SampleStats.h"
#include "X11BenchSupport.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/SwallowableKeys.h"
#include "platform/linux/display/XDisplayError.h"
#include "platform/linux/keyboard/X11Keyboard.h"

namespace {

using namespace qm;
using SteadyClock = std::chrono::steady_clock;

double threadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double microsecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// A client that does nothing with a key but note when it came and what its
// thread had spent by then.
class BareRawObserver {
public:
    BareRawObserver()
    {
        Display* display = events_.display();
        int opcode = 0;
        int event = 0;
        int error = 0;
        XQueryExtension(display, "XInputExtension", &opcode, &event, &error);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XSync(display, False);
        events_.start([this, display, opcode](XEvent& event) {
            if (event.type == GenericEvent && event.xcookie.extension == opcode &&
                XGetEventData(display, &event.xcookie)) {
                if (event.xcookie.evtype == XI_RawKeyPress) {
                    std::lock_guard lock(mutex_);
                    presses_.push_back({SteadyClock::now(), threadCpuMicroseconds()});
                }
                XFreeEventData(display, &event.xcookie);
            }
        });
    }
    struct Press {
        SteadyClock::time_point at;
        double cpu;
    };
    std::vector<Press> presses() const
    {
        std::lock_guard lock(mutex_);
        return presses_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Press> presses_;
    bench::XEventThread events_;
};

void printStats(const std::string& label, const bench::SampleStats& stats, const char* unit)
{
    std::printf("%-52s n=%-4zu p50 %8.1f %s  p90 %8.1f %s  p99 %8.1f %s  max %8.1f %s\n", label.c_str(),
                stats.count, stats.median, unit, stats.p90, unit, stats.p99, unit, stats.max, unit);
}

}  // namespace

int main(int argc, char** argv)
{
    int pauseSeconds = 30;
    int keys = 300;
    int triggers = 60;
    bench::CommandLine("X11TapBenchmark",
                       "The X11 key tap's CPU per key and the grabbed Space's press to release, beside a\n"
                       "bare raw-key observer, on the display in $DISPLAY (run it under xvfb-run -a).")
        .number("--pause-seconds", "the pause before a first key, twice (30)", pauseSeconds)
        .number("--keys", "ordinary keys typed (300)", keys)
        .number("--triggers", "//note triggers typed (60)", triggers)
        .parse(argc, argv);
    bench::ProcessTreeGuard::install();
    if (std::getenv("DISPLAY") == nullptr) {
        std::fputs("X11TapBenchmark: no DISPLAY; run it under xvfb-run -a\n", stderr);
        return 1;
    }
    std::unique_ptr<X11Keyboard> keyboard;
    try {
        keyboard = X11Keyboard::open({});
    } catch (const XDisplayError& error) {
        std::fprintf(stderr, "X11TapBenchmark: %s\n", error.what());
        return 1;
    }
    BareRawObserver baseline;
    bench::XTestTypist typist;

    // The tap: notes its thread's CPU at each key-down, and swallows the Space
    // ending "//note" from what it remembers, as the capture road does; and
    // like the road it says after each key whether a terminator may be swallowed next.
    std::mutex mutex;
    std::vector<double> cpuAtKey;
    std::string typed;
    std::uint64_t sequence = 0;
    auto tap = keyboard->createTap(
        EventTap::Placement::headInsert, EventTap::Options::defaultTap, eventMaskBit(KeyEventType::keyDown),
        [&](const KeyEvent& event) -> std::optional<KeyEvent> {
            const double cpu = threadCpuMicroseconds();
            {
                std::lock_guard lock(mutex);
                cpuAtKey.push_back(cpu);
            }
            std::optional<KeyEvent> answer = event;
            if (event.keyCode() == KeyCode::space && typed.ends_with("//note")) {
                typed.clear();
                answer.reset();
            } else {
                typed += event.text();
                if (typed.size() > 32) {
                    typed.erase(0, typed.size() - 32);
                }
            }
            keyboard->swallowNext(SwallowableKeys(
                typed.ends_with("//note") ? SwallowableKeys::triggerCanComplete : 0, ++sequence));
            return answer;
        });
    keyboard->sync();

    std::mt19937 random(7);
    std::uniform_int_distribution<int> pace(40, 160);
    const char* letters[] = {"a", "s", "d", "f", "e", "r", "t", "o", "n", "i", "comma", "period", "space"};
    const auto cpuDeltas = [&](std::size_t from) {
        std::lock_guard lock(mutex);
        std::vector<double> deltas;
        for (std::size_t i = std::max<std::size_t>(from, 1); i < cpuAtKey.size(); ++i) {
            deltas.push_back(cpuAtKey[i] - cpuAtKey[i - 1]);
        }
        return deltas;
    };
    const auto baselineDeltas = [&](std::size_t from) {
        const auto presses = baseline.presses();
        std::vector<double> deltas;
        for (std::size_t i = std::max<std::size_t>(from, 1); i < presses.size(); ++i) {
            deltas.push_back(presses[i].cpu - presses[i - 1].cpu);
        }
        return deltas;
    };

    // Ordinary keys at a person's pace.
    for (int i = 0; i < keys; ++i) {
        typist.tap(letters[random() % std::size(letters)]);
        std::this_thread::sleep_for(std::chrono::milliseconds(pace(random)));
    }
    keyboard->sync();
    const auto ordinary = cpuDeltas(0);
    const auto ordinaryBaseline = baselineDeltas(0);

    // The first key after a pause.
    std::vector<double> afterPause;
    std::vector<double> afterPauseBaseline;
    for (int round = 0; round < 2; ++round) {
        std::size_t before = 0;
        std::size_t baselineBefore = baseline.presses().size();
        {
            std::lock_guard lock(mutex);
            before = cpuAtKey.size();
        }
        std::this_thread::sleep_for(std::chrono::seconds(pauseSeconds));
        typist.tap("x");
        keyboard->sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto deltas = cpuDeltas(before);
        const auto baseDeltas = baselineDeltas(baselineBefore);
        if (!deltas.empty()) {
            afterPause.push_back(deltas.front());
        }
        if (!baseDeltas.empty()) {
            afterPauseBaseline.push_back(baseDeltas.front());
        }
    }

    // Grabbed keys: "//note" and the Space that the tap swallows.
    std::vector<double> grabbed;
    std::vector<double> delivered;
    for (int i = 0; i < triggers; ++i) {
        for (const char* key : {"space", "slash", "slash", "n", "o", "t", "e"}) {
            typist.tap(key);
            std::this_thread::sleep_for(std::chrono::milliseconds(pace(random)));
        }
        keyboard->sync();
        if (!keyboard->keysGrabbed()) {
            continue;
        }
        const auto releasesBefore = keyboard->grabbedPresses();
        const std::size_t baselineBefore = baseline.presses().size();
        const auto sent = typist.tap("space");
        keyboard->sync();
        if (keyboard->grabbedPresses() == releasesBefore) {
            continue;
        }
        grabbed.push_back(microsecondsBetween(sent, keyboard->lastGrabReleasedAt()));
        const auto presses = baseline.presses();
        if (presses.size() > baselineBefore) {
            delivered.push_back(microsecondsBetween(sent, presses[baselineBefore].at));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pace(random)));
    }

    const auto ours = bench::SampleStats::of(ordinary);
    const auto bare = bench::SampleStats::of(ordinaryBaseline);
    std::puts("X11 keyboard, per key (CPU of the thread that observes it):");
    printStats("ordinary key, ours", ours, "µs");
    printStats("ordinary key, bare raw observer (baseline)", bare, "µs");
    printStats("first key after a pause, ours", bench::SampleStats::of(afterPause), "µs");
    printStats("first key after a pause, baseline", bench::SampleStats::of(afterPauseBaseline), "µs");
    std::printf("ratio ours/baseline, p50 %.1f\n", bare.median > 0 ? ours.median / bare.median : 0.0);
    std::puts("Grabbed key (Space after //note), from the press sent to the grab let go:");
    const auto grab = bench::SampleStats::of(grabbed);
    const auto reach = bench::SampleStats::of(delivered);
    printStats("grabbed press to release, ours", grab, "µs");
    printStats("press reaching a bare raw observer (baseline)", reach, "µs");
    std::printf("ratio ours/baseline, p50 %.1f; watchdog releases %llu; goal p99 < 5000 µs: %s\n",
                reach.median > 0 ? grab.median / reach.median : 0.0,
                static_cast<unsigned long long>(keyboard->watchdogReleases()),
                grab.p99 < 5000 ? "met" : "missed");
    return 0;
}
