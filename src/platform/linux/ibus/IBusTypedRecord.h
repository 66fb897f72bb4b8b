#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/keyboard/KeyEvent.h"

namespace qm {

// What was typed into the focused field since the caret last moved in a way
// the keys do not tell (focus, a click, an arrow, a shortcut): the text just
// before the caret as far as the keys know it. Fields that give no text of
// their own (terminals) have nothing else, and a trigger is taken out of them
// with as many BackSpaces as it has code points here.
class IBusTypedRecord {
public:
    // The most text kept, in UTF-16 units: longer than any trigger.
    static constexpr std::size_t capacity = 256;

    // A key the engine passed to the field.
    void passed(const KeyEvent& event);
    // Text the engine put into the field itself.
    void committed(std::u16string_view text);
    // One code point the engine took out with a BackSpace of its own.
    void erasedOne();
    void clear() { text_.clear(); }

    std::u16string_view text() const { return text_; }

private:
    void append(std::u16string_view text);

    std::u16string text_;
};

}  // namespace qm
