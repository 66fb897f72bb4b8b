#pragma once

#include <string>
#include <string_view>

#include <fcitx-utils/key.h>
#include <fcitx/surroundingtext.h>

// The field's text as the module reads it: characters, as fcitx5 counts them.
namespace qm::addonText {

// `text` (UTF-8) as characters, up to its first invalid one.
std::u32string utf32(std::string_view text);
// The field's text before its caret, as fcitx5 last heard it.
std::u32string beforeCaret(const fcitx::SurroundingText& surrounding);
// What a press types into the field, when no shortcut modifier is held.
std::string typedText(const fcitx::Key& key);

}  // namespace qm::addonText
