#pragma once

#include <optional>
#include <string>

#include "support/PrivateDBusDaemon.h"
#include "support/TempDir.h"

namespace qm::test {

// A session bus of the test's own on which the accessibility bus is started
// the way a desktop starts it: a request for org.a11y.Bus activates
// at-spi-bus-launcher, whose own bus activates the registry. XDG_RUNTIME_DIR
// points at a private folder (the launcher puts its socket there) and
// DBUS_SESSION_BUS_ADDRESS at the bus while it lives; GSETTINGS_BACKEND is
// kept in memory so that turning accessibility on never writes the real
// settings. Start a PrivateXSession first when the launcher should also
// announce the bus on the X root window, as on a desktop.
class PrivateAccessibilityBus {
public:
    PrivateAccessibilityBus();
    ~PrivateAccessibilityBus();
    PrivateAccessibilityBus(const PrivateAccessibilityBus&) = delete;
    PrivateAccessibilityBus& operator=(const PrivateAccessibilityBus&) = delete;

    const std::string& sessionAddress() const { return address_; }

    // Asks the session bus for the accessibility bus (activating it) and
    // waits until it answers; throws when it does not within 10 s.
    std::string accessibilityAddress() const;

private:
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    void set(const std::string& name, const std::string& value);

    TempDir folder_;
    std::optional<PrivateDBusDaemon> daemon_;
    std::string address_;
    std::vector<Saved> saved_;
};

}  // namespace qm::test
