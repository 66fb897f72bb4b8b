#include "capture/EventTapManager.h"

#include <utility>

#include "capture/CaptureNotifications.h"
#include "capture/CaptureRouterController.h"

namespace qm {

EventTapManager::EventTapManager(EventTapServices services)
    : services_(std::move(services)), hops_(services_.tapFactory, services_.mainLoop, *this),
      lifecycle_(services_, hops_,
                 [gate = hops_.gate(), dispatcher = &dispatcher_](const KeyEvent& event) {
                     return KeyDispatcher::eventTapCallback(*gate, dispatcher, event);
                 }),
      dispatcher_(services_, hops_, lifecycle_, typingContext_), typingContext_(services_, hops_)
{
    dispatcher_.loadShortcutPreferences();
    observeAIPromptNotifications();
    // What the keyboard may hold back changes off the key path too: as
    // suggestions show and go, and as a field's parked typing comes back.
    const auto publish = [gate = hops_.gate(), dispatcher = &dispatcher_] {
        if (const EventTapCallGate::Pass pass(*gate); pass) {
            dispatcher->publishSwallowableKeys();
        }
    };
    typingContext_.setKeyFlagsChanged(publish);
    services_.captureRouter.passiveWatch().setTerminatorCanCompleteChanged(publish);
}

EventTapManager::~EventTapManager()
{
    hops_.gate()->close();
    for (const auto& token : observers_) {
        services_.notificationCenter.removeObserver(token);
    }
    lifecycle_.stop();
}

void EventTapManager::observeAIPromptNotifications()
{
    const auto observe = [this](std::string name, bool promptMode) {
        // Any thread may post these names, so the observer goes through the gate.
        observers_.push_back(services_.notificationCenter.addObserver(
            std::move(name), nullptr, [this, gate = hops_.gate(), promptMode](const Notification&) {
                if (const EventTapCallGate::Pass pass(*gate); pass) {
                    typingContext_.setAIPromptMode(promptMode);
                }
            }));
    };
    observe(CaptureNotifications::triggerAIQuickActions, true);
    // A Return in the prompt ("CommitAIPrompt") first generates, then inserts:
    // the prompt keeps the keyboard until its answer is inserted (which ends
    // prompt mode with it) or it is cancelled.
    observe(CaptureNotifications::cancelAIPrompt, false);
}

}  // namespace qm
