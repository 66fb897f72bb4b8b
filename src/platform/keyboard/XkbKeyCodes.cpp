#include "platform/keyboard/XkbKeyCodes.h"

#include <array>
#include <utility>

#include "platform/keyboard/KeyCode.h"

namespace qm {

namespace {

// evdev code, virtual key code.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 102> table{{
    {1, 53},  // Esc
    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},    {7, 22},    {8, 26},
    {9, 28},    {10, 25},   {11, 29},  // 1 … 0
    {12, 27},                          // minus
    {13, 24},                          // equal
    {14, 51},                          // BackSpace: Delete
    {15, 48},                          // Tab
    {16, 12},   {17, 13},   {18, 14},   {19, 15},   {20, 17},   {21, 16},   {22, 32},
    {23, 34},   {24, 31},   {25, 35},  // q … p
    {26, 33},   {27, 30},              // brackets
    {28, 36},                          // Return
    {29, 55},                          // left Ctrl: Command
    {30, 0},    {31, 1},    {32, 2},    {33, 3},    {34, 5},    {35, 4},    {36, 38},
    {37, 40},   {38, 37},              // a … l
    {39, 41},   {40, 39},   {41, 50},  // semicolon, apostrophe, grave
    {42, 56},                          // left Shift
    {43, 42},                          // backslash
    {44, 6},    {45, 7},    {46, 8},    {47, 9},    {48, 11},   {49, 45},   {50, 46},  // z … m
    {51, 43},   {52, 47},   {53, 44},                                                  // comma, period, slash
    {54, 60},                                                                          // right Shift
    {55, 67},                                                                          // keypad *
    {56, 58},                                                                          // left Alt: Option
    {57, 49},                                                                          // Space
    {58, 57},                                                                          // Caps Lock
    {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96},   {64, 97},   {65, 98},
    {66, 100},  {67, 101},  {68, 109},  // F1 … F10
    {69, 71},                           // Num Lock: keypad Clear
    {71, 89},   {72, 91},   {73, 92},   {74, 78},   {75, 86},   {76, 87},   {77, 88},
    {78, 69},   {79, 83},   {80, 84},   {81, 85},   {82, 82},   {83, 65},  // keypad
    {86, 10},                                                              // the ISO key left of Z
    {87, 103},  {88, 111},                                                 // F11, F12
    {96, 76},                                                              // keypad Enter
    {97, 54},                                                              // right Ctrl: right Command
    {98, 75},                                                              // keypad /
    {100, 61},                                                             // right Alt (AltGr): right Option
    {102, 115},                                                            // Home
    {103, 126}, {104, 116}, {105, 123}, {106, 124}, {107, 119}, {108, 125}, {109, 121},  // arrows, pages, End
    {110, 114},                                                                          // Insert: Help
    {111, 117},  // Delete: forward delete
    {117, 81},   // keypad =
    {125, 59},   // left Super: Control
    {126, 62},   // right Super: right Control
}};

constexpr std::uint32_t evdevOffset = 8;

// The table by evdev code, for the lookup every key makes.
constexpr std::uint16_t noVirtualKeyCode = 0xFFFF;
constexpr std::size_t evdevCodes = 128;
constexpr std::array<std::uint16_t, evdevCodes> virtualKeyCodeByEvdev = [] {
    std::array<std::uint16_t, evdevCodes> codes{};
    codes.fill(noVirtualKeyCode);
    for (const auto& [code, virtualCode] : table) {
        codes[code] = virtualCode;
    }
    return codes;
}();

}  // namespace

std::optional<std::uint16_t> XkbKeyCodes::virtualKeyCode(std::uint32_t xKeyCode)
{
    if (xKeyCode < evdevOffset) {
        return std::nullopt;
    }
    const std::uint32_t evdev = xKeyCode - evdevOffset;
    if (evdev >= evdevCodes || virtualKeyCodeByEvdev[evdev] == noVirtualKeyCode) {
        return std::nullopt;
    }
    return virtualKeyCodeByEvdev[evdev];
}

std::optional<std::uint32_t> XkbKeyCodes::xKeyCode(std::uint16_t virtualKeyCode)
{
    for (const auto& [code, virtualCode] : table) {
        if (virtualCode == virtualKeyCode) {
            return code + evdevOffset;
        }
    }
    return std::nullopt;
}

bool XkbKeyCodes::isModifierKey(std::uint16_t code)
{
    return code >= KeyCode::rightCommand && code <= KeyCode::function;
}

bool XkbKeyCodes::isNumericPadKey(std::uint16_t code)
{
    return (code >= KeyCode::leftArrow && code <= KeyCode::upArrow) || code == 65 || code == 67 ||
           code == 69 || code == 71 || code == 75 || code == 76 || code == 78 || (code >= 81 && code <= 92);
}

EventFlags XkbKeyCodes::modifierFlag(std::uint16_t keyCode)
{
    switch (keyCode) {
    case KeyCode::shift:
    case KeyCode::rightShift:
        return KeyEventFlags::shift;
    case KeyCode::command:
    case KeyCode::rightCommand:
        return KeyEventFlags::command;
    case KeyCode::option:
    case KeyCode::rightOption:
        return KeyEventFlags::alternate;
    case KeyCode::control:
    case KeyCode::rightControl:
        return KeyEventFlags::control;
    default:
        return 0;
    }
}

}  // namespace qm
