// The X key codes of a PC keyboard against the platform's key codes: a key
// the platform names decodes to its code and maps back to the same X key;
// a key outside the table, or outside the evdev range, has no code.

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/XkbKeyCodes.h"

namespace qm {
namespace {

TEST(XkbKeyCodesTest, KeysAtTheEdgesOfTheTableDecodeToTheirCodes)
{
    struct Case {
        std::uint32_t xKeyCode;
        std::optional<std::uint16_t> keyCode;
    };
    const Case cases[] = {
        {9, KeyCode::escape},          // the first evdev code of the table
        {22, KeyCode::deleteKey},      // BackSpace
        {36, KeyCode::returnKey},      //
        {38, KeyCode::a},              //
        {52, KeyCode::z},              //
        {65, KeyCode::space},          //
        {134, KeyCode::rightControl},  // right Super, the last evdev code of the table
        {0, std::nullopt},             // below the evdev offset
        {7, std::nullopt},             //
        {8, std::nullopt},             // evdev 0, reserved
        {78, std::nullopt},            // Scroll Lock, a gap in the table
        {135, std::nullopt},           // past the table
        {136, std::nullopt},           // past the evdev codes the lookup holds
        {255, std::nullopt},           //
        {100000, std::nullopt},        //
    };
    for (const Case& each : cases) {
        EXPECT_EQ(XkbKeyCodes::virtualKeyCode(each.xKeyCode), each.keyCode) << "X key code " << each.xKeyCode;
    }
}

TEST(XkbKeyCodesTest, EveryDecodedKeyMapsBackToItsXKey)
{
    int decoded = 0;
    for (std::uint32_t xKeyCode = 0; xKeyCode < 256; ++xKeyCode) {
        if (const auto keyCode = XkbKeyCodes::virtualKeyCode(xKeyCode)) {
            ++decoded;
            EXPECT_EQ(XkbKeyCodes::xKeyCode(*keyCode), xKeyCode) << "key code " << *keyCode;
        }
    }
    EXPECT_EQ(decoded, 102);
}

}  // namespace
}  // namespace qm
