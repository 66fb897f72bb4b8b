// What the engine knows was typed just before the caret.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/ibus/IBusKeyMapping.h"
#include "platform/linux/ibus/IBusTypedRecord.h"

namespace qm {
namespace {

// Builds the engine's KeyEvent from an X keyval, an evdev keycode and an IBus state; a state of
// zero means no modifiers.
KeyEvent key(std::uint32_t keyval, std::uint32_t keycode, std::uint32_t state = 0)
{
    return IBusKeyMapping::keyEvent(keyval, keycode, state);
}

TEST(IBusTypedRecord, FollowsTypingAndBackSpace)
{
    IBusTypedRecord record;
    for (const auto& [keyval, keycode] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {'h', 35}, {0xE9, 3}, {'/', 52}, {'/', 52}, {'n', 49}, {'x', 45}}) {
        record.passed(key(keyval, keycode));
        // 1U << 30 is IBus's release flag.
        record.passed(key(keyval, keycode, 1U << 30));  // releases change nothing
    }
    record.passed(key(0xFF08, 14));  // BackSpace
    // Six presses, then BackSpace removing the x.
    EXPECT_EQ(record.text(), u"hé//n");
    record.committed(u"👍");
    // The emoji is two UTF-16 units, and one erase removes both.
    record.erasedOne();
    EXPECT_EQ(record.text(), u"hé//n") << "an emoji goes as one code point";
}

TEST(IBusTypedRecord, ForgetsWhenTheCaretMovesUnseen)
{
    struct Case {
        const char* name;
        KeyEvent event;
    };
    // Left, Return, a Ctrl shortcut (1U << 2 is the control flag) and Tab can each move the caret
    // or change the field without typing.
    const Case cases[] = {
        {"arrow", key(0xFF51, 105)},
        {"returnKey", key(0xFF0D, 28)},
        {"shortcut", key('v', 47, 1U << 2)},
        {"tab", key(0xFF09, 15)},
    };
    for (const auto& c : cases) {
        IBusTypedRecord record;
        record.passed(key('a', 30));
        record.passed(c.event);
        EXPECT_TRUE(record.text().empty()) << c.name;
    }
}

TEST(IBusTypedRecord, KeepsItsLastTextWithinCapacityWithoutHalfAPair)
{
    IBusTypedRecord record;
    // Capacity minus one units, then three more, overflows by two, so the oldest units must be
    // dropped.
    record.committed(std::u16string(IBusTypedRecord::capacity - 1, u'a'));
    record.committed(u"👍b");
    EXPECT_LE(record.text().size(), IBusTypedRecord::capacity);
    EXPECT_TRUE(record.text().ends_with(u"👍b"));
    record.committed(u"c");
    // A cut at the front must not leave a low surrogate without its high half.
    EXPECT_FALSE(record.text().front() >= 0xDC00 && record.text().front() <= 0xDFFF);
    EXPECT_TRUE(record.text().ends_with(u"👍bc"));
}

}  // namespace
}  // namespace qm
