/*
 * A copyable handle that forwards each call to the shared SimDesktopState for one pid. Each call
 * except axElement takes the state's lock for its whole body and looks the application up by pid,
 * so it acts on whatever the record holds at that moment. Once the record is gone, setters do
 * nothing and queries answer false, 0 or a pid-only RunningApplication, while addWindow and
 * openMenu throw std::logic_error.
 */
#include "platform/sim/workspace/SimApplication.h"

#include <stdexcept>

#include "platform/accessibility/AXRole.h"
#include "platform/sim/desktop/SimDesktopState.h"

namespace qm {

SimApplication::SimApplication(std::shared_ptr<SimDesktopState> state, std::int32_t pid)
    : state_(std::move(state)), pid_(pid)
{
}

RunningApplication SimApplication::runningApplication() const
{
    const auto lock = state_->lock();
    const SimAppRecord* app = state_->application(pid_);
    return app ? app->runningApplication() : RunningApplication{pid_, std::nullopt, std::nullopt};
}

AXUIElement SimApplication::axElement() const
{
    return state_->element(pid_, SimDesktopState::applicationToken(pid_));
}

bool SimApplication::activate() const
{
    const auto lock = state_->lock();
    return state_->activate(pid_);
}

bool SimApplication::isFrontmost() const
{
    const auto lock = state_->lock();
    return state_->frontmostPid() == pid_;
}

void SimApplication::terminate() const
{
    const auto lock = state_->lock();
    state_->terminate(pid_);
}

SimElement SimApplication::addWindow(std::string title, Rect frame) const
{
    // The node is filled in before locking, so the lock covers only its insertion.
    SimNode window;
    window.role = AXRole::window;
    window.subrole = AXRole::standardWindow;
    window.roleDescription = "standard window";
    window.title = std::move(title);
    window.frame = frame;
    const auto lock = state_->lock();
    const std::uint64_t id = state_->addNode(pid_, 0, std::move(window));
    // An id of 0 from the state is read as the application not running, and the caller gets an
    // exception instead of an element with id 0.
    if (id == 0) {
        throw std::logic_error("SimApplication: the application is not running");
    }
    return SimElement(state_, pid_, id);
}

std::uint64_t SimApplication::focusedElementId() const
{
    const auto lock = state_->lock();
    const SimAppRecord* app = state_->application(pid_);
    // Also 0 when the stored focusedElement no longer names a node, so a caller never gets the id
    // of a node the state no longer has.
    return app && state_->node(app->focusedElement) ? app->focusedElement : 0;
}

SimElement SimApplication::openMenu(const std::vector<std::string>& items, Rect frame) const
{
    const auto lock = state_->lock();
    // The state's openMenu returns 0 on failure, just as addNode does, and that case is handled
    // the same way.
    const std::uint64_t id = state_->openMenu(pid_, items, frame);
    if (id == 0) {
        throw std::logic_error("SimApplication: the application is not running");
    }
    return SimElement(state_, pid_, id);
}

void SimApplication::closeMenu() const
{
    const auto lock = state_->lock();
    state_->closeMenu(pid_);
}

void SimApplication::setTreeAvailability(SimTreeAvailability availability) const
{
    const auto lock = state_->lock();
    // With no record, the setting is dropped, not kept for later.
    if (SimAppRecord* app = state_->application(pid_)) {
        app->tree = availability;
    }
}

void SimApplication::setAcceptsManualAccessibility(bool accepts) const
{
    const auto lock = state_->lock();
    if (SimAppRecord* app = state_->application(pid_)) {
        app->acceptsManualAccessibility = accepts;
    }
}

void SimApplication::setAcceptsEnhancedUserInterface(bool accepts) const
{
    const auto lock = state_->lock();
    if (SimAppRecord* app = state_->application(pid_)) {
        app->acceptsEnhancedUserInterface = accepts;
    }
}

bool SimApplication::manualAccessibility() const
{
    const auto lock = state_->lock();
    const SimAppRecord* app = state_->application(pid_);
    return app && app->manualAccessibility;
}

bool SimApplication::enhancedUserInterface() const
{
    const auto lock = state_->lock();
    const SimAppRecord* app = state_->application(pid_);
    return app && app->enhancedUserInterface;
}

void SimApplication::setResponseDelay(double seconds) const
{
    const auto lock = state_->lock();
    if (SimAppRecord* app = state_->application(pid_)) {
        app->responseDelay = seconds;
    }
}

void SimApplication::setWhileAnswering(std::function<void()> happening) const
{
    const auto lock = state_->lock();
    if (SimAppRecord* app = state_->application(pid_)) {
        app->whileAnswering = std::move(happening);
    }
}

void SimApplication::setKeyHandler(std::function<void(const KeyEvent&)> handler) const
{
    const auto lock = state_->lock();
    if (SimAppRecord* app = state_->application(pid_)) {
        // If the record is gone, the handler is never stored and is destroyed when this call
        // returns.
        app->keyHandler = std::move(handler);
    }
}

}  // namespace qm
