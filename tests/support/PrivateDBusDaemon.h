#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace qm::test {

// A dbus-daemon of the test's own, listening in a private folder and stopped
// with the object. Names are activated only from the service files in
// `servicesFolder`, when one is given: never the desktop's own services.
class PrivateDBusDaemon {
public:
    // Throws std::runtime_error when the daemon cannot start.
    explicit PrivateDBusDaemon(const std::optional<std::filesystem::path>& servicesFolder = std::nullopt);

    const std::string& address() const { return address_; }

private:
    TempDir folder_;
    ChildProcess daemon_;
    std::string address_;
};

}  // namespace qm::test
