// Arbitrary keysyms, evdev codes and modifier states through the mapping of
// IBus keys to the program's key events: no crash; a key the X11 keyboard has
// no code for never takes the code of one it has; the text a key types is one
// whole Unicode character (never a surrogate alone, never a control
// character); and a key the engine sends itself comes back, through the codes
// and state it is sent with, as the same key with the same modifiers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzBudget.h"
#include "platform/keyboard/KeyEventFlags.h"
#include "platform/keyboard/XkbKeyCodes.h"
#include "platform/linux/ibus/IBusKeyMapping.h"

namespace {

using qm::IBusKeyMapping;
namespace flags = qm::KeyEventFlags;

constexpr const char* kName = "IBusKeyMappingFuzzer";
constexpr std::uint32_t kReleaseMask = 1U << 30;

void check(bool condition, const char* what)
{
    qm::fuzz::check(kName, condition, what);
}

bool isOneCharacter(std::u16string_view text)
{
    if (text.size() == 1) {
        return text[0] < 0xD800 || text[0] > 0xDFFF;
    }
    return text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 &&
           text[1] <= 0xDFFF;
}

bool isControl(std::u16string_view text)
{
    return text.size() == 1 && (text[0] < 0x20 || (text[0] >= 0x7F && text[0] < 0xA0));
}

std::uint32_t read32(const std::uint8_t* data)
{
    std::uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

// Layout: keysym (4 bytes), evdev code (4), state (4), virtual key code (2), flags (1).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 15) {
        return 0;
    }
    const std::uint32_t keysym = read32(data);
    const std::uint32_t keycode = read32(data + 4);
    const std::uint32_t state = read32(data + 8);
    std::uint16_t virtualKey = 0;
    std::memcpy(&virtualKey, data + 12, sizeof virtualKey);

    const qm::KeyEvent event = IBusKeyMapping::keyEvent(keysym, keycode, state);
    const bool known = qm::XkbKeyCodes::virtualKeyCode(keycode + 8).has_value();
    check(known || event.keyCode() >= IBusKeyMapping::unknownKeyBase,
          "an unknown key took a known key's code");
    if (!event.unicodeString().empty()) {
        check(isOneCharacter(event.unicodeString()), "a key event's text is not one character");
    }
    if (const auto typed = IBusKeyMapping::typedText(keysym, state)) {
        check(isOneCharacter(*typed), "typed text is not one character");
        check(!isControl(*typed), "typed text is a control character");
        check((state & kReleaseMask) == 0, "a release typed text");
    }
    const int composed = IBusKeyMapping::composedKeysAfter(keysym);
    check(composed == 0 || composed == 1 || composed == 3, "keys composed after a keysym out of range");

    if (const auto sent = IBusKeyMapping::keyval(virtualKey)) {
        const qm::EventFlags modifiers = static_cast<qm::EventFlags>(data[14]) << 17 & flags::modifiers;
        for (const bool release : {false, true}) {
            const qm::KeyEvent back = IBusKeyMapping::keyEvent(*sent, IBusKeyMapping::evdevCode(virtualKey),
                                                               IBusKeyMapping::state(modifiers, release));
            check(back.keyCode() == virtualKey, "a key the engine sends comes back as another key");
            check(back.modifierFlags() == modifiers,
                  "a key the engine sends comes back with other modifiers");
            check(back.type() == (release ? qm::KeyEventType::keyUp : qm::KeyEventType::keyDown),
                  "a key the engine sends comes back as another kind of event");
        }
    }
    return 0;
}
