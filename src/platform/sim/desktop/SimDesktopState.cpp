/*
 * Keeps the desktop model: applications by pid, nodes by id, trust, the frontmost application,
 * per-token messaging timeouts, and observers with their notification registrations. Its methods
 * do not take the lock themselves, except deliver, so callers hold it. Applications and nodes are
 * never erased: terminate and removeNode mark them dead, and node and application filter those
 * out, while ids and pids come from counters and are not handed out again. Changes to text,
 * selection and focus call notify, which posts tasks to the main loop. deliver later retakes the
 * lock, checks that the registration still exists, and calls the observer outside the lock.
 */
#include "platform/sim/desktop/SimDesktopState.h"

#include <algorithm>

#include "platform/accessibility/AXElementBackend.h"
#include "platform/accessibility/AXNotification.h"
#include "platform/accessibility/AXRole.h"
#include "platform/sim/accessibility/SimAXObserver.h"
#include "platform/workspace/Workspace.h"

namespace qm {

std::uint64_t SimDesktopState::applicationToken(std::int32_t pid)
{
    // Sets the top bit and keeps the pid's low 32 bits. Example: pid 42 gives 0x800000000000002A.
    return (std::uint64_t{1} << 63) | static_cast<std::uint32_t>(pid);
}

bool SimDesktopState::isApplicationToken(std::uint64_t token)
{
    return (token >> 63) != 0;
}

SimDesktopState::SimDesktopState(MainLoop& mainLoop) : mainLoop_(mainLoop) {}

AXUIElement SimDesktopState::element(std::int32_t pid, std::uint64_t token) const
{
    return AXUIElement(backend_.lock(), pid, token);
}

// Only registrations and observers are dropped. Applications and nodes stay, but alive_ set to
// false makes notify a no-op and deliver return early.
void SimDesktopState::shutdown()
{
    alive_ = false;
    registrations_.clear();
    observers_.clear();
}

bool SimDesktopState::checkTrust(bool prompt)
{
    // Returns trust as it was before any prompt, so a prompt answered yes still returns false here
    // and true on the next check. Each prompt shown while untrusted is counted.
    const bool trusted = trusted_;
    if (prompt && !trusted) {
        ++promptCount_;
        if (promptAnswer_.value_or(false)) {
            trusted_ = true;  // seen by the next check, as a grant in the prompt is
        }
    }
    return trusted;
}

std::int32_t SimDesktopState::addApplication(std::optional<std::string> bundleId,
                                             std::optional<std::string> name)
{
    // Pids count up from nextPid_ and are not reused, even after terminate.
    const std::int32_t pid = nextPid_++;
    SimAppRecord& app = apps_[pid];
    app.pid = pid;
    app.bundleId = std::move(bundleId);
    app.name = std::move(name);
    return pid;
}

SimAppRecord* SimDesktopState::application(std::int32_t pid)
{
    const auto found = apps_.find(pid);
    return found != apps_.end() && found->second.running ? &found->second : nullptr;
}

std::vector<RunningApplication> SimDesktopState::runningApplications() const
{
    std::vector<RunningApplication> result;
    for (const auto& [pid, app] : apps_) {
        if (app.running) {
            result.push_back(app.runningApplication());
        }
    }
    return result;
}

bool SimDesktopState::activate(std::int32_t pid)
{
    const SimAppRecord* app = application(pid);
    if (!app || !alive_) {
        return false;
    }
    // Activating the frontmost application again returns true without posting another
    // notification.
    if (frontmost_ == pid) {
        return true;
    }
    frontmost_.store(pid, std::memory_order_relaxed);
    refreshSecureInput();
    // The activation notification is posted on the main loop through a weak pointer, so it is
    // dropped if the state is gone by then.
    mainLoop_.post([weak = weak_from_this(), running = app->runningApplication()] {
        if (auto state = weak.lock()) {
            UserInfo userInfo;
            userInfo.set(std::string(Workspace::applicationUserInfoKey), UserInfo::Value::opaque(running));
            state->workspaceCenter_.post(std::string(Workspace::didActivateApplicationNotification), nullptr,
                                         std::move(userInfo));
        }
    });
    return true;
}

void SimDesktopState::terminate(std::int32_t pid)
{
    SimAppRecord* app = application(pid);
    if (!app) {
        return;
    }
    // The record stays in apps_ with running false, so application returns null for this pid from
    // now on, and all its nodes are marked dead. Registrations for the pid are removed, but
    // observer records stay.
    app->running = false;
    for (auto& [id, node] : nodes_) {
        if (node.pid == pid) {
            node.alive = false;
        }
    }
    if (frontmost_ == pid) {
        frontmost_.store(0, std::memory_order_relaxed);
    }
    refreshSecureInput();
    std::erase_if(registrations_, [pid](const Registration& r) { return r.pid == pid; });
}

SimNode* SimDesktopState::node(std::uint64_t id)
{
    const auto found = nodes_.find(id);
    // A node is live only while it has not been removed and its application still runs.
    if (found == nodes_.end() || !found->second.alive || !application(found->second.pid)) {
        return nullptr;
    }
    return &found->second;
}

std::uint64_t SimDesktopState::addNode(std::int32_t pid, std::uint64_t parent, SimNode node)
{
    SimAppRecord* app = application(pid);
    SimNode* parentNode = parent != 0 ? this->node(parent) : nullptr;
    // A parent must be live and belong to the same application; otherwise the node is not added
    // and 0 is returned.
    if (!app || (parent != 0 && (!parentNode || parentNode->pid != pid))) {
        return 0;
    }
    const std::uint64_t id = nextNodeId_++;
    node.id = id;
    node.pid = pid;
    node.parent = parent;
    node.alive = true;
    if (parentNode) {
        parentNode->children.push_back(id);
    } else {
        app->topLevel.push_back(id);
        // The first top-level window added becomes the focused window when none is set.
        if (app->focusedWindow == 0 && node.role == AXRole::window) {
            app->focusedWindow = id;
        }
    }
    nodes_.emplace(id, std::move(node));
    return id;
}

void SimDesktopState::collectSubtree(std::uint64_t id, std::vector<std::uint64_t>& ids)
{
    // The id is recorded even when its node is no longer live, but only live nodes are descended
    // into. removeNode calls this before marking anything dead, because node would hide dead
    // children.
    ids.push_back(id);
    if (const SimNode* n = node(id)) {
        for (const std::uint64_t child : n->children) {
            collectSubtree(child, ids);
        }
    }
}

void SimDesktopState::removeNode(std::uint64_t id)
{
    SimNode* target = node(id);
    if (!target) {
        return;
    }
    SimAppRecord* app = application(target->pid);
    // A top-level element has parent 0, so this lookup fails and the element is removed from the
    // application's top-level list instead.
    if (SimNode* parent = node(target->parent)) {
        std::erase(parent->children, id);
    } else {
        std::erase(app->topLevel, id);
    }
    std::vector<std::uint64_t> removed;
    collectSubtree(id, removed);
    for (const std::uint64_t each : removed) {
        nodes_[each].alive = false;
    }
    const auto wasRemoved = [&](std::uint64_t each) {
        return std::find(removed.begin(), removed.end(), each) != removed.end();
    };
    // Focus cleared this way sends no focus notification, but secure input is recomputed.
    if (wasRemoved(app->focusedElement)) {
        app->focusedElement = 0;
        refreshSecureInput();
    }
    if (wasRemoved(app->openMenu)) {
        app->openMenu = 0;
    }
    // The first remaining top-level window takes over, or 0 if none is left.
    if (wasRemoved(app->focusedWindow)) {
        app->focusedWindow = 0;
        for (const std::uint64_t top : app->topLevel) {
            if (node(top) && node(top)->role == AXRole::window) {
                app->focusedWindow = top;
                break;
            }
        }
    }
}

std::uint64_t SimDesktopState::windowOf(std::uint64_t id)
{
    // Walks parents up to the top-level element and returns it only when it is a window. An
    // element under a menu, or a link to a node that is no longer live on the way, gives 0.
    for (SimNode* n = node(id); n; n = node(n->parent)) {
        if (n->parent == 0) {
            return n->role == AXRole::window ? n->id : 0;
        }
    }
    return 0;
}

void SimDesktopState::focus(std::uint64_t id)
{
    SimNode* target = node(id);
    if (!target) {
        return;
    }
    SimAppRecord* app = application(target->pid);
    // Focusing the already focused element changes nothing and sends no notification.
    if (app->focusedElement == id) {
        return;
    }
    app->focusedElement = id;
    refreshSecureInput();
    // Elements outside any window, such as menus, leave the focused window as it was.
    if (const std::uint64_t window = windowOf(id)) {
        app->focusedWindow = window;
    }
    notify(target->pid, id, AXNotification::focusedUIElementChanged);
}

std::uint64_t SimDesktopState::openMenu(std::int32_t pid, const std::vector<std::string>& items,
                                        const Rect& frame)
{
    SimAppRecord* app = application(pid);
    if (!app) {
        return 0;
    }
    // An application has at most one open menu: an open one is closed first, restoring its earlier
    // focus, before the new menu records focusBeforeMenu.
    closeMenu(pid);
    SimNode menu;
    menu.role = AXRole::menu;
    menu.roleDescription = "menu";
    menu.frame = frame;
    const std::uint64_t id = addNode(pid, 0, std::move(menu));
    double y = frame.y();
    for (const std::string& item : items) {
        SimNode entry;
        entry.role = AXRole::menuItem;
        entry.roleDescription = "menu item";
        entry.title = item;
        // Items stack 22 points tall from the menu's top. With a frame y of 100, three items sit
        // at 100, 122 and 144.
        entry.frame = {frame.x(), y, frame.width(), 22};
        y += 22;
        addNode(pid, id, std::move(entry));
    }
    app->focusBeforeMenu = app->focusedElement;
    app->openMenu = id;
    focus(id);
    return id;
}

void SimDesktopState::closeMenu(std::int32_t pid)
{
    SimAppRecord* app = application(pid);
    if (!app || app->openMenu == 0) {
        return;
    }
    const std::uint64_t previous = app->focusBeforeMenu;
    removeNode(app->openMenu);
    app->openMenu = 0;
    app->focusBeforeMenu = 0;
    // Focus returns to the element focused before the menu only if that element is still live.
    if (node(previous)) {
        focus(previous);
    }
}

void SimDesktopState::setSelection(SimNode& field, AXTextRange range)
{
    // An unchanged selection sends no notification.
    if (field.selection == range) {
        return;
    }
    field.selection = range;
    notify(field.pid, field.id, AXNotification::selectedTextChanged);
}

void SimDesktopState::replaceText(SimNode& field, std::size_t start, std::size_t end,
                                  std::u16string_view text)
{
    // Both ends are clamped to the text, and end never falls before start. For text abc, start 5
    // and end 1 become 3 and 3, an append. valueChanged is sent first, then the caret moves after
    // the inserted text, which sends selectedTextChanged if it moved.
    start = std::min(start, field.text.size());
    end = std::clamp(end, start, field.text.size());
    field.text.replace(start, end - start, text);
    notify(field.pid, field.id, AXNotification::valueChanged);
    setSelection(field, {static_cast<std::int64_t>(start + text.size()), 0});
}

void SimDesktopState::setText(SimNode& field, std::u16string text)
{
    field.text = std::move(text);
    notify(field.pid, field.id, AXNotification::valueChanged);
    setSelection(field, {static_cast<std::int64_t>(field.text.size()), 0});
}

void SimDesktopState::setTextWatcher(std::uint64_t id, std::function<void()> handler)
{
    if (handler) {
        // Each new handler gets a fresh scheduled flag, so a task still pending for a replaced
        // handler keeps its own flag.
        textWatchers_[id] = TextWatcher{std::move(handler), std::make_shared<std::atomic<bool>>(false)};
    } else {
        textWatchers_.erase(id);
    }
}

void SimDesktopState::notify(std::int32_t pid, std::uint64_t token, std::string_view notification)
{
    if (!alive_) {
        return;
    }
    // Text watchers are coalesced: exchange sets the flag, and only the caller that found it clear
    // posts a task, so a burst of changes runs the handler once. The flag is cleared before the
    // handler runs, so a change made inside the handler schedules another run.
    if (notification == AXNotification::valueChanged || notification == AXNotification::selectedTextChanged) {
        const auto watcher = textWatchers_.find(token);
        if (watcher != textWatchers_.end() && !watcher->second.scheduled->exchange(true)) {
            mainLoop_.post([handler = watcher->second.handler, scheduled = watcher->second.scheduled] {
                scheduled->store(false);
                handler();
            });
        }
    }
    // A registration matches on pid and name, for either the exact element or the application as a
    // whole, so a registration on an application hears about all its elements.
    for (const Registration& registration : registrations_) {
        if (registration.pid != pid || registration.notification != notification ||
            (registration.token != token && registration.token != applicationToken(pid))) {
            continue;
        }
        // The observer's gate is checked now. A missing or expired observer is not filtered here,
        // and deliver discards that task later.
        if (const auto record = observers_.find(registration.observerId); record != observers_.end()) {
            if (const auto observer = record->second.observer.lock();
                observer && !observer->passesGate(element(pid, token), notification)) {
                continue;
            }
        }
        // Only the registration id travels with the task, so a registration removed before the
        // task runs delivers nothing.
        mainLoop_.post([weak = weak_from_this(), id = registration.id, pid, token,
                        name = std::string(notification)] { deliver(weak, id, pid, token, name); });
    }
}

void SimDesktopState::deliver(const std::weak_ptr<SimDesktopState>& weakState, std::uint64_t registrationId,
                              std::int32_t pid, std::uint64_t token, const std::string& notification)
{
    const auto state = weakState.lock();
    if (!state) {
        return;
    }
    // The observer is found under the lock, and its callback runs after the lock is released.
    // Delivery also needs the observer record to be marked onMainLoop.
    std::shared_ptr<SimAXObserver> observer;
    {
        const auto lock = state->lock();
        const auto registration =
            std::find_if(state->registrations_.begin(), state->registrations_.end(),
                         [registrationId](const Registration& r) { return r.id == registrationId; });
        if (!state->alive_ || registration == state->registrations_.end()) {
            return;
        }
        const auto record = state->observers_.find(registration->observerId);
        if (record == state->observers_.end() || !record->second.onMainLoop) {
            return;
        }
        observer = record->second.observer.lock();
    }
    if (observer) {
        observer->deliver(state->element(pid, token), notification);
    }
}

bool SimDesktopState::isSecureInputOn()
{
    // Secure input is on when secureInputRequested_ is set, or when the frontmost application's
    // focused element is a secure text field.
    if (secureInputRequested_) {
        return true;
    }
    const SimAppRecord* app = application(frontmostPid());
    const SimNode* focused = app ? node(app->focusedElement) : nullptr;
    return focused && focused->isSecure();
}

void SimDesktopState::refreshSecureInput()
{
    // Published into an atomic with release ordering, for readers that do not take the lock.
    secureInputOn_.store(isSecureInputOn(), std::memory_order_release);
}

double SimDesktopState::messagingTimeout(std::uint64_t token) const
{
    const auto found = timeouts_.find(token);
    return found != timeouts_.end() ? found->second : defaultTimeout_;
}

void SimDesktopState::setMessagingTimeout(std::uint64_t token, double seconds)
{
    // The system-wide token sets the default for all tokens without their own timeout. A
    // non-positive value restores defaultMessagingTimeout there, and elsewhere it removes the
    // token's own timeout.
    if (token == systemWideToken) {
        defaultTimeout_ = seconds > 0 ? seconds : defaultMessagingTimeout;
    } else if (seconds > 0) {
        timeouts_[token] = seconds;
    } else {
        timeouts_.erase(token);
    }
}

std::uint64_t SimDesktopState::addObserver(const std::shared_ptr<SimAXObserver>& observer, std::int32_t pid)
{
    const std::uint64_t id = nextObserverId_++;
    // New observers start off the main loop, so deliver passes nothing to them until
    // setObserverOnMainLoop marks them.
    observers_[id] = ObserverRecord{observer, pid, false};
    return id;
}

void SimDesktopState::removeObserver(std::uint64_t observerId)
{
    observers_.erase(observerId);
    // Removing an observer also removes all its registrations.
    std::erase_if(registrations_, [observerId](const Registration& r) { return r.observerId == observerId; });
}

void SimDesktopState::setObserverOnMainLoop(std::uint64_t observerId, bool onMainLoop)
{
    const auto found = observers_.find(observerId);
    if (found != observers_.end()) {
        found->second.onMainLoop = onMainLoop;
    }
}

AXError SimDesktopState::addRegistration(std::uint64_t observerId, std::int32_t pid, std::uint64_t token,
                                         std::string_view notification)
{
    // A duplicate has the same observer, token and name; the pid is not compared.
    for (const Registration& r : registrations_) {
        if (r.observerId == observerId && r.token == token && r.notification == notification) {
            return AXError::notificationAlreadyRegistered;
        }
    }
    registrations_.push_back({nextRegistrationId_++, observerId, pid, token, std::string(notification)});
    return AXError::success;
}

AXError SimDesktopState::removeRegistration(std::uint64_t observerId, std::uint64_t token,
                                            std::string_view notification)
{
    const auto removed = std::erase_if(registrations_, [&](const Registration& r) {
        return r.observerId == observerId && r.token == token && r.notification == notification;
    });
    return removed > 0 ? AXError::success : AXError::notificationNotRegistered;
}

}  // namespace qm
