#pragma once

namespace qm {

// The caret as the client last placed it: screen coordinates through GNOME
// Shell, coordinates in the client's window from Qt's own IBus client.
struct IBusCaretRectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const IBusCaretRectangle&, const IBusCaretRectangle&) = default;
};

}  // namespace qm
