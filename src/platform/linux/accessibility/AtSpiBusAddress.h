#pragma once

#include <optional>
#include <string>

namespace qm {

// Where a connection of this program's own reaches the accessibility bus.
class AtSpiBusAddress {
public:
    // AT_SPI_BUS_ADDRESS, where libatspi looks first; else the launcher's
    // answer on the session bus. Nothing when neither tells one.
    static std::optional<std::string> find();
};

}  // namespace qm
