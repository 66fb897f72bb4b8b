/*
 * Tracks whether a registered window of this program is key. Registering stores a window's
 * identity in a set and three observer tokens under that identity. The notifications update the
 * recorded key identity under the lock and then ask for a later look. That look compares the
 * application's key window with the registered set and corrects the record. Unregistering, whether
 * called directly or from the will-close notification, removes the identity, clears the record if
 * it matches, and drops that window's observers.
 */
#include "shell/OwnWindowKeyboardGuard.h"

#include <string>
#include <utility>

#include "base/Log.h"
#include "platform/display/ApplicationWindows.h"
#include "platform/display/Window.h"

namespace qm {

OwnWindowKeyboardGuard::OwnWindowKeyboardGuard(MainLoop& mainLoop, NotificationCenter& center,
                                               ApplicationWindows& windows)
    : mainLoop_(mainLoop), center_(center), windows_(windows)
{
}

OwnWindowKeyboardGuard::~OwnWindowKeyboardGuard()
{
    // The key-window handler and the timer's callback both capture this, so the handler is cleared
    // and the timer invalidated before the guard goes.
    if (selfHealing_) {
        windows_.setKeyWindowChangedHandler({});
    }
    reconcileTimer_.invalidate();
    for (const auto& [identity, tokens] : observerTokens_) {
        for (const auto& token : tokens) {
            center_.removeObserver(token);
        }
    }
}

bool OwnWindowKeyboardGuard::isOwnEditableWindowKey() const
{
    // A single atomic load, so the tap needs no lock. The record only ever holds a registered
    // identity or null.
    return currentKeyWindowID_.load() != nullptr;
}

std::size_t OwnWindowKeyboardGuard::registeredCount() const
{
    std::lock_guard lock(lock_);
    return registeredWindows_.size();
}

void OwnWindowKeyboardGuard::registerEditableWindow(const Window& window)
{
    const void* identity = window.identity();
    // Dropping any earlier registration first removes its observers, so registering the same
    // window twice leaves one set of three.
    unregisterEditableWindow(identity);
    // Asked before the lock is taken, so no window call runs while the lock is held.
    const bool isKey = window.isKeyWindow();
    {
        std::lock_guard lock(lock_);
        registeredWindows_.insert(identity);
        if (isKey) {
            currentKeyWindowID_ = identity;
        }
    }
    std::vector<NotificationCenter::ObserverToken> tokens;
    tokens.push_back(center_.addObserver(std::string(Window::didBecomeKeyNotification), identity,
                                         [this, identity](const Notification&) {
                                             {
                                                 std::lock_guard lock(lock_);
                                                 currentKeyWindowID_ = identity;
                                             }
                                             // Each notification also asks for a look, so a
                                             // notification missed later still gets corrected.
                                             reconcileLater();
                                         }));
    tokens.push_back(center_.addObserver(std::string(Window::didResignKeyNotification), identity,
                                         [this, identity](const Notification&) {
                                             {
                                                 std::lock_guard lock(lock_);
                                                 // The record is cleared only when the resigning
                                                 // window is the one recorded. If another registered
                                                 // window has already become key, its record stays.
                                                 if (currentKeyWindowID_ == identity) {
                                                     currentKeyWindowID_ = nullptr;
                                                 }
                                             }
                                             reconcileLater();
                                         }));
    tokens.push_back(center_.addObserver(std::string(Window::willCloseNotification), identity,
                                         [this, identity](const Notification&) {
                                             // Removing observers from inside a post is safe.
                                             unregisterEditableWindow(identity);
                                         }));
    observerTokens_[identity] = std::move(tokens);
}

void OwnWindowKeyboardGuard::unregisterEditableWindow(const Window& window)
{
    unregisterEditableWindow(window.identity());
}

void OwnWindowKeyboardGuard::unregisterEditableWindow(const void* identity)
{
    {
        std::lock_guard lock(lock_);
        registeredWindows_.erase(identity);
        if (currentKeyWindowID_ == identity) {
            currentKeyWindowID_ = nullptr;
        }
    }
    // observerTokens_ is used only on the main thread, so it is handled outside the lock.
    const auto found = observerTokens_.find(identity);
    if (found == observerTokens_.end()) {
        return;
    }
    // The tokens are moved out and the entry erased before the observers are removed. This keeps
    // the map consistent even though this runs from inside this window's own will-close observer.
    const std::vector<NotificationCenter::ObserverToken> tokens = std::move(found->second);
    observerTokens_.erase(found);
    for (const auto& token : tokens) {
        center_.removeObserver(token);
    }
}

void OwnWindowKeyboardGuard::startSelfHealing()
{
    // exchange returns the old value. True means self-healing was already on, so the call returns
    // at once.
    if (std::exchange(selfHealing_, true)) {
        return;
    }
    windows_.setKeyWindowChangedHandler([this] { reconcileLater(); });
    // Asks for one look now, so a state that is already stale is corrected even if nothing changes
    // later.
    reconcileLater();
}

void OwnWindowKeyboardGuard::reconcileLater()
{
    // A look already due sees this change too: it reads the key window then.
    if (!selfHealing_ || reconcileTimer_.isValid()) {
        return;
    }
    // A one-shot timer. While it is valid, further changes return early, so a burst of changes
    // gives one look reconcileInterval (4 s) after the first of them.
    reconcileTimer_ = Timer::scheduledTimer(mainLoop_, reconcileInterval, false, [this] { reconcile(); });
}

void OwnWindowKeyboardGuard::reconcile()
{
    // Asked before the lock is taken, keeping calls to other objects out of it.
    const void* key = windows_.keyWindow();
    bool healed = false;
    bool wasStuck = false;
    {
        std::lock_guard lock(lock_);
        const void* current = currentKeyWindowID_;
        // If the key window is registered and differs from the record, it is recorded; stuck means
        // another identity was recorded before. If no registered window is key but one is
        // recorded, the record is cleared and counts as stuck. For example, with A recorded and
        // registered B key, the result is healed with stuck true; with A recorded and an
        // unregistered window key, the record is cleared.
        if (key && registeredWindows_.count(key) > 0) {
            if (current != key) {
                healed = true;
                wasStuck = current != nullptr;
                currentKeyWindowID_ = key;
            }
        } else if (current) {
            healed = true;
            wasStuck = true;
            currentKeyWindowID_ = nullptr;
        }
    }
    // Logged only after the lock is released.
    if (healed) {
        Log::print(
            std::string("⚠️ OwnWindowKeyboardGuard self-healed a stale key-window state (was stuck: ") +
            (wasStuck ? "true" : "false") + ").");
    }
}

}  // namespace qm
