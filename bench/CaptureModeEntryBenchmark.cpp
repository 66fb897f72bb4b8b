// How long the user waits for the capture overlay: from the key-down of the
// Space that completes "//note" to the overlay's show(near:), on the stand-in
// desktop with the real event tap and capture router, the trigger removed
// through Accessibility. Measured twice in the same run: with the stand-in
// panel (the moment it is asked to show) and with the real Qt panel on the
// offscreen platform (the moment its show returned: content rendered for the
// target, sized, placed, shown and activated). Printed beside the bare key
// path of the same run (a plain key from the keyboard through the event tap
// into the host field). The main loop waits for work as an idle main thread
// does, so the entry includes waking it.
//
// The third entry is the slow road: a field whose value the Accessibility
// edit cannot use (a format control in it), so the trigger goes with one
// synthetic Delete key per character, all in one burst to the trigger's
// window, and the router waits for the keyboard to have seen them before the
// overlay shows. Beside that entry the summary prints the burst itself (from
// its first Delete key reaching the event taps to its last) and what the
// slow road adds to the Accessibility one.
//
// Three repetitions unless --benchmark_repetitions says otherwise. Run with
// 2>/dev/null: the router logs every capture.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchArguments.h"
#include "SampleStats.h"
#include "StandInBench.h"
#include "app/AppComposition.h"
#include "app/sim/StandInPlatform.h"
#include "capture/CaptureOverlayPanel.h"
#include "capture/CaptureRouterController.h"
#include "capture/EventTapManager.h"
#include "capture/views/CaptureOverlayPanelWidget.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/qt/display/QtApplicationWindows.h"
#include "platform/qt/display/QtScreens.h"
#include "platform/sim/accessibility/SimTextField.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/keyboard/KeyboardDriver.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "shell/OwnWindowKeyboardGuard.h"

namespace {

using namespace qm;
using Stopwatch = std::chrono::steady_clock;

// The stand-in overlay, reduced to the moment it is asked to show.
class StandInPanel final : public CaptureOverlayPanel {
public:
    void update(const std::string&) override {}
    void show(const Rect& caret) override { benchmark::DoNotOptimize(caret); }
    void present(const Rect& caret, const std::string&) override { benchmark::DoNotOptimize(caret); }
    void hide() override {}
};

// The router keeps the first panel it is given: this one hands its calls to
// the panel under test and notes when a show has returned.
class TimingPanel final : public CaptureOverlayPanel {
public:
    void update(const std::string& targetName) override { current->update(targetName); }
    void show(const Rect& caret) override
    {
        current->show(caret);
        shownAt = Stopwatch::now();
        ++shows;
    }
    void present(const Rect& caret, const std::string& targetName) override
    {
        current->present(caret, targetName);
    }
    void hide() override { current->hide(); }

    CaptureOverlayPanel* current = nullptr;
    Stopwatch::time_point shownAt;
    std::size_t shows = 0;
};

KeyEvent keyDown(std::string_view chord)
{
    for (const KeyEvent& event : KeyboardDriver::eventsForChord(chord)) {
        if (event.type() == KeyEventType::keyDown) {
            return event;
        }
    }
    std::abort();
}

// The app composed on the stand-in desktop: an editor in front with a focused
// field, the real event tap, capture router and privacy firewall, and the
// overlay above.
struct World {
    World()
        : editor(desktop.addApplication("com.example.editor", "Editor")),
          field(bench::addFocusedField(editor)), app(platform.bundle(folder.path()), options()),
          router(app.captureRouter()), manager(app.eventTapManager())
    {
        editor.activate();
        bench::startTap(manager, delegate, loop);
        panel->current = &standIn;
    }

    ~World()
    {
        manager.lifecycle().stop();
        drain();
    }

    AppComposition::Options options()
    {
        AppComposition::Options made = bench::quietOptions();
        made.makeOverlayPanel = [this](CaptureRouterController&) { return panel; };
        return made;
    }

    // Lets the tap queue and the main loop catch up.
    void drain()
    {
        for (int round = 0; round < 3; ++round) {
            manager.typingContext().processingQueue().sync([] {});
            loop.runUntilIdle();
        }
    }

    StandInPlatform platform;
    SimMainLoop& loop = platform.loop;
    StandInDesktop& desktop = platform.desktop;
    bench::PrivateHome folder;
    SimApplication editor;
    SimTextField field;
    std::shared_ptr<TimingPanel> panel = std::make_shared<TimingPanel>();
    bench::QuietDelegate delegate;
    AppComposition app;
    CaptureRouterController& router;
    EventTapManager& manager;
    StandInPanel standIn;
    QtScreens screens;
    QtApplicationWindows windows;
    OwnWindowKeyboardGuard guard{loop, platform.notificationCenter, windows};
    CaptureOverlayPanelWidget qtPanel{loop,    platform.clock,    router, platform.notificationCenter,
                                      screens, platform.defaults, guard};
};

World* world = nullptr;

// Per-key samples in nanoseconds, by benchmark.
std::map<std::string, std::vector<double>> samples;
const char* const kBareKey = "bare key (keyboard to field)";
const char* const kEntry = "key to show, stand-in panel";
const char* const kQtEntry = "key to show, Qt panel";
const char* const kDeleteKeysEntry = "key to show, Delete-key removal";
const char* const kDeleteBurst = "Delete-key burst, first to last key";
// "//note": one Delete key per character when the Delete keys remove it.
constexpr std::size_t kTriggerLength = 6;

void BM_BareKey(benchmark::State& state)
{
    static const KeyEvent key = keyDown("a");
    std::vector<double>& recorded = samples[kBareKey];
    for (auto _ : state) {
        const auto start = Stopwatch::now();
        world->desktop.keyboard().send(key);
        const double seconds = std::chrono::duration<double>(Stopwatch::now() - start).count();
        state.SetIterationTime(seconds);
        recorded.push_back(seconds * 1e9);
        if (recorded.size() % 256 == 0) {
            world->drain();
            world->field.setValue("");
            world->router.triggerTransition().resetPassiveTriggerState();
        }
    }
    world->drain();
}

// How the trigger leaves the field.
enum class Removal { accessibility, deleteKeys };

// The field's value before "//note" is typed: empty, or with a zero-width
// space the Accessibility edit refuses to cut around.
std::string valueBefore(Removal removal)
{
    return removal == Removal::accessibility ? std::string() : std::string("a\u200B");
}

// When the Delete keys of one removal passed the event taps: the first and
// the last, key-down or key-up, each a steady-clock count.
class DeleteBurstWatch {
public:
    explicit DeleteBurstWatch(EventTapFactory& taps)
        : tap_(taps.createTap(EventTap::Placement::headInsert, EventTap::Options::listenOnly,
                              eventMaskBit(KeyEventType::keyDown) | eventMaskBit(KeyEventType::keyUp),
                              [this](const KeyEvent& event) {
                                  if (event.keyCode() == KeyCode::deleteKey) {
                                      const auto now = Stopwatch::now().time_since_epoch().count();
                                      Stopwatch::rep none = 0;
                                      first_.compare_exchange_strong(none, now);
                                      last_.store(now);
                                  }
                                  return std::optional<KeyEvent>(event);
                              }))
    {
    }
    ~DeleteBurstWatch()
    {
        if (tap_) {
            tap_->invalidate();
        }
    }

    void reset()
    {
        first_.store(0);
        last_.store(0);
    }
    // Nanoseconds from the first Delete key to the last; nothing when none passed.
    std::optional<double> span() const
    {
        const Stopwatch::rep first = first_.load();
        if (first == 0) {
            return std::nullopt;
        }
        return std::chrono::duration<double, std::nano>(Stopwatch::duration(last_.load() - first)).count();
    }

private:
    std::atomic<Stopwatch::rep> first_{0};
    std::atomic<Stopwatch::rep> last_{0};
    std::shared_ptr<EventTap> tap_;
};

std::size_t deleteKeyDowns()
{
    std::size_t count = 0;
    for (const auto& delivery : world->desktop.syntheticEvents().deliveries()) {
        count +=
            delivery.event.type() == KeyEventType::keyDown && delivery.event.keyCode() == KeyCode::deleteKey;
    }
    return count;
}

void measureCaptureModeEntry(benchmark::State& state, CaptureOverlayPanel& panel, const char* name,
                             Removal removal)
{
    static const KeyEvent space = keyDown("space");
    world->panel->current = &panel;
    std::vector<double>& recorded = samples[name];
    const std::string before = valueBefore(removal);
    const std::size_t expectedDeletes = removal == Removal::accessibility ? 0 : kTriggerLength;
    std::int64_t missed = 0;
    // Only while the Delete keys are measured: the other entries pay for no
    // tap of the bench's own.
    std::optional<DeleteBurstWatch> burst;
    if (removal == Removal::deleteKeys) {
        burst.emplace(world->desktop.eventTaps());
    }
    for (auto _ : state) {
        // What Qt has to do after a show (painting, the fades) is not the wait.
        QCoreApplication::processEvents();
        world->field.setValue(before);
        world->router.triggerTransition().resetPassiveTriggerState();
        world->desktop.keyboard().type("//note");
        world->drain();
        world->desktop.syntheticEvents().clearDeliveries();
        if (burst) {
            burst->reset();
        }
        const std::size_t shows = world->panel->shows;

        const auto start = Stopwatch::now();
        world->desktop.keyboard().send(space);
        world->loop.runUntil([&] { return world->panel->shows > shows; });
        const double seconds = std::chrono::duration<double>(world->panel->shownAt - start).count();
        state.SetIterationTime(seconds);
        recorded.push_back(seconds * 1e9);
        if (burst) {
            if (const auto span = burst->span()) {
                samples[kDeleteBurst].push_back(*span);
            }
        }

        // The trigger left the field, and by the road this entry measures.
        missed += world->panel->shows > shows && world->field.value() == before &&
                          deleteKeyDowns() == expectedDeletes
                      ? 0
                      : 1;
        world->router.captureMode().cancel();
        world->loop.runUntilIdle();
    }
    if (missed > 0) {
        state.SkipWithError(removal == Removal::accessibility
                                ? "a capture did not open through the Accessibility removal"
                                : "a capture did not open through the Delete-key removal");
    }
}

void BM_CaptureModeEntry(benchmark::State& state)
{
    measureCaptureModeEntry(state, world->standIn, kEntry, Removal::accessibility);
}

void BM_CaptureModeEntryQtPanel(benchmark::State& state)
{
    measureCaptureModeEntry(state, world->qtPanel, kQtEntry, Removal::accessibility);
}

void BM_CaptureModeEntryDeleteKeys(benchmark::State& state)
{
    measureCaptureModeEntry(state, world->standIn, kDeleteKeysEntry, Removal::deleteKeys);
}

BENCHMARK(BM_BareKey)->UseManualTime()->Iterations(5000);
BENCHMARK(BM_CaptureModeEntry)->UseManualTime()->Iterations(500);
BENCHMARK(BM_CaptureModeEntryQtPanel)->UseManualTime()->Iterations(500);
BENCHMARK(BM_CaptureModeEntryDeleteKeys)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

void printSummary()
{
    const bench::SampleStats bare = bench::SampleStats::of(samples[kBareKey]);
    fmt::print("\nEach key timed on its own (microseconds; ratio of medians against the bare key path)\n");
    for (const char* name : {kBareKey, kEntry, kQtEntry, kDeleteKeysEntry}) {
        const bench::SampleStats stats = bench::SampleStats::of(samples[name]);
        if (stats.count == 0) {
            continue;
        }
        fmt::print(
            "{:<36} median {:9.1f}  mean {:9.1f}  p90 {:9.1f}  p99 {:9.1f}  max {:9.1f}  ratio {:7.1f}x  "
            "({} keys)\n",
            name, stats.median / 1e3, stats.mean / 1e3, stats.p90 / 1e3, stats.p99 / 1e3, stats.max / 1e3,
            bare.median > 0 ? stats.median / bare.median : 0.0, stats.count);
    }
    const bench::SampleStats standIn = bench::SampleStats::of(samples[kEntry]);
    const bench::SampleStats qt = bench::SampleStats::of(samples[kQtEntry]);
    if (standIn.count > 0 && qt.count > 0) {
        fmt::print("Qt panel against the stand-in panel: median {:.1f} us beside {:.1f} us ({:.1f}x)\n",
                   qt.median / 1e3, standIn.median / 1e3, qt.median / std::max(standIn.median, 1.0));
    }
    for (const char* name : {kEntry, kQtEntry}) {
        const bench::SampleStats entries = bench::SampleStats::of(samples[name]);
        if (entries.count > 0) {
            fmt::print("Goal ({}): overlay shown within 2 ms of the terminator key: {} (median {:.2f} ms, "
                       "mean {:.2f} "
                       "ms, p99 {:.2f} ms)\n",
                       name, entries.p99 < 2e6 ? "met" : "NOT met", entries.median / 1e6, entries.mean / 1e6,
                       entries.p99 / 1e6);
        }
    }
    const bench::SampleStats deleteKeys = bench::SampleStats::of(samples[kDeleteKeysEntry]);
    const bench::SampleStats burst = bench::SampleStats::of(samples[kDeleteBurst]);
    if (deleteKeys.count > 0 && burst.count > 0) {
        fmt::print("Delete-key removal: {} Delete keys (down and up) in one burst, first to last key median "
                   "{:.1f} us, p90 {:.1f} us, max {:.1f} us ({} bursts); the entry beyond the Accessibility "
                   "removal's: median {:.1f} us, p90 {:.1f} us\n",
                   kTriggerLength, burst.median / 1e3, burst.p90 / 1e3, burst.max / 1e3, burst.count,
                   (deleteKeys.median - standIn.median) / 1e3, (deleteKeys.p90 - standIn.p90) / 1e3);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The real panel draws on the offscreen platform: no display needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    bench::BenchArguments arguments(argc, argv);
    benchmark::Initialize(arguments.argc(), arguments.argv());
    if (benchmark::ReportUnrecognizedArguments(*arguments.argc(), arguments.argv())) {
        return 1;
    }
    {
        World shared;
        world = &shared;
        benchmark::RunSpecifiedBenchmarks();
        world = nullptr;
    }
    benchmark::Shutdown();
    printSummary();
    return 0;
}
