#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qm::Fcitx5Wire {

// The line protocol between the program and its fcitx5 addon, over a Unix
// stream socket the program listens on: one message a line, its words
// separated by single spaces, a text word escaped (escape()) so that it holds
// no space or line break. Texts are UTF-8; offsets and lengths count Unicode
// characters, as fcitx5's API does. Header-only and free of the program's
// libraries: the addon, built against fcitx5 alone, includes it too.
//
// Each side first says which version of the protocol it speaks; a side
// hears nothing else until the other said the same. The program lets a
// module of another version go at once (a module not connected passes every
// key, and tries again); the module tells a program of another version
// nothing. Both say why in their logs.
//
// Addon to program:
//   hello <version>
//   focus <secret 0|1>                  a field got the keys (secret: a password)
//   blur                                it lost them
//   reset                               the field reset its state (a click, in most toolkits)
//   text <cursor> <anchor> <text>       the field's surrounding text
//   key <id> <held 0|1> <release 0|1> <keysym> <evdev code> <state>
//                                       held: the field gets it only once answered
//   done <request> <outcome>            a removal's end (Outcome words below)
// Program to addon:
//   hello <version>
//   lead <text>                         what opens a trigger ("//")
//   state <reasons> <pick state> <summon state> <mute state>   which keys may be held next
//   answer <id> <swallow 0|1>           for every press; a held one passed is typed now
//   remove <request> <text>             take text out from before the caret, once there
//   commit <text>                       text at the caret
//   key <keysym> <state> <release 0|1>  a key for the field to handle as typed
//   popup <selected row or -1> <line> <in field> (<row> <label>)…   at the caret (Fcitx5Popup)
//   hide
// Commands after a removal wait for its end: text, keys and the removal reach
// the field in the order they were sent. Text and keys also wait behind the
// held keys already answered (and text the field does not show yet): the
// program answered those keys before it sent them.

inline constexpr int version = 5;

// The longest a removal waits in the module for the field to show the text
// before its caret (a loaded machine's toolkit tells it late); it ends then
// on what the field shows.
inline constexpr int removalWaitMs = 2000;

// Where the program listens, below XDG_RUNTIME_DIR.
inline constexpr std::string_view socketName = "quillmarker-fcitx5";

namespace Outcome {
inline constexpr std::string_view removed = "removed";
inline constexpr std::string_view notThere = "notThere";
inline constexpr std::string_view unreadable = "unreadable";
inline constexpr std::string_view caretMoved = "caretMoved";
}  // namespace Outcome

inline std::string escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    // An empty text is one word too.
    if (text.empty()) {
        return "\\0";
    }
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case ' ':
            out += "\\s";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

inline std::string unescape(std::string_view word)
{
    std::string out;
    out.reserve(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '\\' || i + 1 == word.size()) {
            out += word[i];
            continue;
        }
        switch (word[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '0':
            break;
        default:
            out += word[i];
        }
    }
    return out;
}

// The words of a line (without its line break).
inline std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        out.push_back(
            line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) {
            return out;
        }
        start = space + 1;
    }
}

// A line of words already escaped where they are texts, with its line break.
inline std::string line(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (const std::string_view part : parts) {
        if (!out.empty()) {
            out += ' ';
        }
        out += part;
    }
    out += '\n';
    return out;
}

}  // namespace qm::Fcitx5Wire
