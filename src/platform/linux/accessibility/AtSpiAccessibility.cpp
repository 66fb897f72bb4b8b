#include "platform/linux/accessibility/AtSpiAccessibility.h"

#include <algorithm>
#include <optional>

#include <unistd.h>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXNotification.h"
#include "platform/accessibility/AXRole.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/GLibOwned.h"
#include "platform/linux/accessibility/AtSpiAXObserver.h"
#include "platform/linux/accessibility/AtSpiApplicationContext.h"
#include "platform/linux/accessibility/AtSpiApplicationReaders.h"
#include "platform/linux/accessibility/AtSpiBusAddress.h"
#include "platform/linux/accessibility/AtSpiCaretWatch.h"
#include "platform/linux/accessibility/AtSpiElementReaders.h"
#include "platform/linux/accessibility/AtSpiElementTable.h"
#include "platform/linux/accessibility/AtSpiElementWriter.h"
#include "platform/linux/accessibility/AtSpiError.h"
#include "platform/linux/accessibility/AtSpiFocusTracker.h"
#include "platform/linux/accessibility/AtSpiHeardEvents.h"
#include "platform/linux/accessibility/AtSpiInterfaces.h"
#include "platform/linux/accessibility/AtSpiReadContext.h"
#include "platform/linux/accessibility/AtSpiRoles.h"
#include "platform/linux/accessibility/AtSpiStrings.h"
#include "platform/linux/accessibility/AtSpiTextChanges.h"
#include "platform/linux/accessibility/AtSpiTextField.h"
#include "platform/linux/accessibility/AtSpiTextReaders.h"
#include "platform/linux/accessibility/AtSpiVisit.h"
#include "platform/linux/accessibility/AtSpiWorker.h"
#include "platform/runtime/MainLoop.h"

namespace qm {

// An event handed to a listener ("transfer full").
template <> struct GLibRelease<AtspiEvent> {
    void operator()(AtspiEvent* event) const noexcept { g_boxed_free(ATSPI_TYPE_EVENT, event); }
};

namespace {

constexpr auto trustRecheck = std::chrono::milliseconds(500);

// The subscriptions libatspi's connection gets for "object:text-changed",
// "object:text-caret-moved" and "object:text-selection-changed", in
// libatspi's words. Every key typed brings a text change and a caret move
// from the application. Nothing here needs the text change but an observer
// of valueChanged: the key's echo is its caret move, and an edit's own
// announcement is heard on a connection of its own (AtSpiTextChanges). The
// caret moves of the focused application are heard on a connection of their
// own too (AtSpiCaretWatch), without the worker. The events stay registered,
// so that applications go on sending them, while the bus keeps them from
// libatspi's connection until they are wanted there.
constexpr const char* textChangedRule =
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextChanged'";
constexpr const char* caretRules[] = {
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextCaretMoved'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextSelectionChanged'",
};

// libatspi's connection hears what `rule` names (`heard`) or not. libdbus
// ends the process on a call without a connection, which libatspi gives
// none of where it never reached the bus. With `error`, waits for the bus.
void subscribe(const char* rule, bool heard, DBusError* error = nullptr)
{
    if (DBusConnection* bus = atspi_get_a11y_bus()) {
        if (heard) {
            dbus_bus_add_match(bus, rule, error);
        } else {
            dbus_bus_remove_match(bus, rule, error);
        }
    }
}

// libatspi's connection hears every application's caret moves (`heard`), or none.
void hearCaretMovesOnAtspi(bool heard)
{
    for (const char* rule : caretRules) {
        DBusError error;
        dbus_error_init(&error);
        // Waited for when they come back, so that no move goes unheard
        // between the caret watch letting go and libatspi taking over.
        subscribe(rule, heard, heard ? &error : nullptr);
        dbus_error_free(&error);
    }
}

// How long the worker waits for the caret watch's subscription.
constexpr auto caretFollowWait = std::chrono::milliseconds(500);

}  // namespace

struct AtSpiAccessibility::WorkerState {
    AtSpiElementTable table;
    AtSpiFocusTracker focus{table};
    AtSpiTextChanges textChanges;
    GObjectRef<AtspiEventListener> listener;
    AtSpiHeardEvents events;
    bool handlingScheduled = false;
    bool secureFieldFocused = false;
    // The focused element whose role secureFieldFocused was read from: an
    // element keeps its role, so each key's events in the same field ask
    // its application nothing.
    std::uint64_t secureCheckedFor = 0;
    // The element the observers last heard of as focused: a read that found
    // the focus by a walk (between a focus-out and its focus-in) must not
    // swallow the notification of the focus-in.
    std::uint64_t notifiedFocus = 0;
    // Whether libatspi's connection hears text changes (textChangedRule).
    bool textChangesHeard = false;
    // The caret watch, where one could connect; the application it follows
    // (empty: none, and libatspi's connection hears every caret move) and
    // the focused element it was last told of.
    std::shared_ptr<AtSpiCaretWatch> caretWatch;
    std::string caretSender;
    std::uint64_t caretToken = 0;
    // The application the focused-application listener was last told of (-1: none told yet).
    std::int32_t toldApplication = -1;
    // The application in front last searched for its field in vain, and when.
    std::int32_t searchedFront = 0;
    std::chrono::steady_clock::time_point searchedFrontAt;
    // The bus timeout of the call under way.
    std::chrono::milliseconds callTimeout = AtSpiAccessibility::defaultTimeout;
    // Set on the worker while events may reach this object.
    std::weak_ptr<AtSpiAccessibility> owner;

    // One event, told to the focus tracking and the observers.
    void handle(AtSpiAccessibility& self, const AtSpiHeardEvents::Event& event, bool focusFollows);
};

AtSpiAccessibility::AtSpiAccessibility(MainLoop& mainLoop, std::shared_ptr<AtSpiWorker> worker,
                                       IsEnabled isEnabled)
    : mainLoop_(mainLoop), worker_(std::move(worker)), isEnabled_(std::move(isEnabled)),
      state_(std::make_shared<WorkerState>())
{
}

AtSpiAccessibility::~AtSpiAccessibility()
{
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
                    subscribe(textChangedRule, true);
                }
                if (!state->caretSender.empty()) {
                    hearCaretMovesOnAtspi(true);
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
            state->events.clear();
        },
        std::chrono::seconds(5));
    worker_->post([state = std::move(state_)]() mutable { state.reset(); });
}

void AtSpiAccessibility::start()
{
    worker_->post([weak = weak_from_this(), state = state_] {
        state->owner = weak;
        state->listener = GObjectRef<AtspiEventListener>::adopt(
            atspi_event_listener_new(&AtSpiAccessibility::onEvent, state.get(), nullptr));
        for (const char* type : AtSpiHeardEvents::listened) {
            atspi_event_listener_register(state->listener.get(), type, nullptr);
        }
        if (!state->textChangesHeard) {
            subscribe(textChangedRule, false);
        }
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
        state->focus.scanDesktop();
        if (auto self = weak.lock()) {
            self->checkSecureField(*state);
            self->checkFocusedApplication(*state);
            self->followCarets(*state);
        }
    });
}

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
            subscribe(textChangedRule, true, &error);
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
    lock.unlock();
    AtspiAccessible* anchor = state.focus.tracked();
    if (anchor == nullptr) {
        anchor = state.focus.activeWindow();
    }
    std::int32_t pid = anchor != nullptr ? state.table.pidOf(anchor) : 0;
    if (pid > 0 && !isEnabled()) {
        pid = 0;
    }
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
    if (token != 0 && token == state.secureCheckedFor) {
        return;
    }
    state.secureCheckedFor = token;
    // Our own windows are never asked.
    const bool secure = focused != nullptr &&
                        state.table.pidOf(focused) != static_cast<std::int32_t>(getpid()) &&
                        AtSpiRoles::isSecure(atspi_accessible_get_role(focused, nullptr));
    if (secure == state.secureFieldFocused) {
        return;
    }
    state.secureFieldFocused = secure;
    SecureFieldListener listener;
    {
        std::lock_guard lock(mutex_);
        listener = secureFieldListener_;
    }
    if (listener) {
        listener(secure);
    }
}

// --- Events ---

void AtSpiAccessibility::onEvent(AtspiEvent* given, void* data)
{
    const GOwned<AtspiEvent> event(given);
    auto* state = static_cast<WorkerState*>(data);
    std::optional<AtSpiHeardEvents::Event> heard = AtSpiHeardEvents::from(*event);
    const auto owner = state->owner.lock();
    if (!heard || !owner) {
        return;
    }
    using Kind = AtSpiHeardEvents::Kind;
    if (AtSpiHeardEvents::isKeyEcho(heard->kind)) {
        owner->keyEcho_.heard(heard->kind == Kind::textChanged ? AtSpiKeyEcho::Kind::text
                                                               : AtSpiKeyEcho::Kind::caret);
        // Each key typed brings two of these. Heard between tasks with
        // nothing else waiting, one is handled here and then, not a turn of
        // the loop later; in the middle of a task (libatspi hands over what
        // came during a call when the call ends) it waits for the task's end.
        if (!state->handlingScheduled && !owner->worker_->isRunningTask()) {
            atspi_set_timeout(static_cast<gint>(defaultTimeout.count()),
                              static_cast<gint>(defaultTimeout.count()));
            state->handle(*owner, *heard, false);
            owner->checkSecureField(*state);
            owner->checkFocusedApplication(*state);
            owner->followCarets(*state);
            return;
        }
    }
    state->events.keep(std::move(*heard));
    if (!state->handlingScheduled) {
        state->handlingScheduled = true;
        owner->worker_->post([weak = state->owner] {
            if (auto self = weak.lock()) {
                self->handleEvents();
            }
        });
    }
}

void AtSpiAccessibility::handleEvents()
{
    WorkerState& state = *state_;
    state.handlingScheduled = false;
    const AtSpiHeardEvents::Batch events = state.events.take();
    atspi_set_timeout(static_cast<gint>(defaultTimeout.count()), static_cast<gint>(defaultTimeout.count()));
    for (std::size_t index = 0; index < events.size(); ++index) {
        state.handle(*this, events[index], events.focusFollows(index));
    }
    checkSecureField(state);
    checkFocusedApplication(state);
    followCarets(state);
}

void AtSpiAccessibility::followCarets(WorkerState& state)
{
    if (!state.caretWatch) {
        return;
    }
    AtspiAccessible* focused = state.focus.tracked();
    AtspiAccessible* anchor = focused != nullptr ? focused : state.focus.activeWindow();
    const AtspiApplication* application = anchor != nullptr ? anchor->parent.app : nullptr;
    std::string sender =
        application != nullptr && application->bus_name != nullptr ? application->bus_name : "";
    const std::uint64_t token = state.table.tokenOf(focused);
    if (sender == state.caretSender && token == state.caretToken) {
        return;
    }
    const std::int32_t pid = sender.empty() ? 0 : state.table.pidOf(anchor);
    // An application whose process the bus cannot tell could not be matched
    // to its observers: libatspi's connection hears its moves, as any.
    if (pid <= 0) {
        sender.clear();
    }
    // This program's own windows (the overlay, a moment at a time) are
    // observed by nobody: the application followed before stays followed,
    // and is again as the focus goes back to it.
    if (pid == static_cast<std::int32_t>(getpid())) {
        return;
    }
    if (sender != state.caretSender) {
        if (sender.empty()) {
            hearCaretMovesOnAtspi(true);
            state.caretWatch->follow(sender, caretFollowWait);
        } else if (state.caretWatch->follow(sender, caretFollowWait)) {
            if (state.caretSender.empty()) {
                hearCaretMovesOnAtspi(false);
            }
        } else {
            if (!state.caretSender.empty()) {
                hearCaretMovesOnAtspi(true);
            }
            sender.clear();
        }
        state.caretSender = sender;
    }
    state.caretToken = token;
    std::lock_guard lock(caretMutex_);
    caretTarget_ = {sender, focused != nullptr ? focused->parent.path : "", pid,
                    focused != nullptr ? elementFor(state, focused).token() : 0};
}

void AtSpiAccessibility::caretMoved(std::string_view sender, std::string_view path)
{
    keyEcho_.heard(AtSpiKeyEcho::Kind::caret);
    if (!observers_.listensFor(AXNotification::selectedTextChanged)) {
        return;
    }
    std::int32_t pid = 0;
    std::uint64_t token = 0;
    {
        std::lock_guard lock(caretMutex_);
        if (sender != caretTarget_.sender || caretTarget_.pid <= 0) {
            return;
        }
        pid = caretTarget_.pid;
        token = caretTarget_.token != 0 && path == caretTarget_.path
                    ? caretTarget_.token
                    : AtSpiElementTable::applicationToken(pid);
    }
    observers_.notify(AXUIElement(shared_from_this(), pid, token), AXNotification::selectedTextChanged);
}

void AtSpiAccessibility::WorkerState::handle(AtSpiAccessibility& self, const AtSpiHeardEvents::Event& event,
                                             bool focusFollows)
{
    using Kind = AtSpiHeardEvents::Kind;
    std::string_view notification;
    AtspiAccessible* about = event.source.get();
    switch (event.kind) {
    case Kind::focus:
        focus.focusChanged(event.source.get(), event.detail1 != 0);
        if (event.detail1 != 0 && table.tokenOf(event.source.get()) != notifiedFocus) {
            notification = AXNotification::focusedUIElementChanged;
        }
        break;
    case Kind::windowActivated:
        // Our own windows are never walked: they answer on the main
        // thread, which may be waiting for this one.
        if (table.pidOf(event.source.get()) == static_cast<std::int32_t>(getpid())) {
            focus.ownWindowActivated(event.source.get());
        } else {
            focus.windowActivated(event.source.get(), focusFollows);
            about = focus.tracked();
            if (about != nullptr && table.tokenOf(about) != notifiedFocus) {
                notification = AXNotification::focusedUIElementChanged;
            }
        }
        break;
    case Kind::applicationJoined:
        self.applicationJoined(*this, event.child.get());
        break;
    case Kind::applicationLeft:
        if (focus.applicationLeft()) {
            about = focus.tracked();
            if (about != nullptr && table.tokenOf(about) != notifiedFocus) {
                notification = AXNotification::focusedUIElementChanged;
            }
        }
        break;
    case Kind::windowDeactivated:
        focus.windowDeactivated(event.source.get());
        break;
    case Kind::roleChanged:
        secureCheckedFor = 0;
        break;
    case Kind::caretMoved:
    case Kind::selectionChanged:
        notification = AXNotification::selectedTextChanged;
        break;
    case Kind::textChanged:
        notification = AXNotification::valueChanged;
        break;
    }
    if (notification.empty() || about == nullptr) {
        return;
    }
    // Nothing is made for a change no observer asked for (each key's text
    // change, as a rule); the focus is always noted as told.
    if (notification != AXNotification::focusedUIElementChanged &&
        !self.observers_.listensFor(notification)) {
        return;
    }
    const AXUIElement element = self.elementFor(*this, about);
    if (notification == AXNotification::focusedUIElementChanged) {
        notifiedFocus = element.token();
    }
    self.observers_.notify(element, notification);
}

void AtSpiAccessibility::applicationJoined(WorkerState& state, AtspiAccessible* application)
{
    // An application known in front is left to the events.
    if (application == nullptr || state.focus.tracked() != nullptr || state.focus.activeWindow() != nullptr ||
        state.table.pidOf(application) == static_cast<std::int32_t>(getpid())) {
        return;
    }
    if (AtspiAccessible* window = state.focus.activeWindowOf(application)) {
        state.focus.windowActivated(window);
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
        if (enabledCheckedAt_ != std::chrono::steady_clock::time_point() &&
            now - enabledCheckedAt_ < trustRecheck) {
            return enabled_;
        }
    }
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
    const auto timeout = std::chrono::round<std::chrono::milliseconds>(std::chrono::duration<float>(seconds));
    std::lock_guard lock(mutex_);
    if (element.token() == AtSpiElementTable::systemWideToken) {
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
    const std::chrono::milliseconds timeout = std::max(minimumCallTimeout, timeoutFor(element.token()));
    auto result = std::make_shared<AXError>(AXError::cannotComplete);
    const bool finished = worker_->run(
        [self = shared_from_this(), body, result, timeout] {
            // Never 0 or less: libatspi then fails every later call at once.
            const auto busMs = static_cast<gint>(timeout.count());
            atspi_set_timeout(busMs, busMs);
            self->state_->callTimeout = timeout;
            *result = body(*self->state_);
        },
        3 * timeout + std::chrono::milliseconds(100));
    return finished ? *result : AXError::cannotComplete;
}

bool AtSpiAccessibility::noteKeyDelivered(bool mayBeginTrigger)
{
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
        return;
    }
    if (attribute == AXAttribute::value || attribute == AXAttribute::selectedText ||
        attribute == AXAttribute::numberOfCharacters) {
        keyEcho_.await(AtSpiKeyEcho::Kind::text);
    } else if (attribute == AXAttribute::selectedTextRange) {
        keyEcho_.await(AtSpiKeyEcho::Kind::caret);
    }
}

bool AtSpiAccessibility::runTogether(const std::function<void()>& body, std::chrono::milliseconds wait)
{
    if (worker_->isWorkerThread()) {
        body();
        return true;
    }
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

AXError AtSpiAccessibility::copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                               AXValue& value)
{
    awaitKeyEcho(attribute);
    auto out = std::make_shared<AXValue>();
    auto settable = std::make_shared<bool>(false);
    const AXError error =
        call(element, [this, element, attribute = std::string(attribute), out, settable](WorkerState& state) {
            return operate(state, element, Operation::read, attribute, AXValue(), *out, *settable);
        });
    if (error == AXError::success) {
        value = *out;
    }
    return error;
}

void AtSpiAccessibility::copyAttributeValues(const AXUIElement& element,
                                             const std::vector<std::string_view>& attributes,
                                             std::vector<AttributeRead>& values)
{
    for (const std::string_view attribute : attributes) {
        awaitKeyEcho(attribute);
    }
    auto reads = std::make_shared<std::vector<AttributeRead>>(attributes.size());
    std::vector<std::string> names(attributes.begin(), attributes.end());
    const AXError error = call(element, [this, element, names, reads](WorkerState& state) {
        for (std::size_t index = 0; index < names.size(); ++index) {
            bool settable = false;
            AttributeRead& read = (*reads)[index];
            read.error =
                operate(state, element, Operation::read, names[index], AXValue(), read.value, settable);
        }
        return AXError::success;
    });
    if (error != AXError::success) {
        // Not carried out in time (the worker may still be at it, with its
        // own copy of the answers): every answer is that.
        values.assign(attributes.size(), AttributeRead{error, AXValue()});
        return;
    }
    values = std::move(*reads);
}

AXError AtSpiAccessibility::setAttributeValue(const AXUIElement& element, std::string_view attribute,
                                              const AXValue& value)
{
    auto out = std::make_shared<AXValue>();
    auto settable = std::make_shared<bool>(false);
    return call(element, [this, element, attribute = std::string(attribute), value, out,
                          settable](WorkerState& state) {
        return operate(state, element, Operation::write, attribute, value, *out, *settable);
    });
}

AXError AtSpiAccessibility::replaceRange(const AXUIElement& element, const AXTextRange& range,
                                         const std::string& text)
{
    const std::uint64_t token = element.token();
    if (token == AtSpiElementTable::systemWideToken || AtSpiElementTable::isApplicationToken(token)) {
        return AXError::attributeUnsupported;
    }
    return call(element, [this, token, range, text, keys = keys_.load()](WorkerState& state) {
        AtspiAccessible* accessible = state.table.accessibleOf(token);
        if (accessible == nullptr) {
            return AXError::invalidUIElement;
        }
        GError* error = nullptr;
        const AtspiRole role = AtSpiVisit::roleOf(accessible, &error);
        if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
            return failed;
        }
        // A password field's text is never read, so it cannot be edited by range.
        if (AtSpiRoles::isSecure(role) || !AtSpiInterfaces::isText(accessible)) {
            return AXError::attributeUnsupported;
        }
        AtSpiTextField field(accessible, state.table);
        if (const AXError failed = field.read(); failed != AXError::success) {
            return failed;
        }
        return field.replaceRange(range, text, state.textChanges, state.callTimeout, keys,
                                  keys != nullptr ? keyWindow() : 0);
    });
}

AXError AtSpiAccessibility::isAttributeSettable(const AXUIElement& element, std::string_view attribute,
                                                bool& settable)
{
    auto out = std::make_shared<AXValue>();
    auto answer = std::make_shared<bool>(false);
    const AXError error =
        call(element, [this, element, attribute = std::string(attribute), out, answer](WorkerState& state) {
            return operate(state, element, Operation::settable, attribute, AXValue(), *out, *answer);
        });
    if (error == AXError::success) {
        settable = *answer;
    }
    return error;
}

AXError AtSpiAccessibility::copyParameterizedAttributeValue(const AXUIElement& element,
                                                            std::string_view attribute,
                                                            const AXValue& parameter, AXValue& value)
{
    auto out = std::make_shared<AXValue>();
    auto settable = std::make_shared<bool>(false);
    const AXError error = call(element, [this, element, attribute = std::string(attribute), parameter, out,
                                         settable](WorkerState& state) {
        return operate(state, element, Operation::parameterized, attribute, parameter, *out, *settable);
    });
    if (error == AXError::success) {
        value = *out;
    }
    return error;
}

AXError AtSpiAccessibility::operate(WorkerState& state, const AXUIElement& element, Operation operation,
                                    std::string_view attribute, const AXValue& in, AXValue& out,
                                    bool& settable)
{
    const std::uint64_t token = element.token();
    if (token == AtSpiElementTable::systemWideToken) {
        switch (operation) {
        case Operation::read:
            return readSystemWide(state, attribute, out);
        case Operation::settable: {
            const AXError error = readSystemWide(state, attribute, out);
            settable = false;
            return error == AXError::attributeUnsupported ? error : AXError::success;
        }
        case Operation::write:
            return AXError::attributeUnsupported;
        case Operation::parameterized:
            return AXError::parameterizedAttributeUnsupported;
        }
    }
    if (AtSpiElementTable::isApplicationToken(token)) {
        AtspiAccessible* app = state.table.applicationOf(element.pid());
        if (app == nullptr) {
            return AXError::invalidUIElement;
        }
        const bool enablement =
            attribute == AXAttribute::manualAccessibility || attribute == AXAttribute::enhancedUserInterface;
        switch (operation) {
        case Operation::read:
            return readApplication(state, element.pid(), app, attribute, out);
        case Operation::settable: {
            const AXError error = readApplication(state, element.pid(), app, attribute, out);
            settable = enablement;
            return error == AXError::attributeUnsupported ? error : AXError::success;
        }
        case Operation::write: {
            if (!enablement) {
                return AXError::attributeUnsupported;
            }
            const auto flag = in.asBool();
            if (!flag) {
                return AXError::illegalArgument;
            }
            // What GTK, Qt and Chromium need to expose their trees is the
            // desktop's accessibility being on, which trust (checked before
            // this call) already means; it is never switched off for one
            // application.
            return *flag ? AXError::success : AXError::failure;
        }
        case Operation::parameterized:
            return AXError::parameterizedAttributeUnsupported;
        }
    }
    // No state check first: libatspi reports an object whose state it
    // could not fetch in time as defunct, which would make a hung
    // application look gone. The call itself tells the two apart.
    AtspiAccessible* accessible = state.table.accessibleOf(token);
    if (accessible == nullptr) {
        return AXError::invalidUIElement;
    }
    switch (operation) {
    case Operation::read:
        return readElement(state, accessible, attribute, out);
    case Operation::write: {
        SyntheticEventPoster* keys = keys_.load();
        const AXError written =
            AtSpiElementWriter::write(accessible, state.table, attribute, in, state.callTimeout, keys,
                                      keys != nullptr ? keyWindow() : 0);
        if (AtSpiVisit* visit = AtSpiVisit::current()) {
            visit->forgetTexts();
        }
        return written;
    }
    case Operation::settable:
        return isSettable(state, accessible, attribute, settable);
    case Operation::parameterized:
        return AtSpiTextReaders::readForRange(accessible, state.table, attribute, in, out);
    }
    return AXError::failure;
}

AXError AtSpiAccessibility::readSystemWide(WorkerState& state, std::string_view attribute, AXValue& value)
{
    if (attribute == AXAttribute::role) {
        value = AXValue::string(std::string(AXRole::systemWide));
        return AXError::success;
    }
    if (attribute == AXAttribute::focusedUIElement) {
        AtspiAccessible* focused = focusedInFront(state);
        if (focused == nullptr) {
            return AXError::noValue;
        }
        value = AXValue::element(elementFor(state, focused));
        return AXError::success;
    }
    if (attribute == AXAttribute::focusedApplication) {
        AtspiAccessible* anchor = state.focus.focused();
        if (anchor == nullptr) {
            anchor = state.focus.activeWindow();
        }
        if (anchor == nullptr) {
            return AXError::noValue;
        }
        const std::int32_t pid = state.table.pidOf(anchor);
        value =
            AXValue::element(AXUIElement(shared_from_this(), pid, AtSpiElementTable::applicationToken(pid)));
        return AXError::success;
    }
    return AXError::attributeUnsupported;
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

AtspiAccessible* AtSpiAccessibility::focusedInFront(WorkerState& state)
{
    AtspiAccessible* focused = state.focus.focused();
    std::int32_t front = 0;
    {
        std::lock_guard lock(frontmostMutex_);
        front = frontmost_ ? frontmost_() : 0;
    }
    if (front <= 0 || front == static_cast<std::int32_t>(getpid()) ||
        (focused != nullptr && state.table.pidOf(focused) == front)) {
        return focused;
    }
    const auto now = std::chrono::steady_clock::now();
    if (front == state.searchedFront && now - state.searchedFrontAt < frontFieldSearchInterval) {
        return focused;
    }
    AtspiAccessible* application = state.table.applicationOf(front);
    AtspiAccessible* field =
        application != nullptr ? state.focus.adoptFieldOf(application, frontFieldSearchBudget) : nullptr;
    if (field == nullptr) {
        state.searchedFront = front;
        state.searchedFrontAt = now;
        return focused;
    }
    state.searchedFront = 0;
    return field;
}

AXError AtSpiAccessibility::readApplication(WorkerState& state, std::int32_t pid, AtspiAccessible* app,
                                            std::string_view attribute, AXValue& value)
{
    const std::function<AXUIElement(AtspiAccessible*)> elementOf = [this, &state](AtspiAccessible* other) {
        return elementFor(state, other);
    };
    return AtSpiApplicationReaders::read({state.table, state.focus, elementOf, pid, app}, attribute, value);
}

AXError AtSpiAccessibility::readElement(WorkerState& state, AtspiAccessible* accessible,
                                        std::string_view attribute, AXValue& value)
{
    GError* error = nullptr;
    const AtspiRole atspiRole = AtSpiVisit::roleOf(accessible, &error);
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    const std::function<AXUIElement(AtspiAccessible*)> elementOf = [this, &state](AtspiAccessible* other) {
        return elementFor(state, other);
    };
    return AtSpiElementReaders::read({state.table, elementOf, accessible, atspiRole}, attribute, value);
}

AXError AtSpiAccessibility::isSettable(WorkerState& state, AtspiAccessible* accessible,
                                       std::string_view attribute, bool& settable)
{
    if (const auto known = AtSpiElementWriter::settable(accessible, attribute)) {
        settable = *known;
        return AXError::success;
    }
    AXValue ignored;
    const AXError error = readElement(state, accessible, attribute, ignored);
    if (error == AXError::attributeUnsupported || error == AXError::cannotComplete) {
        return error;
    }
    settable = false;
    return AXError::success;
}

AXError AtSpiAccessibility::createObserver(std::int32_t pid, AXObserver::Callback callback,
                                           std::shared_ptr<AXObserver>& observer)
{
    if (pid <= 0) {
        return AXError::illegalArgument;
    }
    auto found = std::make_shared<bool>(false);
    const AXError error = call(applicationElement(pid), [pid, found](WorkerState& state) {
        *found = state.table.applicationOf(pid) != nullptr;
        return AXError::success;
    });
    if (error != AXError::success) {
        return error;
    }
    if (!*found) {
        return AXError::cannotComplete;
    }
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
