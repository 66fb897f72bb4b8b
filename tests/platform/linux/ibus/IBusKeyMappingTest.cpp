// IBus keys (keysym, evdev code, modifier state) as the program's key events.

#include <string>

#include <gtest/gtest.h>

#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/ShortcutKeys.h"
#include "platform/linux/ibus/IBusKeyMapping.h"

namespace qm {
namespace {

constexpr std::uint32_t shiftMask = 1U << 0;
constexpr std::uint32_t controlMask = 1U << 2;
constexpr std::uint32_t mod1 = 1U << 3;
constexpr std::uint32_t mod4 = 1U << 6;  // Super
constexpr std::uint32_t mod5 = 1U << 7;
constexpr std::uint32_t release = 1U << 30;

struct KeyCase {
    const char* name;
    std::uint32_t keyval;
    std::uint32_t keycode;  // evdev
    std::uint32_t state;
    KeyEventType type;
    std::uint16_t keyCode;
    EventFlags flags;
    std::u16string text;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

const KeyCase keyCases[] = {
    {"letter", 'n', 49, 0, KeyEventType::keyDown, 45, 0, u"n"},
    // French layout: the slash is Shift and the colon key; the keysym says what it types.
    {"shiftedSlash", '/', 52, shiftMask, KeyEventType::keyDown, 47, KeyEventFlags::shift, u"/"},
    {"eAcute", 0xE9, 3, 0, KeyEventType::keyDown, KeyCode::two, 0, u"é"},
    {"space", ' ', 57, 0, KeyEventType::keyDown, KeyCode::space, 0, u" "},
    {"returnKey", 0xFF0D, 28, 0, KeyEventType::keyDown, KeyCode::returnKey, 0, u"\r"},
    {"release", 'n', 49, release, KeyEventType::keyUp, 45, 0, u""},
    {"commandShortcut", 'c', 46, controlMask, KeyEventType::keyDown, KeyCode::c, KeyEventFlags::command,
     u"c"},
    {"altGr", 0x20AC, 18, mod5, KeyEventType::keyDown, 14, KeyEventFlags::alternate, u"€"},
    {"leftArrow", 0xFF51, 105, 0, KeyEventType::keyDown, KeyCode::leftArrow, KeyEventFlags::numericPad, u""},
    // A modifier's own event says the state after it.
    {"shiftPress", 0xFFE1, 42, 0, KeyEventType::flagsChanged, KeyCode::shift, KeyEventFlags::shift, u""},
    {"shiftRelease", 0xFFE1, 42, shiftMask | release, KeyEventType::flagsChanged, KeyCode::shift, 0, u""},
    {"altPress", 0xFFE9, 56, 0, KeyEventType::flagsChanged, KeyCode::option, KeyEventFlags::alternate, u""},
    {"optionHeld", 'x', 45, mod1, KeyEventType::keyDown, KeyCode::x, KeyEventFlags::alternate, u"x"},
    // A key with no virtual code gets the X11 keyboard's number for it.
    {"unknownKey", 0x1008FF11, 114, 0, KeyEventType::keyDown, 0x100 + 114 + 8, 0, u""},
    // Text beyond the Basic Multilingual Plane.
    {"emoji", 0x100 + 0x1000000 + 0x1F44D - 0x100, 30, 0, KeyEventType::keyDown, 0, 0, u"👍"},
    // A Unicode keysym of a surrogate or past Unicode types nothing.
    {"surrogateKeysym", 0x100DFFF, 30, 0, KeyEventType::keyDown, 0, 0, u""},
    {"pastUnicodeKeysym", 0x1110000, 30, 0, KeyEventType::keyDown, 0, 0, u""},
    // An evdev code past 16 bits does not wrap round to a known key's code.
    {"nonsenseEvdevCode", 'n', 0xFFF7, 0, KeyEventType::keyDown, 0xFFFF, 0, u"n"},
};

class IBusKeyMappingTest : public testing::TestWithParam<KeyCase> {};

TEST_P(IBusKeyMappingTest, MapsTheKey)
{
    const KeyCase& c = GetParam();
    const KeyEvent event = IBusKeyMapping::keyEvent(c.keyval, c.keycode, c.state);
    EXPECT_EQ(event.type(), c.type);
    EXPECT_EQ(event.keyCode(), c.keyCode);
    EXPECT_EQ(event.flags(), c.flags);
    EXPECT_EQ(std::u16string(event.unicodeString()), c.text);
    EXPECT_FALSE(event.isOurs());
}

INSTANTIATE_TEST_SUITE_P(Cases, IBusKeyMappingTest, testing::ValuesIn(keyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's keys as GNOME's input method hands them over are the ones
// every keyboard listens for, and Super+Space (the desktop's input source
// switch) is none of them.
TEST(IBusKeyMapping, TheProgramsKeysAreSuperAltAsOnX11)
{
    const auto modifiers = [](std::uint32_t keyval, std::uint32_t keycode, std::uint32_t state) {
        return IBusKeyMapping::keyEvent(keyval, keycode, state).modifierFlags();
    };
    const KeyEvent space = IBusKeyMapping::keyEvent(' ', 57, mod4 | mod1);
    EXPECT_EQ(space.keyCode(), ShortcutKeys::summon.keyCode);
    EXPECT_EQ(space.modifierFlags(), ShortcutKeys::summon.modifiers);
    EXPECT_EQ(modifiers(' ', 57, mod4 | mod1 | shiftMask), ShortcutKeys::aiPrompt.modifiers);
    EXPECT_EQ(modifiers('1', 2, mod4 | mod1), ShortcutKeys::defaultPickModifiers);
    EXPECT_NE(modifiers(' ', 57, mod4), ShortcutKeys::summon.modifiers);
    EXPECT_NE(modifiers(' ', 57, mod4 | shiftMask), ShortcutKeys::aiPrompt.modifiers);
}

TEST(IBusKeyMapping, SendsBackSpaceWithItsEvdevCode)
{
    EXPECT_EQ(IBusKeyMapping::evdevCode(KeyCode::deleteKey), 14u);
    EXPECT_EQ(IBusKeyMapping::keyEvent(0xFF08, 14, 0).keyCode(), KeyCode::deleteKey);
}

}  // namespace
}  // namespace qm
