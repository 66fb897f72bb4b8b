#pragma once

#include <array>
#include <functional>
#include <unordered_map>

namespace qm {

// Row heights measured by wrapping text, remembered per row and width. The
// settings window's scroll area asks for the height of its content at a few
// widths in turn (with and without its scroll bar, while the window fits
// itself), so one remembered width per row would wrap every row's text again
// on every search keystroke.
template <typename Key> class RowHeightCache {
public:
    using Measure = std::function<int(int width)>;

    int height(const Key& key, int width, const Measure& measure)
    {
        Widths& widths = rows_[key];
        for (const Entry& entry : widths.entries) {
            if (entry.width == width) {
                return entry.height;
            }
        }
        Entry& slot = widths.entries[widths.next];
        widths.next = (widths.next + 1) % kWidths;
        slot = Entry{width, measure(width)};
        return slot.height;
    }

    void clear() { rows_.clear(); }

private:
    static constexpr int kWidths = 6;
    struct Entry {
        int width = -1;
        int height = 0;
    };
    struct Widths {
        std::array<Entry, kWidths> entries;
        int next = 0;
    };
    std::unordered_map<Key, Widths> rows_;
};

}  // namespace qm
