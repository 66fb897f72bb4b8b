#pragma once

#include <cstddef>

namespace qm {

// How the status menu went to a desktop that shows it in a place of its own
// (GNOME's input source indicator) and what came back: both stay zero where
// the program shows the menu itself.
struct StatusMenuTraffic {
    // Times its rows were handed to the desktop.
    std::size_t given = 0;
    // Rows the desktop said the person chose, counted as they arrived.
    std::size_t chosen = 0;

    friend bool operator==(const StatusMenuTraffic&, const StatusMenuTraffic&) = default;
};

}  // namespace qm
