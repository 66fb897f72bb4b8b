/*
 * Keeps a connection of its own to the accessibility bus and one match rule for a single field's
 * TextChanged signals. prepare sends AddMatch without waiting for it. watch reuses that request
 * when its rule matches, or sends a new one, then blocks on the reply and drains whatever came
 * before it. announced drains again, and stop cancels the request and removes the rule without
 * waiting. Connecting is tried once, and a failure is never retried.
 */
#include "platform/linux/accessibility/AtSpiTextChanges.h"

#include <optional>

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <fmt/format.h>

#include "platform/linux/accessibility/AtSpiBusAddress.h"
#include "platform/linux/accessibility/AtSpiMatchRules.h"

namespace qm {
namespace {

constexpr const char* objectEvents = "org.a11y.atspi.Event.Object";
// The bus daemon answers at once; a daemon that does not leaves edits unwatched.
constexpr int busTimeoutMs = 100;

}  // namespace

AtSpiTextChanges::~AtSpiTextChanges()
{
    // A reply still pending is cancelled and released before the connection closes.
    if (pending_ != nullptr) {
        dbus_pending_call_cancel(pending_);
        dbus_pending_call_unref(pending_);
    }
    if (connection_ != nullptr) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
}

bool AtSpiTextChanges::connect()
{
    // Once connecting has been tried, the outcome is fixed: a connection is reused and a failure
    // is not retried.
    if (connection_ != nullptr || connectFailed_) {
        return connection_ != nullptr;
    }
    // Set before trying, so returning for lack of an address counts as a failure.
    connectFailed_ = true;
    const std::optional<std::string> address = AtSpiBusAddress::find();
    if (!address) {
        return false;
    }
    connection_ = AtSpiBusAddress::connect(*address);
    connectFailed_ = connection_ == nullptr;
    return connection_ != nullptr;
}

std::optional<std::string> AtSpiTextChanges::ruleFor(AtspiAccessible* accessible)
{
    const AtspiObject& object = accessible->parent;
    // The connection is made here, so a rule is only returned when there is a connection to send
    // it on.
    if (object.app == nullptr || object.app->bus_name == nullptr || object.path == nullptr || !connect()) {
        return std::nullopt;
    }
    // For a given sender and object path the rule matches only that object's TextChanged signals
    // on the object event interface.
    return fmt::format("type='signal',interface='{}',member='TextChanged',sender='{}',path='{}'",
                       objectEvents, object.app->bus_name, object.path);
}

bool AtSpiTextChanges::subscribe()
{
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "AddMatch");
    const char* rule = rule_.c_str();
    dbus_message_append_args(call, DBUS_TYPE_STRING, &rule, DBUS_TYPE_INVALID);
    // A true result can still leave no pending call, and that also counts as not sent.
    const bool sent =
        dbus_connection_send_with_reply(connection_, call, &pending_, busTimeoutMs) && pending_ != nullptr;
    dbus_message_unref(call);
    // Nothing runs this connection's loop: the call goes out now.
    dbus_connection_flush(connection_);
    return sent;
}

bool AtSpiTextChanges::confirmed()
{
    if (pending_ == nullptr) {
        return false;
    }
    // Blocks until the reply arrives or busTimeoutMs passes. A timeout gives an error reply, so ok
    // is false.
    dbus_pending_call_block(pending_);
    DBusMessage* reply = dbus_pending_call_steal_reply(pending_);
    dbus_pending_call_unref(pending_);
    pending_ = nullptr;
    const bool ok = reply != nullptr && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
    if (reply != nullptr) {
        dbus_message_unref(reply);
    }
    return ok;
}

void AtSpiTextChanges::prepare(AtspiAccessible* accessible)
{
    // Ends any earlier watch or preparation first, so only one rule is ever held.
    stop();
    if (accessible == nullptr) {
        return;
    }
    if (auto rule = ruleFor(accessible)) {
        rule_ = std::move(*rule);
        // A failed send clears rule_ again, so the later watch asks afresh.
        if (!subscribe()) {
            stop();
        }
    }
}

void AtSpiTextChanges::watch(AtspiAccessible* accessible)
{
    announced_ = false;
    const std::optional<std::string> rule = ruleFor(accessible);
    // The prepared request is reused only for the same rule while it still awaits its answer;
    // otherwise it is dropped and a new one is sent.
    if (!rule || *rule != rule_ || pending_ == nullptr) {
        stop();
        if (!rule) {
            return;
        }
        rule_ = *rule;
        if (!subscribe()) {
            stop();
            return;
        }
    }
    // confirmed() consumes pending_, so a second watch of the same field removes the rule and
    // subscribes again.
    if (!confirmed()) {
        stop();
        return;
    }
    // What came before the subscription's answer is not this edit's.
    drain();
    // drain may have set the flag from messages that predate this edit.
    announced_ = false;
}

void AtSpiTextChanges::stop()
{
    if (pending_ != nullptr) {
        dbus_pending_call_cancel(pending_);
        dbus_pending_call_unref(pending_);
        pending_ = nullptr;
    }
    // An empty rule_ means nothing is subscribed and nothing needs removing.
    if (!rule_.empty()) {
        // Not waited for: the edit's answer is not held up by the bus
        // daemon's. The next watch's own subscription is answered after this
        // one was carried out, and it drops whatever came before its answer.
        AtSpiMatchRules::removeUnanswered(connection_, {rule_});
        rule_.clear();
    }
}

bool AtSpiTextChanges::announced()
{
    // Once a change is heard, the flag stays set until the next watch. rule_ is only set once a
    // connection exists, so drain always has one.
    if (!announced_ && !rule_.empty()) {
        drain();
    }
    return announced_;
}

void AtSpiTextChanges::drain()
{
    // A zero timeout reads whatever has already arrived without waiting.
    dbus_connection_read_write(connection_, 0);
    // Every queued message is consumed, other signals included, so none pile up on this
    // connection.
    while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
        if (dbus_message_is_signal(message, objectEvents, "TextChanged")) {
            announced_ = true;
        }
        dbus_message_unref(message);
    }
}

}  // namespace qm
