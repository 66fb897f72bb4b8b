#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/storage/LegacyKeychain.h"

namespace qm {

// The keychain of a Linux desktop: the Secret Service (gnome-keyring,
// KeePassXC, KWallet's bridge) through libsecret. A generic password is an
// item with the attributes "service" and "account"; an internet password one
// with "server" and "user" (the network-password schema). Items that other
// programs stored with the same attributes are found too, whatever schema they
// name. The service is looked for on the session bus that
// DBUS_SESSION_BUS_ADDRESS names at each call; whether one is there (owning
// the name, or one the bus would start) is asked first without libsecret, so
// that a desktop without one never loads it (SecretLibrary). Calls that
// follow each other closely share one connection to it.
//
// Nothing here ever prompts: a locked item's secret is not read (its query
// fails with errSecInteractionNotAllowed, or errSecAuthFailed when the query
// allows a prompt, as nobody could answer one). Every call gives up after
// `timeout`; when no Secret Service answers, it fails with errSecNotAvailable
// and one log line that names no item and no secret. After a call ran out of
// time, calls fail at once for a while, so a hung service costs one wait, not
// one per item. Thread-safe; calls run one at a time.
class SecretServiceKeychain final : public LegacyKeychain {
public:
    struct Options {
        std::chrono::milliseconds timeout = std::chrono::seconds(5);
        // How long calls fail at once after one ran out of time.
        std::chrono::milliseconds retryAfter = std::chrono::seconds(60);
        // How long after a call the next one still uses its connection.
        std::chrono::milliseconds keepConnection = std::chrono::seconds(2);
    };

    SecretServiceKeychain();
    explicit SecretServiceKeychain(Options options);
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    CopyResult copyMatching(const Query& query) override;
    SecStatus add(const Item& item) override;
    SecStatus deleteItem(ItemClass itemClass, std::string_view service, std::string_view account) override;
    SecStatus deleteAll(ItemClass itemClass, std::string_view service) override;

    struct Session;

private:
    // Runs `work` on a fresh session with the service under the deadline; its
    // status, or errSecNotAvailable when the service could not be reached.
    template <typename Work> SecStatus withSession(const char* what, Work&& work);

    // A session that answered, for the calls that follow closely; the
    // address of the bus it is on.
    std::unique_ptr<Session> kept_;
    std::string keptAddress_;
    std::chrono::steady_clock::time_point keptUntil_{};

    Options options_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point unresponsiveUntil_{};
};

}  // namespace qm
