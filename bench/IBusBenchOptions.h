#pragma once

// The GNOME Wayland keyboard benchmark's command line (see
// IBusKeyboardBenchmark.cpp).

#include <cstdlib>
#include <string>

namespace qm::bench {

struct IBusBenchOptions {
    int keysPerRound = 60;
    int rounds = 4;
    int shifted = 1000;
    int triggers = 60;
    int mixed = 240;
    std::string rows = "keys,shifted,words,space";
    std::string program = QM_EXECUTABLE;

    bool runs(const std::string& row) const
    {
        return ("," + rows + ",").find("," + row + ",") != std::string::npos;
    }
};

inline IBusBenchOptions parseIBusBenchOptions(int argc, char** argv)
{
    IBusBenchOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--keys") {
            options.keysPerRound = std::atoi(value.c_str());
        } else if (name == "--rounds") {
            options.rounds = std::atoi(value.c_str());
        } else if (name == "--shifted") {
            options.shifted = std::atoi(value.c_str());
        } else if (name == "--triggers") {
            options.triggers = std::atoi(value.c_str());
        } else if (name == "--mixed") {
            options.mixed = std::atoi(value.c_str());
        } else if (name == "--rows") {
            options.rows = value;
        } else if (name == "--program") {
            options.program = value;
        }
    }
    return options;
}

}  // namespace qm::bench
