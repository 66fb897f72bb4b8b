// What the input method keyboard costs on GNOME Wayland, in a headless GNOME
// Shell of its own (as the tests start one), beside the desktop's stock
// engine (xkb:us::eng, the input source a person without us has) measured in
// the same session, in alternating rounds. Skips (exit 0) without gnome-shell.
//
// "Ours" is the program itself, run as a separate process as a person runs it
// (its engines made the input sources on its start, as after the person
// agreed), typing into a GTK entry of another process:
//
//   IBusKeyboardBenchmark [--keys N] [--rounds N] [--shifted N] [--mixed N] [--triggers N]
//                         [--rows keys,shifted,words,space] [--program PATH]
//
// Rows:
// - "CPU per key": the CPU time (schedstat, ns resolution) that the whole
//   program, resp. the stock engine's whole process, spent from a key's
//   press sent until 20 ms after the entry showed its character (press,
//   release and the client's reports of its text); beside it the program's
//   engine thread alone, the program's and the stock engine's CPU thread by
//   thread, and the input method daemon's CPU over the same span.
// - "key to field": the wall time from the press sent through the
//   compositor to the entry showing the character; beside it the five
//   slowest keys of each engine and where in their round they came (key 0
//   just after the entry took the focus) and the CPU GNOME Shell spent
//   over it (every thread), for where the tail lies. The session's first
//   field, which holds its first keys once whichever engine types, is typed
//   into with the stock engine before the rounds and left out of both rows
//   (its slowest key printed apart).
// - "shifted keys": capital letters typed with the key held 5 ms (the
//   compositor presses and releases Shift around them) while busy threads
//   load the machine; a lower-case letter in the field is a wrong character.
// - "words": shifted and plain keys typed back to back, each held 0-5 ms,
//   under the same load; a word out of order or with a wrong character.
// - "Space to trigger removed": the Space ending //note sent, to the entry
//   showing its text without //note, as the program's capture road takes it
//   out; beside it the program's line saying the capture opened (written
//   just after it asked for the popup), the popup's line sent by its engine
//   to the desktop (at once where the engine knows where the caret went,
//   else once the field tells it),
//   and the later of removed and sent. Each capture is left with Escape before the next. Beside them, one
//   IBus round trip (a call to the daemon from a connection of our own)
//   measured in the same run. Then, for where the time goes, the same Space
//   to an engine in this process whose key handler takes the trigger out at
//   once (no capture, no other thread): the part of the time that is the
//   engine, the daemon, the compositor and the client.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <ibus.h>

#include "IBusBenchOptions.h"
#include "IBusKeyMeasurements.h"
#include "IBusSpaceMeasurements.h"
#include "ProcessTreeGuard.h"
#include "ProgramProcess.h"
#include "platform/linux/ibus/IBusTestDesktop.h"
#include "support/HeadlessGnomeShell.h"
#include "support/ShellCommand.h"
#include "support/TempDir.h"

using namespace qm;
using namespace qm::bench;

int main(int argc, char** argv)
{
    const IBusBenchOptions options = parseIBusBenchOptions(argc, argv);
    ProcessTreeGuard::install();
    if (!test::HeadlessGnomeShell::installed()) {
        std::puts("IBusKeyboardBenchmark: gnome-shell is not installed (scripts/setup installs it); skipped");
        return 0;
    }
    // A private home: nothing here touches the person's settings. The
    // program finds onboarding done there, and the person's agreement that
    // its engines take their layouts' places.
    test::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    unsetenv("QT_QPA_PLATFORM");
    std::filesystem::create_directories(home / ".config/com.quillmarker.app");
    std::ofstream(home / ".config/com.quillmarker.app/defaults.json")
        << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true})";
    std::filesystem::create_directories(home / ".local/share/com.quillmarker.app");
    std::ofstream(home / ".local/share/com.quillmarker.app/input-sources-agreed") << "agreed\n";

    test::IBusTestDesktop desktop;
    test::command("gsettings set org.gnome.desktop.input-sources sources \"[('xkb', 'us')]\"");
    ibus_init();
    IBusBus* bus = ibus_bus_new();
    std::vector<double> roundTrips;
    {
        ProgramProcess program(options.program);
        if (!program.waitFor("input sources are in place again") ||
            !program.waitFor("Event tap successfully started")) {
            std::fprintf(stderr, "IBusKeyboardBenchmark: the program did not start with its engines\n%s",
                         program.output().c_str());
            return 1;
        }
        if (options.runs("keys")) {
            measureKeys(desktop, options, program.pid());
        }
        if (options.runs("shifted")) {
            measureShifted(desktop, options);
        }
        if (options.runs("words")) {
            measureWords(desktop, options);
        }
        if (options.runs("space")) {
            measureProgramSpace(desktop, options, program, bus, roundTrips);
        }
    }
    if (options.runs("space")) {
        measureEngineSpace(desktop, options, bus);
    }
    g_object_unref(bus);
    return 0;
}
