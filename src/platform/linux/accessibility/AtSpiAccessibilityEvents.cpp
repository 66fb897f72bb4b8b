#include "platform/linux/accessibility/AtSpiAccessibility.h"

#include <optional>

#include <unistd.h>

#include <atspi/atspi.h>

#include "platform/accessibility/AXNotification.h"
#include "platform/linux/accessibility/AtSpiAccessibilityWorkerState.h"
#include "platform/linux/accessibility/AtSpiCaretWatch.h"
#include "platform/linux/accessibility/AtSpiWorker.h"

namespace qm {

// An event handed to a listener ("transfer full").
template <> struct GLibRelease<AtspiEvent> {
    void operator()(AtspiEvent* event) const noexcept { g_boxed_free(ATSPI_TYPE_EVENT, event); }
};

namespace {

// How long the worker waits for the caret watch's subscription.
constexpr auto caretFollowWait = std::chrono::milliseconds(500);

}  // namespace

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
            AtSpiEventSubscriptions::hearCaretMovesOnAtspi(true);
            state.caretWatch->follow(sender, caretFollowWait);
        } else if (state.caretWatch->follow(sender, caretFollowWait)) {
            if (state.caretSender.empty()) {
                AtSpiEventSubscriptions::hearCaretMovesOnAtspi(false);
            }
        } else {
            if (!state.caretSender.empty()) {
                AtSpiEventSubscriptions::hearCaretMovesOnAtspi(true);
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

}  // namespace qm
