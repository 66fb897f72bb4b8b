/*
 * Serves the accessibility interface from libatspi, running every bus call on one worker thread
 * against a WorkerState that only the worker's tasks touch. The object itself keeps the listeners,
 * timeouts and the cached trust answer under its mutexes. start() posts the setup: the event
 * listener, the text-change subscription, the caret watch and the application join and leave
 * listeners, then a first desktop scan and checks. call() refuses when trust is missing or the
 * element is this process's own, then runs its body on the worker under a bus timeout. The
 * destructor stops the caret watch, deregisters on the worker and releases the state there.
 */
#include "platform/linux/accessibility/AtSpiAccessibility.h"

#include <algorithm>

#include <unistd.h>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/linux/accessibility/AtSpiAXObserver.h"
#include "platform/linux/accessibility/AtSpiAccessibilityWorkerState.h"
#include "platform/linux/accessibility/AtSpiBusAddress.h"
#include "platform/linux/accessibility/AtSpiCaretWatch.h"
#include "platform/linux/accessibility/AtSpiRoles.h"
#include "platform/linux/accessibility/AtSpiStrings.h"
#include "platform/linux/accessibility/AtSpiVisit.h"
#include "platform/linux/accessibility/AtSpiWorker.h"

namespace qm {

namespace {

// isEnabled reuses its last answer for this long before asking isEnabled_ again.
constexpr auto trustRecheck = std::chrono::milliseconds(500);

}  // namespace

AtSpiAccessibility::AtSpiAccessibility(MainLoop& mainLoop, std::shared_ptr<AtSpiWorker> worker,
                                       IsEnabled isEnabled)
    : mainLoop_(mainLoop), worker_(std::move(worker)), isEnabled_(std::move(isEnabled)),
      state_(std::make_shared<WorkerState>())
{
}

AtSpiAccessibility::~AtSpiAccessibility()
{
    // Copied under the lock and stopped outside it.
    std::shared_ptr<AtSpiCaretWatch> caretWatch;
    {
        std::lock_guard lock(caretMutex_);
        caretWatch = caretWatch_;
    }
    if (caretWatch) {
        caretWatch->stop();
    }
    // The table and the listener belong to the worker's thread.
    worker_->run(
        [state = state_] {
            if (state->listener) {
                // Given back, for libatspi's own removal to take.
                if (!state->textChangesHeard) {
                    AtSpiEventSubscriptions::subscribe(AtSpiEventSubscriptions::textChangedRule, true);
                }
                if (!state->caretSender.empty()) {
                    AtSpiEventSubscriptions::hearCaretMovesOnAtspi(true);
                }
                for (const char* type : AtSpiHeardEvents::listened) {
                    atspi_event_listener_deregister(state->listener.get(), type, nullptr);
                }
                atspi_event_listener_deregister(state->listener.get(), AtSpiHeardEvents::applicationJoined,
                                                nullptr);
                atspi_event_listener_deregister(state->listener.get(), AtSpiHeardEvents::applicationLeft,
                                                nullptr);
                state->listener.reset();
            }
            // Waits at most five seconds; the state stays alive through the reference the task
            // holds even if the wait ends first.
            state->events.clear();
        },
        std::chrono::seconds(5));
    // The destructor's own reference to the state is dropped on the worker, after the tasks queued
    // before it.
    worker_->post([state = std::move(state_)]() mutable { state.reset(); });
}

void AtSpiAccessibility::start()
{
    // The state is held strongly and the object weakly: the state must outlive the listener, whose
    // callback gets the raw state pointer as its user data.
    worker_->post([weak = weak_from_this(), state = state_] {
        state->owner = weak;
        state->listener = GObjectRef<AtspiEventListener>::adopt(
            atspi_event_listener_new(&AtSpiAccessibility::onEvent, state.get(), nullptr));
        for (const char* type : AtSpiHeardEvents::listened) {
            atspi_event_listener_register(state->listener.get(), type, nullptr);
        }
        if (!state->textChangesHeard) {
            AtSpiEventSubscriptions::subscribe(AtSpiEventSubscriptions::textChangedRule, false);
        }
        // With no bus address there is no caret watch; keyCaretWatch_ stays null and the key-path
        // methods return false.
        if (const auto address = AtSpiBusAddress::find()) {
            state->caretWatch =
                AtSpiCaretWatch::open(*address, [weak](std::string_view sender, std::string_view path) {
                    if (const auto self = weak.lock()) {
                        self->caretMoved(sender, path);
                    }
                });
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->caretMutex_);
                self->caretWatch_ = state->caretWatch;
                // A raw pointer for the key path, which reads it without taking caretMutex_;
                // caretWatch_ keeps it alive.
                self->keyCaretWatch_.store(state->caretWatch.get());
            }
        }
        const auto desktop = GObjectRef<AtspiAccessible>::adopt(atspi_get_desktop(0));
        atspi_event_listener_register_with_app(state->listener.get(), AtSpiHeardEvents::applicationJoined,
                                               nullptr, desktop.get(), nullptr);
        atspi_event_listener_register_with_app(state->listener.get(), AtSpiHeardEvents::applicationLeft,
                                               nullptr, desktop.get(), nullptr);
        atspi_set_timeout(static_cast<gint>(defaultTimeout.count()),
                          static_cast<gint>(defaultTimeout.count()));
        // The first scan lets the checks below report the state that holds before any event
        // arrives.
        state->focus.scanDesktop();
        if (auto self = weak.lock()) {
            self->checkSecureField(*state);
            self->checkFocusedApplication(*state);
            self->followCarets(*state);
        }
    });
}

// Blocks the caller up to defaultTimeout; textChangesHeard makes only the first call subscribe.
void AtSpiAccessibility::hearTextChanges()
{
    worker_->run(
        [state = state_] {
            if (state->textChangesHeard) {
                return;
            }
            state->textChangesHeard = true;
            // Waited for: the next change is heard.
            DBusError error;
            dbus_error_init(&error);
            AtSpiEventSubscriptions::subscribe(AtSpiEventSubscriptions::textChangedRule, true, &error);
            dbus_error_free(&error);
        },
        defaultTimeout);
}

void AtSpiAccessibility::setFocusedApplicationListener(FocusedApplicationListener listener)
{
    {
        std::lock_guard lock(focusedApplicationMutex_);
        focusedApplicationListener_ = std::move(listener);
        if (!focusedApplicationListener_) {
            return;
        }
    }
    worker_->post([weak = weak_from_this(), state = state_] {
        if (auto self = weak.lock()) {
            // -1 makes the check below report any pid of 0 or more, so the newly set listener
            // learns the current application at once.
            state->toldApplication = -1;
            self->checkFocusedApplication(*state);
        }
    });
}

void AtSpiAccessibility::checkFocusedApplication(WorkerState& state)
{
    std::unique_lock lock(focusedApplicationMutex_);
    if (!focusedApplicationListener_) {
        return;
    }
    // Unlocked for the bus calls so that setting a listener is not held up by them; relocked
    // before the listener is called.
    lock.unlock();
    // The tracked focus, or the active window when nothing is focused.
    AtspiAccessible* anchor = state.focus.tracked();
    if (anchor == nullptr) {
        anchor = state.focus.activeWindow();
    }
    std::int32_t pid = anchor != nullptr ? state.table.pidOf(anchor) : 0;
    // Without trust every application is reported as 0.
    if (pid > 0 && !isEnabled()) {
        pid = 0;
    }
    // Reports only a change: the same pid found twice calls the listener once.
    if (pid == state.toldApplication) {
        return;
    }
    state.toldApplication = pid;
    std::string name;
    if (AtspiAccessible* application = pid > 0 ? state.table.applicationOf(pid) : nullptr) {
        name = AtSpiStrings::take(atspi_accessible_get_name(application, nullptr));
    }
    lock.lock();
    if (focusedApplicationListener_) {
        focusedApplicationListener_(pid, name);
    }
}

void AtSpiAccessibility::setSecureFieldListener(SecureFieldListener listener)
{
    std::lock_guard lock(mutex_);
    secureFieldListener_ = std::move(listener);
}

void AtSpiAccessibility::checkSecureField(WorkerState& state)
{
    AtspiAccessible* focused = state.focus.tracked();
    const std::uint64_t token = state.table.tokenOf(focused);
    // Token 0 (nothing focused, or an element without a token) is checked every time; a known
    // token only once.
    if (token != 0 && token == state.secureCheckedFor) {
        return;
    }
    state.secureCheckedFor = token;
    // Our own windows are never asked.
    const bool secure = focused != nullptr &&
                        state.table.pidOf(focused) != static_cast<std::int32_t>(getpid()) &&
                        AtSpiRoles::isSecure(atspi_accessible_get_role(focused, nullptr));
    // The listener hears only changes of the secure flag.
    if (secure == state.secureFieldFocused) {
        return;
    }
    state.secureFieldFocused = secure;
    // Copied under the lock and called outside it.
    SecureFieldListener listener;
    {
        std::lock_guard lock(mutex_);
        listener = secureFieldListener_;
    }
    if (listener) {
        listener(secure);
    }
}

// --- Elements and calls ---

AXUIElement AtSpiAccessibility::systemWideElement()
{
    return AXUIElement(shared_from_this(), 0, AtSpiElementTable::systemWideToken);
}

AXUIElement AtSpiAccessibility::applicationElement(std::int32_t pid)
{
    return AXUIElement(shared_from_this(), pid, AtSpiElementTable::applicationToken(pid));
}

AXUIElement AtSpiAccessibility::elementFor(WorkerState& state, AtspiAccessible* accessible)
{
    const std::int32_t pid = state.table.pidOf(accessible);
    // Told by the object's path, without asking its application.
    if (g_strcmp0(accessible->parent.path, ATSPI_DBUS_PATH_ROOT) == 0) {
        return AXUIElement(shared_from_this(), pid, AtSpiElementTable::applicationToken(pid));
    }
    return AXUIElement(shared_from_this(), pid, state.table.tokenOf(accessible));
}

bool AtSpiAccessibility::isEnabled()
{
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        // A default time point means never checked. Checked at t, a call at t+300 ms returns the
        // cached answer and one at t+600 ms asks again.
        if (enabledCheckedAt_ != std::chrono::steady_clock::time_point() &&
            now - enabledCheckedAt_ < trustRecheck) {
            return enabled_;
        }
    }
    // Asked outside the lock, so two callers at once may both ask.
    const bool enabled = isEnabled_();
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    enabledCheckedAt_ = now;
    return enabled;
}

std::chrono::milliseconds AtSpiAccessibility::timeoutFor(std::uint64_t token) const
{
    std::lock_guard lock(mutex_);
    if (const auto found = timeouts_.find(token); found != timeouts_.end()) {
        return found->second;
    }
    return defaultTimeout_;
}

AXError AtSpiAccessibility::setMessagingTimeout(const AXUIElement& element, float seconds)
{
    // 0.25 s becomes 250 ms; a positive value that rounds to 0 ms is still stored, and call()
    // raises it to minimumCallTimeout.
    const auto timeout = std::chrono::round<std::chrono::milliseconds>(std::chrono::duration<float>(seconds));
    std::lock_guard lock(mutex_);
    if (element.token() == AtSpiElementTable::systemWideToken) {
        // Zero or less restores defaultTimeout for the whole system; for an element it removes the
        // override, which then falls back to defaultTimeout_.
        defaultTimeout_ = seconds > 0 ? timeout : defaultTimeout;
    } else if (seconds > 0) {
        timeouts_[element.token()] = timeout;
    } else {
        timeouts_.erase(element.token());
    }
    return AXError::success;
}

AXError AtSpiAccessibility::call(const AXUIElement& element, const std::function<AXError(WorkerState&)>& body)
{
    if (!isEnabled()) {
        return AXError::apiDisabled;
    }
    // This program's own windows answer the bus on its main thread, which
    // may be the caller or be waiting for it: the call would only wait for
    // itself until the timeout. Nothing needs our own fields through the bus.
    if (element.pid() == static_cast<std::int32_t>(getpid())) {
        return AXError::cannotComplete;
    }
    // With a 1 s timeout the bus calls may take 1 s each and the caller waits up to 3.1 s.
    const std::chrono::milliseconds timeout = std::max(minimumCallTimeout, timeoutFor(element.token()));
    // Shared with the task so that a task still running after the wait ends writes into live
    // memory; the caller then returns cannotComplete.
    auto result = std::make_shared<AXError>(AXError::cannotComplete);
    const bool finished = worker_->run(
        [self = shared_from_this(), body, result, timeout] {
            // Never 0 or less: libatspi then fails every later call at once.
            const auto busMs = static_cast<gint>(timeout.count());
            atspi_set_timeout(busMs, busMs);
            // Kept for bodies that need the timeout of the call they run in.
            self->state_->callTimeout = timeout;
            *result = body(*self->state_);
        },
        3 * timeout + std::chrono::milliseconds(100));
    return finished ? *result : AXError::cannotComplete;
}

bool AtSpiAccessibility::noteKeyDelivered(bool mayBeginTrigger)
{
    // The delivery time from keyEcho_ is handed to the caret watch; false when there is no watch
    // or it declines the key.
    const std::int64_t at = keyEcho_.noteKeyDelivered();
    AtSpiCaretWatch* watch = keyCaretWatch_.load();
    return watch != nullptr && watch->noteKey(mayBeginTrigger, at);
}

bool AtSpiAccessibility::noteKeyForCaretWatch(bool mayBeginTrigger)
{
    AtSpiCaretWatch* watch = keyCaretWatch_.load();
    return watch != nullptr &&
           watch->noteKey(mayBeginTrigger, std::chrono::steady_clock::now().time_since_epoch().count());
}

void AtSpiAccessibility::wakeCaretWatch()
{
    if (AtSpiCaretWatch* watch = keyCaretWatch_.load()) {
        watch->wake();
    }
}

void AtSpiAccessibility::awaitKeyEcho(std::string_view attribute)
{
    // The worker hears the echo only between its tasks: waited for there,
    // it would never come.
    if (worker_->isWorkerThread()) {
        // On the worker a wait would block the only thread that can hear the echo.
        return;
    }
    // Text attributes wait for the text echo, the selected range for the caret echo, and any other
    // attribute waits for nothing.
    if (attribute == AXAttribute::value || attribute == AXAttribute::selectedText ||
        attribute == AXAttribute::numberOfCharacters) {
        keyEcho_.await(AtSpiKeyEcho::Kind::text);
    } else if (attribute == AXAttribute::selectedTextRange) {
        keyEcho_.await(AtSpiKeyEcho::Kind::caret);
    }
}

bool AtSpiAccessibility::runTogether(const std::function<void()>& body, std::chrono::milliseconds wait)
{
    // Already on the worker, the body runs at once and no echo is awaited.
    if (worker_->isWorkerThread()) {
        body();
        return true;
    }
    // Both echoes are awaited before the body is queued, so it reads what the keys typed so far
    // have produced.
    keyEcho_.await(AtSpiKeyEcho::Kind::text);
    keyEcho_.await(AtSpiKeyEcho::Kind::caret);
    return worker_->run(
        [self = shared_from_this(), body] {
            AtSpiVisit visit;
            // A visit reads the field before it edits it: the watch of the
            // edit is asked for first, so that the bus daemon answers meanwhile.
            AtSpiTextChanges& changes = self->state_->textChanges;
            changes.prepare(self->state_->focus.tracked());
            body();
            changes.stop();
        },
        wait);
}

void AtSpiAccessibility::setFrontmostProcess(FrontmostProcess frontmost)
{
    std::lock_guard lock(frontmostMutex_);
    frontmost_ = std::move(frontmost);
}

void AtSpiAccessibility::setKeyWindow(KeyWindow window)
{
    std::lock_guard lock(frontmostMutex_);
    keyWindow_ = std::move(window);
}

std::uint64_t AtSpiAccessibility::keyWindow()
{
    std::lock_guard lock(frontmostMutex_);
    return keyWindow_ ? keyWindow_() : 0;
}

AXError AtSpiAccessibility::createObserver(std::int32_t pid, AXObserver::Callback callback,
                                           std::shared_ptr<AXObserver>& observer)
{
    if (pid <= 0) {
        return AXError::illegalArgument;
    }
    // Shared for the same reason as the result in call().
    auto found = std::make_shared<bool>(false);
    const AXError error = call(applicationElement(pid), [pid, found](WorkerState& state) {
        *found = state.table.applicationOf(pid) != nullptr;
        return AXError::success;
    });
    if (error != AXError::success) {
        return error;
    }
    // The call succeeded but the bus has no application with this pid.
    if (!*found) {
        return AXError::cannotComplete;
    }
    // Hands the observer a weak route to hearTextChanges, so its first valueChanged registration
    // subscribes to text changes.
    auto created = std::make_shared<AtSpiAXObserver>(mainLoop_, pid, AtSpiElementTable::applicationToken(pid),
                                                     std::move(callback), [weak = weak_from_this()] {
                                                         if (const auto self = weak.lock()) {
                                                             self->hearTextChanges();
                                                         }
                                                     });
    observers_.add(created);
    observer = std::move(created);
    return AXError::success;
}

}  // namespace qm
