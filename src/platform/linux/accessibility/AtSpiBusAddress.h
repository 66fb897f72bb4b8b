#pragma once

#include <optional>
#include <string>

typedef struct DBusConnection DBusConnection;

namespace qm {

// Where a connection of this program's own reaches the accessibility bus.
class AtSpiBusAddress {
public:
    // AT_SPI_BUS_ADDRESS, where libatspi looks first; else the launcher's
    // answer on the session bus. Nothing when neither tells one.
    static std::optional<std::string> find();
    // A private connection of the caller's own to the bus at `address`,
    // registered, that leaves the process alone when the bus goes; null
    // when none can be made. Closed and unreferenced by the caller.
    static DBusConnection* connect(const std::string& address);
};

}  // namespace qm
