#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QString>

#include "support/PrivateDBusDaemon.h"
#include "support/QtTestApplication.h"

namespace qm::test {

// A session bus of the test's own: a dbus-daemon started with a minimal
// configuration (no service activation, so no real notification server can be
// launched onto it), with DBUS_SESSION_BUS_ADDRESS pointing at it while it
// lives, so that tools the test runs (dbus-send) reach it too. The destructor
// drops the test's connections, stops the daemon and restores the variable.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        qtApplication();
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            previousAddress_ = old;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", daemon_.address().c_str(), 1);
    }

    ~PrivateSessionBus()
    {
        for (const auto& name : connections_) {
            QDBusConnection::disconnectFromBus(name);
        }
        if (previousAddress_) {
            setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return daemon_.address(); }

    // A new connection to this bus, as another process would have.
    QDBusConnection connect()
    {
        static int next = 0;
        const QString name = QStringLiteral("qm-test-bus-%1").arg(++next);
        connections_.push_back(name);
        return QDBusConnection::connectToBus(QString::fromStdString(daemon_.address()), name);
    }

private:
    PrivateDBusDaemon daemon_;
    std::optional<std::string> previousAddress_;
    std::vector<QString> connections_;
};

}  // namespace qm::test
