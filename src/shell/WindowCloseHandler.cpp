/*
 * Runs the optional hooks that belong to a closing window. Closing settings posts two hooks to the
 * main loop: first the accessory-policy switch, then the status-item replacement. Closing
 * onboarding forgets the window at once. If the onboarding-done default is still false, it also
 * posts the start of the menu-bar agent and its services.
 */
#include "shell/WindowCloseHandler.h"

#include "platform/runtime/MainLoop.h"
#include "platform/storage/UserDefaults.h"

namespace qm {

namespace {

constexpr const char* kOnboardingDoneKey = "hasCompletedOnboarding";

// An empty hook is skipped, so any member of Hooks may be left unset.
template <class F> void callIfSet(const F& hook)
{
    if (hook) {
        hook();
    }
}

}  // namespace

WindowCloseHandler::WindowCloseHandler(MainLoop& mainLoop, UserDefaults& defaults, Hooks hooks)
    : mainLoop_(mainLoop), defaults_(defaults), hooks_(std::move(hooks))
{
}

void WindowCloseHandler::windowWillClose(ClosingWindow window)
{
    switch (window) {
    case ClosingWindow::settings:
        // The hooks run later on the main loop, not during the close, in the order written.
        mainLoop_.post(alive_.guard([this] {
            callIfSet(hooks_.switchToAccessoryPolicy);
            callIfSet(hooks_.replaceStatusItem);
        }));
        return;
    case ClosingWindow::onboarding:
        callIfSet(hooks_.forgetOnboardingWindow);
        // Closing without finishing still starts the agent; onboarding shows again next time.
        if (!defaults_.boolForKey(kOnboardingDoneKey)) {
            mainLoop_.post(alive_.guard([this] { callIfSet(hooks_.activateMenuBarAgentAndStartServices); }));
        }
        return;
    case ClosingWindow::other:
        return;
    }
}

}  // namespace qm
