#pragma once

#include <cstdint>
#include <vector>

#include "platform/keyboard/SwallowableKeys.h"
#include "platform/linux/keyboard/X11KeyGrabs.h"

namespace qm {

class XkbKeyDecoder;

// Which keys the keyboard holds back with passive grabs (X11KeyGrabs): the
// keys the capture road said it may swallow next (SwallowableKeys), as X key
// codes, with the lock modifiers in effect; nothing while secure input is on.
// Every other key goes straight to its window. The set is rebuilt only when
// the road's reasons, secure input, the locks or the keymap change, so the
// key path pays one comparison for the ordinary key. X thread only.
class X11GrabPolicy {
public:
    X11GrabPolicy(void* display, unsigned long rootWindow, const XkbKeyDecoder& decoder);

    // Grabs what `keys` names (nothing when `secure`), unless that is already so.
    // True when it changed whether anything is grabbed.
    bool apply(SwallowableKeys keys, bool secure);
    void setLocks(unsigned int locks);
    // The keymap changed: the typing keys are read again when next needed.
    void keymapChanged() { typingKeysStale_ = true; }
    void removeAll();

    const X11KeyGrabs& grabs() const { return grabs_; }

private:
    bool rebuild();

    X11KeyGrabs grabs_;
    const XkbKeyDecoder& decoder_;
    std::vector<std::uint32_t> typingKeys_;
    bool typingKeysStale_ = true;
    std::vector<std::uint32_t> wanted_;
    std::uint8_t reasons_ = 0;
    bool secure_ = false;
    unsigned int locks_ = 0;
};

}  // namespace qm
