#pragma once

#include <optional>
#include <string>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct DBusConnection DBusConnection;
typedef struct DBusPendingCall DBusPendingCall;

namespace qm {

// Whether the field an edit went to announced a change of its text
// (object:text-changed) by the time it answered the call after the edit. An
// application says so on the bus as it changes the text, and one whose text
// reads back late (a browser: its page lives in another process) says so
// when the change is made: a text that reads back unchanged with no such
// word is an edit the application ignored, known at once rather than after
// a wait.
//
// libatspi hands an event to its listeners only once its main context turns
// again, after the call under way, so the word is heard on a connection of
// this object's own to the accessibility bus, subscribed to the one field's
// text changes while an edit is watched. The bus passes the field's messages
// on in the order it sent them: its word of a change reaches that connection
// before its answer to the next call reaches libatspi's. Worker thread only.
class AtSpiTextChanges {
public:
    AtSpiTextChanges() = default;
    ~AtSpiTextChanges();
    AtSpiTextChanges(const AtSpiTextChanges&) = delete;
    AtSpiTextChanges& operator=(const AtSpiTextChanges&) = delete;

    // Asks the bus for the subscription `accessible` will need should it be
    // edited, without waiting for the answer: a removal reads the field
    // first, and the bus daemon's round trip goes by meanwhile instead of
    // holding up the edit.
    void prepare(AtspiAccessible* accessible);
    // Watches `accessible` from now, forgetting what was heard before;
    // connects to the accessibility bus the first time. Nothing is heard
    // where that fails. The subscription prepared for it is waited for
    // (its answer is usually in by then); any other is asked for now.
    void watch(AtspiAccessible* accessible);
    // Ends the watch, or the subscription prepared.
    void stop();
    // Reads what the bus has already brought, then says whether the watched
    // field announced a change.
    bool announced();

private:
    bool connect();
    // The subscription to `accessible`'s text changes, or nothing where it
    // tells no address or no connection can be made.
    std::optional<std::string> ruleFor(AtspiAccessible* accessible);
    // Asks for the subscription to rule_; the answer is awaited by confirmed().
    bool subscribe();
    // True when the bus confirmed the subscription asked for.
    bool confirmed();
    // Takes every message the bus has brought, noting a change announced.
    void drain();

    DBusConnection* connection_ = nullptr;
    bool connectFailed_ = false;
    std::string rule_;
    // The bus's answer to the subscription, while not yet read.
    DBusPendingCall* pending_ = nullptr;
    bool announced_ = false;
};

}  // namespace qm
