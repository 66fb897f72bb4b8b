/*
 * Holds the key window and reports each change: makeKey and forget update it and run the
 * key-window-changed handler, and makeKey then posts the resign and become notifications unless
 * told not to.
 */
#include "platform/sim/display/SimApplicationWindows.h"

#include <string>
#include <utility>

#include "platform/display/Window.h"
#include "platform/notifications/NotificationCenter.h"

namespace qm {

void SimApplicationWindows::makeKey(const void* window, bool postNotifications)
{
    // Making the current key window key again, including nullptr twice, runs no handler and posts
    // nothing.
    if (window == key_) {
        return;
    }
    const void* previous = key_;
    key_ = window;
    keyChanged();
    if (!postNotifications) {
        return;
    }
    if (previous) {
        center_.post(std::string(Window::didResignKeyNotification), previous);
    }
    if (window) {
        center_.post(std::string(Window::didBecomeKeyNotification), window);
    }
}

void SimApplicationWindows::forget(const void* window)
{
    // Only the key window is cleared; forgetting any other window changes nothing and posts
    // nothing.
    if (key_ == window) {
        key_ = nullptr;
        keyChanged();
    }
}

void SimApplicationWindows::keyChanged()
{
    if (changed_) {
        changed_();
    }
}

}  // namespace qm
