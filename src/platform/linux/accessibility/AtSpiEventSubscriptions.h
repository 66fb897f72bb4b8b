#pragma once

typedef struct DBusError DBusError;

namespace qm {

// What libatspi's own connection to the accessibility bus is subscribed to,
// beyond what its event listeners ask for.
//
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
namespace AtSpiEventSubscriptions {

inline constexpr const char* textChangedRule =
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextChanged'";

// libatspi's connection hears what `rule` names (`heard`) or not. libdbus
// ends the process on a call without a connection, which libatspi gives
// none of where it never reached the bus. With `error`, waits for the bus.
void subscribe(const char* rule, bool heard, DBusError* error = nullptr);

// libatspi's connection hears every application's caret moves (`heard`), or none.
void hearCaretMovesOnAtspi(bool heard);

}  // namespace AtSpiEventSubscriptions

}  // namespace qm
