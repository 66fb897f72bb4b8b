#pragma once

#include <string>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct DBusConnection DBusConnection;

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

    // Watches `accessible` from now, forgetting what was heard before;
    // connects to the accessibility bus the first time. Nothing is heard
    // where that fails.
    void watch(AtspiAccessible* accessible);
    void stop();
    // Reads what the bus has already brought, then says whether the watched
    // field announced a change.
    bool announced();

private:
    bool connect();
    // Adds the subscription; true when the bus confirmed it.
    bool subscribe();
    // Takes every message the bus has brought, noting a change announced.
    void drain();

    DBusConnection* connection_ = nullptr;
    bool connectFailed_ = false;
    std::string rule_;
    bool announced_ = false;
};

}  // namespace qm
