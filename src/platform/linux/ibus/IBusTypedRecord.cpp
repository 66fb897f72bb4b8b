#include "platform/linux/ibus/IBusTypedRecord.h"

#include "platform/keyboard/KeyCode.h"

namespace qm {

void IBusTypedRecord::passed(const KeyEvent& event)
{
    if (event.type() != KeyEventType::keyDown) {
        return;
    }
    if (event.keyCode() == KeyCode::deleteKey && (event.modifierFlags() & ~KeyEventFlags::shift) == 0) {
        erasedOne();
        return;
    }
    const std::u16string_view text = event.unicodeString();
    // Shortcuts, arrows, Return, Tab and keys that type nothing move the caret
    // or the text in ways the record cannot follow.
    const bool typesText = !text.empty() && text.front() >= 0x20 && text.front() != 0x7F &&
                           (event.modifierFlags() & (KeyEventFlags::command | KeyEventFlags::control)) == 0;
    if (!typesText) {
        clear();
        return;
    }
    append(text);
}

void IBusTypedRecord::committed(std::u16string_view text)
{
    append(text);
}

void IBusTypedRecord::erasedOne()
{
    if (text_.empty()) {
        return;
    }
    const bool pair = text_.size() >= 2 && text_.back() >= 0xDC00 && text_.back() <= 0xDFFF &&
                      text_[text_.size() - 2] >= 0xD800 && text_[text_.size() - 2] <= 0xDBFF;
    text_.resize(text_.size() - (pair ? 2 : 1));
}

void IBusTypedRecord::append(std::u16string_view text)
{
    text_.append(text);
    if (text_.size() > capacity) {
        std::size_t cut = text_.size() - capacity;
        // Never keep the second half of a pair without its first.
        if (text_[cut] >= 0xDC00 && text_[cut] <= 0xDFFF) {
            ++cut;
        }
        text_.erase(0, cut);
    }
}

}  // namespace qm
