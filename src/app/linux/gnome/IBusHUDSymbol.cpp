/*
 * Maps a HUD symbol name to one text character, so the caret popup, which draws text alone, can
 * still show the symbol's family; a name of no listed family gets nothing.
 */
#include "app/linux/gnome/IBusHUDSymbol.h"

#include <array>
#include <utility>

namespace qm {

namespace {

// By the symbol name's start, the longest first where one starts another.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kGlyphs{{
    {"checkmark", "\u2713"},                        // ✓
    {"exclamationmark", "\u26A0\uFE0F"},            // ⚠️
    {"xmark", "\u2715"},                            // ✕
    {"doc.on.doc", "\U0001F4CB"},                   // 📋
    {"doc.text", "\U0001F4DD"},                     // 📝
    {"pencil", "\U0001F4DD"},                       // 📝
    {"bell", "\U0001F514"},                         // 🔔
    {"bubble", "\U0001F4AC"},                       // 💬
    {"speaker.slash", "\U0001F507"},                // 🔇
    {"speaker", "\U0001F50A"},                      // 🔊
    {"arrow.down.circle", "\u2B07\uFE0F"},          // ⬇️
    {"arrow.triangle.2.circlepath", "\U0001F504"},  // 🔄
    {"alarm", "\u23F0"},                            // ⏰
    {"timer", "\u23F1\uFE0F"},                      // ⏱️
    {"clock", "\U0001F552"},                        // 🕒
    {"calendar", "\U0001F4C5"},                     // 📅
}};

}  // namespace

std::string IBusHUDSymbol::glyph(std::string_view symbolName)
{
    // The table is walked in order and the first prefix wins, which is why a longer name sits
    // before a shorter one it begins with: "speaker.slash.fill" stops at speaker.slash, never at
    // speaker.
    for (const auto& [family, glyph] : kGlyphs) {
        if (symbolName.starts_with(family)) {
            return std::string(glyph);
        }
    }
    // An empty string when no entry matches; IBusHUDWindow then shows the message alone, with no
    // leading space.
    return {};
}

}  // namespace qm
