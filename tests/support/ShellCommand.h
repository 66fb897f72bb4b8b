#pragma once

#include <string>

namespace qm::test {

// Runs `line` with /bin/sh and gives what it wrote to standard output, its
// trailing line feeds cut.
std::string command(const std::string& line);

}  // namespace qm::test
