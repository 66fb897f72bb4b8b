#include "platform/linux/keyboard/X11KeyEventMaker.h"

#include <unistd.h>

#include "platform/keyboard/XkbKeyCodes.h"
#include "platform/linux/keyboard/XkbKeyDecoder.h"

namespace qm {

namespace {

// A key of no platform code keeps its X key code above the platform's range.
constexpr std::uint16_t unknownKeyBase = 0x100;

}  // namespace

KeyEvent X11KeyEventMaker::make(std::uint32_t xKeyCode, bool press, bool ours, bool withText)
{
    const XkbKeyDecoder::Decoded decoded = press ? decoder_.press(xKeyCode) : decoder_.release(xKeyCode);
    KeyEvent event;
    const std::uint16_t keyCode =
        decoded.virtualKeyCode.value_or(static_cast<std::uint16_t>(unknownKeyBase + xKeyCode));
    event.setKeyCode(keyCode);
    EventFlags flags = decoded.flags;
    if (decoded.isModifier) {
        event.setType(KeyEventType::flagsChanged);
        // The server's state follows the key; the event says what it is now.
        flags = press ? (flags | XkbKeyCodes::modifierFlag(keyCode))
                      : (flags & ~XkbKeyCodes::modifierFlag(keyCode));
    } else {
        event.setType(press ? KeyEventType::keyDown : KeyEventType::keyUp);
        if (press && withText) {
            event.setUnicodeString(decoded.text);
        }
    }
    event.setFlags(flags);
    if (ours) {
        event.setSourceUserData(KeyEvent::ourSourceUserData);
        event.setSourcePid(static_cast<std::int32_t>(getpid()));
        event.setSourceState(KeyEventSourceState::hidSystemState);
    }
    return event;
}

}  // namespace qm
