/*
 * Holds the GNOME Wayland keyboard benchmark's command-line options with their defaults, and reads
 * them through CommandLine; `runs` tells the benchmark whether a row named in `--rows` is
 * measured.
 */
#pragma once

// The GNOME Wayland keyboard benchmark's command line (see
// IBusKeyboardBenchmark.cpp).

#include <string>

#include "CommandLine.h"

namespace qm::bench {

struct IBusBenchOptions {
    int keysPerRound = 60;
    int rounds = 4;
    int shifted = 1000;
    int triggers = 60;
    int mixed = 240;
    // A comma-separated list of row names; `runs` tests each name against it.
    std::string rows = "keys,shifted,words,space";
    std::string program = QM_EXECUTABLE;

    bool runs(const std::string& row) const
    {
        // Wrapping both sides in commas matches whole names only: with rows "keys,shifted", the
        // row "key" looks for ",key," in ",keys,shifted," and is not found, while "keys" is.
        return ("," + rows + ",").find("," + row + ",") != std::string::npos;
    }
};

inline IBusBenchOptions parseIBusBenchOptions(int argc, char** argv)
{
    IBusBenchOptions options;
    CommandLine("IBusKeyboardBenchmark",
                "The input method keyboard on GNOME Wayland, in a headless GNOME Shell it starts itself,\n"
                "beside the desktop's stock engine: CPU per key, key to field, shifted keys and words\n"
                "under load, and Space to the trigger removed. Skips (exit 0) without gnome-shell.")
        .number("--keys", "keys typed per round (60)", options.keysPerRound)
        .number("--rounds", "rounds per engine (4)", options.rounds)
        .number("--shifted", "capital letters typed under load (1000)", options.shifted)
        .number("--mixed", "shifted and plain keys typed as words (240)", options.mixed)
        .number("--triggers", "//note triggers typed (60)", options.triggers)
        .text("--rows", "LIST", "the rows measured, of keys,shifted,words,space (all)", options.rows)
        .text("--program", "PATH", "the program to measure (this build's)", options.program)
        .parse(argc, argv);
    return options;
}

}  // namespace qm::bench
