#include "platform/linux/keyboard/X11GrabPolicy.h"

#include <array>

#include "platform/keyboard/KeyCode.h"
#include "platform/linux/keyboard/X11KeyCodes.h"
#include "platform/linux/keyboard/XkbKeyDecoder.h"

namespace qm {

namespace {

constexpr std::array<std::uint16_t, 2> kTerminators{KeyCode::space, KeyCode::returnKey};
constexpr std::array<std::uint16_t, 8> kSuggestionKeys{KeyCode::tab,  KeyCode::returnKey, KeyCode::one,
                                                       KeyCode::two,  KeyCode::three,     KeyCode::four,
                                                       KeyCode::five, KeyCode::six};

}  // namespace

X11GrabPolicy::X11GrabPolicy(void* display, unsigned long rootWindow, const XkbKeyDecoder& decoder)
    : grabs_(display, rootWindow), decoder_(decoder)
{
}

bool X11GrabPolicy::apply(SwallowableKeys keys, bool secure)
{
    if (keys.reasons() == reasons_ && secure == secure_) [[likely]] {
        return false;
    }
    reasons_ = keys.reasons();
    secure_ = secure;
    return rebuild();
}

void X11GrabPolicy::setLocks(unsigned int locks)
{
    locks_ = locks;
    rebuild();
}

void X11GrabPolicy::removeAll()
{
    grabs_.removeAll();
}

bool X11GrabPolicy::rebuild()
{
    const bool before = grabs_.any();
    const SwallowableKeys keys(reasons_);
    wanted_.clear();
    if (secure_) {
        // Nothing of what is typed may be looked at, let alone held back.
    } else if (keys.has(SwallowableKeys::everyTypingKey)) {
        if (typingKeysStale_) {
            typingKeys_ = decoder_.typingKeys();
            typingKeysStale_ = false;
        }
        wanted_ = typingKeys_;
    } else {
        const auto add = [this](const auto& virtualKeys) {
            for (const std::uint16_t key : virtualKeys) {
                if (const auto xKey = X11KeyCodes::xKeyCode(key)) {
                    wanted_.push_back(*xKey);
                }
            }
        };
        if (keys.has(SwallowableKeys::triggerCanComplete)) {
            add(kTerminators);
        }
        if (keys.has(SwallowableKeys::suggestionsShowing)) {
            add(kSuggestionKeys);
        }
    }
    grabs_.grabOnly(wanted_, locks_);
    return grabs_.any() != before;
}

}  // namespace qm
