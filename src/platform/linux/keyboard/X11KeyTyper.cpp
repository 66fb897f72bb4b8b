#include "platform/linux/keyboard/X11KeyTyper.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

#include "base/Log.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/XkbKeyCodes.h"
#include "platform/linux/keyboard/X11PostedKeyQueue.h"
#include "platform/linux/keyboard/XkbKeyDecoder.h"

namespace qm {

namespace {

Display* asXDisplay(void* display)
{
    return static_cast<Display*>(display);
}

// The keys a posted event's flags hold down, as X key codes.
std::vector<std::uint32_t> modifierKeys(EventFlags flags)
{
    std::vector<std::uint32_t> keys;
    for (const auto& [flag, keyCode] : {std::pair{KeyEventFlags::command, KeyCode::command},
                                        std::pair{KeyEventFlags::control, KeyCode::control},
                                        std::pair{KeyEventFlags::alternate, KeyCode::option},
                                        std::pair{KeyEventFlags::shift, KeyCode::shift}}) {
        if ((flags & flag) != 0) {
            keys.push_back(*XkbKeyCodes::xKeyCode(keyCode));
        }
    }
    return keys;
}

// A key that toggles a lock when pressed: pressing it again would change the
// lock, and its being down changes nothing our keys type.
bool isLockKey(Display* display, std::uint32_t xKeyCode)
{
    const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<::KeyCode>(xKeyCode), 0, 0);
    return keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock ||
           keysym == XK_Scroll_Lock;
}

}  // namespace

X11KeyTyper::X11KeyTyper(void* display, XkbKeyDecoder& decoder, X11PostedKeyQueue& posted,
                         std::function<void()> deliverPending)
    : display_(display), decoder_(decoder), posted_(posted), deliverPending_(std::move(deliverPending))
{
}

X11KeyTyper::~X11KeyTyper()
{
    for (const std::uint32_t key : heldModifiers_) {
        XTestFakeKeyEvent(asXDisplay(display_), key, False, CurrentTime);
    }
    if (giveBackAt_) {
        giveBackSpareKey();
    }
    XFlush(asXDisplay(display_));
}

void X11KeyTyper::tapKey(std::uint32_t xKeyCode, bool press)
{
    XTestFakeKeyEvent(asXDisplay(display_), xKeyCode, press ? True : False, CurrentTime);
    posted_.sent(xKeyCode, press, Clock::now());
}

void X11KeyTyper::letGoOfPersonsModifiers()
{
    if (!personsModifiers_.empty()) {
        return;
    }
    Display* display = asXDisplay(display_);
    char down[32] = {};
    XQueryKeymap(display, down);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) {
        return;
    }
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const auto key = static_cast<std::uint32_t>(map->modifiermap[modifier * map->max_keypermod + i]);
            const bool isDown = key != 0 && key < 256 && (down[key / 8] & (1 << (key % 8))) != 0;
            if (isDown && modifier != LockMapIndex && !isLockKey(display, key) &&
                std::ranges::find(heldModifiers_, key) == heldModifiers_.end() &&
                std::ranges::find(personsModifiers_, key) == personsModifiers_.end()) {
                personsModifiers_.push_back(key);
            }
        }
    }
    XFreeModifiermap(map);
    for (const std::uint32_t key : personsModifiers_) {
        tapKey(key, false);
    }
}

void X11KeyTyper::pressPersonsModifiersAgain()
{
    if (personsModifiers_.empty()) {
        return;
    }
    // A release of theirs the server has had by now comes in first.
    XSync(asXDisplay(display_), False);
    deliverPending_();
    for (const std::uint32_t key : personsModifiers_) {
        std::erase_if(pressedAgain_, [key](const PressedAgain& again) { return again.xKeyCode == key; });
        pressedAgain_.push_back({key, XNextRequest(asXDisplay(display_))});
        tapKey(key, true);
    }
    personsModifiers_.clear();
}

void X11KeyTyper::personReleased(std::uint32_t xKeyCode, unsigned long serial)
{
    std::erase(personsModifiers_, xKeyCode);
    const auto again = std::ranges::find(pressedAgain_, xKeyCode, &PressedAgain::xKeyCode);
    if (again == pressedAgain_.end()) [[likely]] {
        return;
    }
    const bool releasedBeforeOurPress = serial < again->serial;
    pressedAgain_.erase(again);
    if (releasedBeforeOurPress) {
        // Their release reached the server after our last look and before our
        // press: the key is down for nobody, and every key after it would be
        // typed with it.
        tapKey(xKeyCode, false);
        XFlush(asXDisplay(display_));
    }
}

std::uint32_t X11KeyTyper::spareKey()
{
    if (spareKey_ != 0) {
        return spareKey_;
    }
    Display* display = asXDisplay(display_);
    int min = 0;
    int max = 0;
    XDisplayKeycodes(display, &min, &max);
    int perKey = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<::KeyCode>(min), max - min + 1, &perKey);
    for (int key = max; key >= min && spareKey_ == 0; --key) {
        bool empty = true;
        for (int i = 0; i < perKey; ++i) {
            empty = empty && map[(key - min) * perKey + i] == NoSymbol;
        }
        if (empty) {
            spareKey_ = static_cast<std::uint32_t>(key);
        }
    }
    XFree(map);
    return spareKey_;
}

void X11KeyTyper::giveBackSpareKey()
{
    giveBackAt_.reset();
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(asXDisplay(display_), static_cast<int>(spareKey_), 1, &none, 1);
    XFlush(asXDisplay(display_));
}

void X11KeyTyper::typeText(std::u16string_view text)
{
    Display* display = asXDisplay(display_);
    const auto shift = *XkbKeyCodes::xKeyCode(KeyCode::shift);
    const auto altGr = *XkbKeyCodes::xKeyCode(KeyCode::rightOption);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i];
        if (codePoint >= 0xD800 && codePoint < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        std::optional<XkbKeyDecoder::Stroke> stroke = decoder_.strokeFor(codePoint);
        const bool borrowed = !stroke;
        if (borrowed) {
            if (spareKey() == 0) {
                Log::log("⚠️ X11 keyboard: a character could not be typed, no key code is free.");
                continue;
            }
            KeySym keysym = codePoint < 0x100 ? codePoint : 0x01000000 + codePoint;
            XChangeKeyboardMapping(display, static_cast<int>(spareKey_), 1, &keysym, 1);
            XSync(display, False);
            stroke = XkbKeyDecoder::Stroke{spareKey_, 0};
            giveBackAt_ = Clock::now() + std::chrono::milliseconds(500);
        }
        const bool withShift = (stroke->modifiers & ShiftMask) != 0;
        const bool withAltGr = (stroke->modifiers & Mod5Mask) != 0;
        if (withShift) {
            tapKey(shift, true);
        }
        if (withAltGr) {
            tapKey(altGr, true);
        }
        tapKey(stroke->xKeyCode, true);
        tapKey(stroke->xKeyCode, false);
        if (withAltGr) {
            tapKey(altGr, false);
        }
        if (withShift) {
            tapKey(shift, false);
        }
        if (borrowed) {
            // The next character may need the key code too: let the server
            // deliver this one, and the X thread decode it, with the mapping it was typed with.
            XSync(display, False);
            deliverPending_();
        }
    }
}

void X11KeyTyper::post(const KeyEvent& event)
{
    const KeyEventType type = event.type();
    if (!event.unicodeString().empty() && (type == KeyEventType::keyDown || type == KeyEventType::keyUp)) {
        // The text is typed whole with the key-down.
        if (type == KeyEventType::keyDown) {
            letGoOfPersonsModifiers();
            typeText(event.unicodeString());
            pressPersonsModifiersAgain();
        }
    } else if (type == KeyEventType::keyDown || type == KeyEventType::keyUp ||
               type == KeyEventType::flagsChanged) {
        const std::optional<std::uint32_t> key = XkbKeyCodes::xKeyCode(event.keyCode());
        if (!key) {
            Log::log("⚠️ X11 keyboard: a synthetic key with no X key code was dropped.");
            return;
        }
        const bool press = type == KeyEventType::keyDown ||
                           (type == KeyEventType::flagsChanged &&
                            (event.flags() & XkbKeyCodes::modifierFlag(event.keyCode())) != 0);
        if (type == KeyEventType::keyDown) {
            for (const std::uint32_t held : heldModifiers_) {
                tapKey(held, false);
            }
            heldModifiers_.clear();
            letGoOfPersonsModifiers();
            heldModifiers_ = modifierKeys(event.modifierFlags());
            for (const std::uint32_t held : heldModifiers_) {
                tapKey(held, true);
            }
        }
        tapKey(*key, press);
        if (type == KeyEventType::keyUp) {
            for (auto it = heldModifiers_.rbegin(); it != heldModifiers_.rend(); ++it) {
                tapKey(*it, false);
            }
            heldModifiers_.clear();
            pressPersonsModifiersAgain();
        }
    }
    XFlush(asXDisplay(display_));
}

}  // namespace qm
