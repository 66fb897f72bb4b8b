#include "AddonText.h"

#include <algorithm>
#include <cstdint>

#include <fcitx-utils/utf8.h>

#include "platform/linux/fcitx5/Fcitx5KeyRules.h"

namespace qm::addonText {

std::u32string utf32(std::string_view text)
{
    std::u32string out;
    for (auto it = text.begin(); it != text.end();) {
        std::uint32_t c = 0;
        const auto next = fcitx::utf8::getNextChar(it, text.end(), &c);
        if (next == it || !fcitx::utf8::isValidChar(c)) {
            break;
        }
        out.push_back(static_cast<char32_t>(c));
        it = next;
    }
    return out;
}

std::u32string beforeCaret(const fcitx::SurroundingText& surrounding)
{
    const std::string& text = surrounding.text();
    const std::size_t cursor = std::min<std::size_t>(surrounding.cursor(), fcitx::utf8::length(text));
    return utf32(
        text.substr(0, static_cast<std::size_t>(fcitx::utf8::ncharByteLength(text.begin(), cursor))));
}

std::string typedText(const fcitx::Key& key)
{
    const std::uint32_t shortcut =
        Fcitx5KeyRules::controlMask | Fcitx5KeyRules::altMask | Fcitx5KeyRules::superMask;
    if ((Fcitx5KeyRules::modifiers(static_cast<std::uint32_t>(key.states())) & shortcut) != 0) {
        return {};
    }
    const std::uint32_t c = fcitx::Key::keySymToUnicode(key.sym());
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
        return {};
    }
    return fcitx::utf8::UCS4ToUTF8(c);
}

}  // namespace qm::addonText
