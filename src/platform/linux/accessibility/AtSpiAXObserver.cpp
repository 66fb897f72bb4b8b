/*
 * Keeps a set of (element token, notification name) registrations and forwards matching bus events
 * to the callback on the main loop. addNotification and removeNotification edit the set under the
 * mutex. notify may run on any thread: it drops events for another pid, for unregistered names or
 * ones the gate rejects, then posts a delivery. The delivery checks again on the main loop that
 * the observer lives, is added to the main loop and is still registered. addToMainLoop and
 * removeFromMainLoop only flip the atomic flag that this last check reads.
 */
#include "platform/linux/accessibility/AtSpiAXObserver.h"

#include <algorithm>

#include "platform/accessibility/AXNotification.h"
#include "platform/runtime/MainLoop.h"

namespace qm {

AtSpiAXObserver::AtSpiAXObserver(MainLoop& mainLoop, std::int32_t pid, std::uint64_t applicationToken,
                                 Callback callback, std::function<void()> textChangesWanted)
    : mainLoop_(mainLoop), pid_(pid), applicationToken_(applicationToken), callback_(std::move(callback)),
      textChangesWanted_(std::move(textChangesWanted))
{
}

AXError AtSpiAXObserver::addNotification(const AXUIElement& element, std::string_view notification)
{
    if (element.isNull() || element.pid() != pid_) {
        return AXError::illegalArgument;
    }
    if (notification != AXNotification::focusedUIElementChanged &&
        notification != AXNotification::selectedTextChanged && notification != AXNotification::valueChanged) {
        return AXError::notificationUnsupported;
    }
    // Called outside the lock and before the duplicate check, so a repeated valueChanged
    // registration calls it again.
    if (notification == AXNotification::valueChanged && textChangesWanted_) {
        textChangesWanted_();
    }
    std::lock_guard lock(mutex_);
    // A false second means this element already has this name registered.
    if (!registrations_.emplace(element.token(), std::string(notification)).second) {
        return AXError::notificationAlreadyRegistered;
    }
    return AXError::success;
}

AXError AtSpiAXObserver::removeNotification(const AXUIElement& element, std::string_view notification)
{
    if (element.isNull() || element.pid() != pid_) {
        return AXError::illegalArgument;
    }
    std::lock_guard lock(mutex_);
    if (registrations_.erase({element.token(), std::string(notification)}) == 0) {
        return AXError::notificationNotRegistered;
    }
    return AXError::success;
}

void AtSpiAXObserver::addToMainLoop()
{
    onMainLoop_ = true;
}

void AtSpiAXObserver::removeFromMainLoop()
{
    onMainLoop_ = false;
}

void AtSpiAXObserver::setGate(Gate gate)
{
    gate_.set(std::move(gate));
}

bool AtSpiAXObserver::isRegistered(const AXUIElement& element, std::string_view notification) const
{
    std::lock_guard lock(mutex_);
    // A registration on the application element covers every element of the application; the
    // transparent comparator looks the name up as a view.
    return registrations_.contains(std::pair(applicationToken_, notification)) ||
           registrations_.contains(std::pair(element.token(), notification));
}

bool AtSpiAXObserver::listensFor(std::string_view notification) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(
        registrations_.begin(), registrations_.end(),
        [notification](const auto& registration) { return registration.second == notification; });
}

void AtSpiAXObserver::notify(const AXUIElement& element, std::string_view notification)
{
    if (element.pid() != pid_ || !isRegistered(element, notification) ||
        !gate_.passes(element, notification)) {
        return;
    }
    // The name is copied because the view need not outlive this call; only a weak reference is
    // held, so a pending delivery does not keep the observer alive.
    mainLoop_.post([weak = weak_from_this(), element, name = std::string(notification)] {
        const auto self = weak.lock();
        // Checked again because a removal or removeFromMainLoop may come between the post and this
        // run.
        if (self && self->onMainLoop_ && self->isRegistered(element, name)) {
            self->callback_(element, name);
        }
    });
}

}  // namespace qm
