#pragma once

#include <string>
#include <vector>

namespace qm {

// One row of the menu the engine gives the desktop's input source indicator
// (IBus properties): a separator, or a label that is chosen by its key, or
// that opens a submenu of its own rows. A row that cannot be chosen shows
// greyed.
struct IBusMenuProperty {
    std::string key;
    std::string label;
    bool sensitive = true;
    bool separator = false;
    std::vector<IBusMenuProperty> submenu;

    friend bool operator==(const IBusMenuProperty&, const IBusMenuProperty&) = default;
};

}  // namespace qm
