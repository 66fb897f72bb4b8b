// The program's own work per ordinary key, as a person types, measured on the
// key's thread: the tap chain, the program's tap (the capture's decision), and
// the typing work it leaves for after the key (the typing context and the
// privacy check of what was typed), which at a person's pace runs there too.
// No display server: the keys go through the stand-in desktop's event stream,
// which runs the same tap chain and after-key work the keyboards run.
//
// Beside it, in the same run, key for key, the same keys through a second
// stand-in desktop with no tap at all: the bare chain and the delivery to the
// field. Both worlds get each key in turn, after the same pause, so load on
// the machine falls on both alike. The figures are the thread's CPU time per
// key (down and up), and its difference between the two worlds is what the
// program adds.
//
//     TypingKeyWorkBenchmark [--rounds N] [--pause-ms M]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "StandInBench.h"
#include "app/AppComposition.h"
#include "app/sim/StandInPlatform.h"
#include "capture/EventTapManager.h"
#include "platform/keyboard/KeyEvent.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/SerialQueue.h"
#include "platform/sim/keyboard/KeyboardDriver.h"

namespace {

using namespace qm;

// What a person types, "\b" being Delete: prose with numbers and accents,
// Cyrillic, an address and words of code, none of it a secret.
constexpr std::string_view kTypedText =
    "Café crème at 9:30, naïve résumé? Ok, see you at the façade\b\b\b\b\b\bdoor at 10.\n"
    "Привет, как дела? Всё хорошо, спасибо! Встреча в 14:00 в комнате 3.\n"
    "notes from the call: ship v2.4.1 on Friday -- check https://example.com/docs/setup.\n"
    "call parseConfigFile(path, options) before renderOverlayWindow; 42 + 7 = 49 ok?\b!\n";

// Each key's events (down and up), in the order typed.
std::vector<std::vector<KeyEvent>> typedKeys(std::string_view script)
{
    std::vector<std::vector<KeyEvent>> keys;
    const auto addKeys = [&keys](const std::vector<KeyEvent>& events) {
        for (const KeyEvent& event : events) {
            if (event.type() == KeyEventType::keyDown || keys.empty()) {
                keys.emplace_back();
            }
            keys.back().push_back(event);
        }
    };
    while (!script.empty()) {
        const std::size_t deleteAt = script.find('\b');
        addKeys(KeyboardDriver::eventsForText(script.substr(0, deleteAt)));
        if (deleteAt == std::string_view::npos) {
            break;
        }
        addKeys(KeyboardDriver::eventsForChord("delete"));
        script.remove_prefix(deleteAt + 1);
    }
    return keys;
}

double threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// A stand-in desktop whose editor has a focused field, with or without the
// program composed over it and its tap started.
struct TypingWorld {
    explicit TypingWorld(bool withProgram)
        : editor(platform.desktop.addApplication("com.example.editor", "Editor"))
    {
        field.emplace(bench::addFocusedField(editor));
        editor.activate();
        if (withProgram) {
            PlatformBundle bundle = platform.bundle(home->path());
            bundle.clock = Clock::system();
            app.emplace(bundle, bench::quietOptions(0));
            bench::startTap(app->eventTapManager(), delegate, platform.loop);
        }
    }

    ~TypingWorld()
    {
        if (app) {
            app->eventTapManager().lifecycle().stop();
            settle();
        }
    }

    // The key's thread's CPU time for one key's events.
    double type(const std::vector<KeyEvent>& events)
    {
        const double start = threadCpuNanoseconds();
        for (const KeyEvent& event : events) {
            platform.desktop.keyboard().send(event);
        }
        return threadCpuNanoseconds() - start;
    }

    // What the key left for other threads is done before the next key.
    void settle()
    {
        if (app) {
            app->eventTapManager().typingContext().processingQueue().sync([] {});
        }
        platform.loop.runUntilIdle();
    }

    std::optional<bench::PrivateHome> home{std::in_place};
    StandInPlatform platform;
    SimApplication editor;
    std::optional<SimTextField> field;
    bench::QuietDelegate delegate;
    std::optional<AppComposition> app;
};

struct Figures {
    double median = 0;
    double mean = 0;
    double p90 = 0;
};

Figures figuresOf(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    Figures figures;
    if (samples.empty()) {
        return figures;
    }
    figures.median = samples[samples.size() / 2];
    figures.p90 = samples[samples.size() * 9 / 10];
    for (const double sample : samples) {
        figures.mean += sample;
    }
    figures.mean /= static_cast<double>(samples.size());
    return figures;
}

int argumentAfter(int argc, char** argv, std::string_view name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) {
            return std::atoi(argv[i + 1]);
        }
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = std::max(1, argumentAfter(argc, argv, "--rounds", 4));
    const auto pause = std::chrono::milliseconds(std::max(0, argumentAfter(argc, argv, "--pause-ms", 20)));
    const std::vector<std::vector<KeyEvent>> keys = typedKeys(kTypedText);

    TypingWorld bare(false);
    TypingWorld program(true);
    std::vector<double> bareSamples;
    std::vector<double> programSamples;
    for (int round = 0; round < rounds; ++round) {
        bare.field->setValue("");
        program.field->setValue("");
        for (const auto& key : keys) {
            std::this_thread::sleep_for(pause);
            bareSamples.push_back(bare.type(key));
            bare.settle();
            std::this_thread::sleep_for(pause);
            programSamples.push_back(program.type(key));
            program.settle();
        }
        // Every key reached the field through the program's tap as through none.
        if (program.field->value() != bare.field->value()) {
            fmt::print(stderr, "the field differs with the program's tap: \"{}\" against \"{}\"\n",
                       program.field->value(), bare.field->value());
            return 1;
        }
    }

    const Figures bareFigures = figuresOf(bareSamples);
    const Figures programFigures = figuresOf(programSamples);
    fmt::print("{} keys ({} rounds of {}), {} ms between keys; CPU of the key's thread per key, ns\n",
               programSamples.size(), rounds, keys.size(), pause.count());
    fmt::print("{:<46} {:>9} {:>9} {:>9}\n", "", "median", "mean", "p90");
    const auto row = [](std::string_view name, const Figures& figures) {
        fmt::print("{:<46} {:>9.0f} {:>9.0f} {:>9.0f}\n", name, figures.median, figures.mean, figures.p90);
    };
    row("baseline: bare tap chain, no tap", bareFigures);
    row("program: tap chain, our tap, typing work", programFigures);
    fmt::print("{:<46} {:>9.0f} {:>9.0f}\n", "program's own work (program - baseline)",
               programFigures.median - bareFigures.median, programFigures.mean - bareFigures.mean);
    fmt::print("{:<46} {:>9.2f} {:>9.2f}\n", "ratio", programFigures.median / bareFigures.median,
               programFigures.mean / bareFigures.mean);
    return 0;
}
