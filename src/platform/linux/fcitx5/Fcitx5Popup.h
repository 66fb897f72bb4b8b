#pragma once

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/fcitx5/Fcitx5Wire.h"

namespace qm {

// What the fcitx5 module draws at the caret: the capture line over rows, one
// of them marked, each row with the label of the key that picks it (blank:
// none). Sent as one "popup" message (Fcitx5Wire), and turned by the module
// into fcitx5's panel (KWin) or the field's preedit (where nothing draws
// that panel at the caret: sway, a Qt field on its own IBus connection).
// UTF-8. Header-only and free of the program's libraries: the addon
// includes it too.
struct Fcitx5Popup {
    std::optional<std::size_t> selected;
    std::string line;
    std::vector<std::string> rows;
    // Beside rows of the same index; missing or blank: no label.
    std::vector<std::string> labels;
    // What the field shows where there is no panel, when not the line (fieldLine()).
    std::string inField;

    friend bool operator==(const Fcitx5Popup&, const Fcitx5Popup&) = default;

    // popup <selected row or -1> <line> <in field> (<row> <label>)…, with its line break.
    std::string message() const
    {
        std::string out = "popup " + (selected ? std::to_string(*selected) : std::string("-1")) + " " +
                          Fcitx5Wire::escape(line) + " " + Fcitx5Wire::escape(inField);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out += " " + Fcitx5Wire::escape(rows[i]);
            out += " " + Fcitx5Wire::escape(i < labels.size() ? labels[i] : std::string());
        }
        return out + "\n";
    }

    // From a popup message's words after the verb, already unescaped; none
    // when they are not one (a row without its label).
    static std::optional<Fcitx5Popup> from(const std::vector<std::string>& words)
    {
        if (words.size() < 3 || words.size() % 2 == 0) {
            return std::nullopt;
        }
        Fcitx5Popup popup;
        const long selected = std::strtol(words[0].c_str(), nullptr, 10);
        popup.line = words[1];
        popup.inField = words[2];
        for (std::size_t i = 3; i < words.size(); i += 2) {
            popup.rows.push_back(words[i]);
            popup.labels.push_back(words[i + 1]);
        }
        if (selected >= 0 && static_cast<std::size_t>(selected) < popup.rows.size()) {
            popup.selected = static_cast<std::size_t>(selected);
        }
        return popup;
    }

    // The most characters of a row in fcitx5's panel, or of a chip in the
    // field: a longer one ends in "…" (an answer comes already wrapped to
    // fit). The line and what the program shows in the field stay whole:
    // their ends (the caret, what Return does) matter most.
    static constexpr std::size_t rowWidth = 72;

    // The rows as fcitx5's panel lists them under the line, one under
    // another, each after its label; the panel marks the selected one.
    std::vector<std::string> panelRows() const
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out.push_back(capped(labelled(i), rowWidth));
        }
        return out;
    }

    // What the field's preedit shows where there is no panel: what the
    // program said it shows there, else the line, or, for rows without one
    // (the suggestions), the marked row after its label, with where it
    // stands among them.
    std::string fieldLine() const
    {
        if (!inField.empty()) {
            return inField;
        }
        if (!line.empty() || rows.empty()) {
            return line;
        }
        const std::size_t row = selected.value_or(0);
        std::string shown = "▸ " + capped(labelled(row), rowWidth);
        if (rows.size() > 1) {
            shown += " (" + std::to_string(row + 1) + "/" + std::to_string(rows.size()) + ")";
        }
        return shown;
    }

    // `text` as the field's preedit on fcitx5's IBus frontend, its caret at
    // the end. IBus counts the caret in characters, and Qt's IBus client
    // takes that count for UTF-16 units: after a character outside the Basic
    // Multilingual Plane (an emoji) Qt drew the caret one place early. A word
    // joiner (invisible, no break) after the text for each such character,
    // the caret after them all, put Qt's caret right after the text, and
    // leave a client that counts characters (GTK's) with its caret at the
    // text's visible end too.
    static std::string ibusPreedit(const std::string& text)
    {
        std::string out = text;
        for (const char c : text) {
            if ((static_cast<unsigned char>(c) & 0xF8) == 0xF0) {  // leads a character of four bytes
                out += "\u2060";
            }
        }
        return out;
    }

    // `text` cut to its first `characters` Unicode characters, the last of
    // them "…", when it has more.
    static std::string capped(const std::string& text, std::size_t characters)
    {
        std::size_t seen = 0;
        std::size_t lastFits = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
                continue;  // inside a character
            }
            if (seen + 1 == characters) {
                lastFits = i;
            }
            if (++seen > characters) {
                return text.substr(0, lastFits) + "…";
            }
        }
        return text;
    }

private:
    std::string labelled(std::size_t row) const
    {
        const std::string label = row < labels.size() ? labels[row] : std::string();
        const bool blank = label.find_first_not_of(' ') == std::string::npos;
        return blank ? rows[row] : label + " " + rows[row];
    }
};

}  // namespace qm
