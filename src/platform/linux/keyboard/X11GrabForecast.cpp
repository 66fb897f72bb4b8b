/*
 * Follows the keys typed since the caret last jumped. After each key it says whether the text just
 * before the caret is a word right after two slashes, where the slashes open the text or follow a
 * space or a word character. keyDown edits the record, trims it to keep units and recomputes
 * couldComplete_ through update; clear resets both.
 */
#include "platform/linux/keyboard/X11GrabForecast.h"

#include "platform/keyboard/KeyCode.h"

namespace qm {

namespace {

bool isWordUnit(char16_t unit)
{
    // Every non-ASCII unit counts as part of a word.
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
           (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'_' || unit >= 0x80;
}

bool isSpace(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == 0xA0;
}

}  // namespace

bool X11GrabForecast::keyDown(std::uint16_t keyCode, EventFlags flags, std::u16string_view text)
{
    if ((flags & (KeyEventFlags::command | KeyEventFlags::control)) != 0) {
        // The record and the last answer stay as they were.
        return couldComplete_;  // shortcuts type nothing
    }
    if (keyCode == KeyCode::deleteKey) {
        if (!typed_.empty()) {
            typed_.pop_back();
        }
    } else if (keyCode == KeyCode::space || keyCode == KeyCode::returnKey ||
               keyCode == KeyCode::keypadEnter || keyCode == KeyCode::tab) {
        // Space, Return, keypad Enter and Tab all become one space, which ends a word.
        typed_.push_back(u' ');
    } else if (!text.empty() && text.front() >= 0x20 && text.front() != 0x7F) {
        typed_.append(text);
    } else if (!text.empty() || (keyCode >= KeyCode::leftArrow && keyCode <= KeyCode::upArrow) ||
               keyCode == KeyCode::escape || keyCode == KeyCode::forwardDelete) {
        // The caret moved or the field changed in a way the keys do not show.
        typed_.clear();
    }
    // Only the last keep units are kept, and the oldest are dropped.
    if (typed_.size() > keep) {
        typed_.erase(0, typed_.size() - keep);
    }
    update();
    return couldComplete_;
}

void X11GrabForecast::clear()
{
    typed_.clear();
    couldComplete_ = false;
}

void X11GrabForecast::update()
{
    std::size_t wordStart = typed_.size();
    while (wordStart > 0 && isWordUnit(typed_[wordStart - 1])) {
        --wordStart;
    }
    couldComplete_ = false;
    if (wordStart == typed_.size() || wordStart < 2 || typed_[wordStart - 1] != u'/' ||
        typed_[wordStart - 2] != u'/') {
        return;
    }
    const std::size_t slashes = wordStart - 2;
    // After ":" (a web address) or a third slash it is no trigger.
    couldComplete_ = slashes == 0 || isSpace(typed_[slashes - 1]) || isWordUnit(typed_[slashes - 1]);
}

}  // namespace qm
