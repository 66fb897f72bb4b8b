#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/GLibOwned.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/accessibility/AtSpiElementTable.h"
#include "platform/linux/accessibility/AtSpiEventSubscriptions.h"
#include "platform/linux/accessibility/AtSpiFocusTracker.h"
#include "platform/linux/accessibility/AtSpiHeardEvents.h"
#include "platform/linux/accessibility/AtSpiTextChanges.h"

namespace qm {

// What AtSpiAccessibility keeps on its worker thread.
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
    // Whether libatspi's connection hears text changes (AtSpiEventSubscriptions::textChangedRule).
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

}  // namespace qm
