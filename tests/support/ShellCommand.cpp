/*
 * Runs a shell line and returns what it printed on standard output.
 */
#include "support/ShellCommand.h"

#include <cstdio>

namespace qm::test {

std::string command(const std::string& line)
{
    std::string out;
    // A popen that fails gives an empty string, as does a command that printed nothing.
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

}  // namespace qm::test
