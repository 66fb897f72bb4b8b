#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QString>
#include <QThread>
#include <QVariant>

#include "platform/linux/notifications/DBusSignalRelay.h"

namespace qm {
namespace {

constexpr int busTimeoutMs = 2000;
const QString launcherService = QStringLiteral("org.a11y.Bus");
const QString launcherPath = QStringLiteral("/org/a11y/bus");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString statusInterface = QStringLiteral("org.a11y.Status");

// The session bus as the accessibility switch is read on, one connection
// for the process, and the switch's last known position.
//
// The connection is our own, not Qt's shared one, which would follow a
// session address changed after its first use; it is kept while the address
// stays and the bus keeps it open. It goes through Qt's D-Bus client, which
// the program has loaded anyway, so that the check loads no second one.
//
// The position is kept only while the bus would tell of a change: the
// launcher's PropertiesChanged, or the launcher going or coming. Every such
// signal makes the next check ask again, so the checks ahead of the fields'
// calls cost nothing at rest and no poll wakes the bus. Without an event loop
// to hear the signals on, every check asks.
class StatusBus {
public:
    static StatusBus& shared()
    {
        // Never destroyed: checks may come from threads that outlive main().
        static auto* bus = new StatusBus();
        return *bus;
    }

    // The connection for the session address of now; nothing without one.
    std::optional<QDBusConnection> connection()
    {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (address == nullptr || *address == '\0') {
            return std::nullopt;
        }
        std::lock_guard lock(mutex_);
        if (connection_ && address_ == address && connection_->isConnected()) {
            return *connection_;
        }
        replaceConnection(address);
        if (!connection_->isConnected()) {
            return std::nullopt;
        }
        return connection_;
    }

    std::optional<QDBusMessage> call(const QString& interface, const QString& method,
                                     const QList<QVariant>& arguments)
    {
        // A kept connection the bus has closed since is found out by the
        // call: the next one is a new connection.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto bus = connection();
            if (!bus) {
                return std::nullopt;
            }
            QDBusMessage message =
                QDBusMessage::createMethodCall(launcherService, launcherPath, interface, method);
            message.setArguments(arguments);
            const QDBusMessage reply = bus->call(message, QDBus::Block, busTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage) {
                return reply;
            }
            if (bus->isConnected()) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    bool isEnabled()
    {
        std::uint64_t asked = 0;
        {
            const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            std::lock_guard lock(mutex_);
            asked = changes_.load();
            if (known_ && knownAt_ == asked && watching_ && address != nullptr && address_ == address &&
                connection_ && connection_->isConnected()) {
                return *known_;
            }
        }
        const auto reply = call(propertiesInterface, QStringLiteral("Get"), {statusInterface, "IsEnabled"});
        if (!reply || reply->arguments().isEmpty()) {
            return false;
        }
        const QVariant value = reply->arguments().front().value<QDBusVariant>().variant();
        const bool enabled = value.typeId() == QMetaType::Bool && value.toBool();
        std::lock_guard lock(mutex_);
        // A change heard while the question was out leaves the answer unknown.
        if (changes_.load() == asked) {
            known_ = enabled;
            knownAt_ = asked;
        }
        return enabled;
    }

    bool setEnabled(bool enabled)
    {
        const bool set = call(propertiesInterface, QStringLiteral("Set"),
                              {statusInterface, "IsEnabled", QVariant::fromValue(QDBusVariant(enabled))})
                             .has_value();
        // Whether the launcher tells of it or not, the next check asks.
        changes_.fetch_add(1);
        return set;
    }

private:
    StatusBus() = default;

    // Called with the mutex held.
    void replaceConnection(const char* address)
    {
        if (connection_) {
            QDBusConnection::disconnectFromBus(connection_->name());
        }
        watch_.reset();
        watching_ = false;
        known_.reset();
        changes_.fetch_add(1);
        address_ = address;
        const QString name = QStringLiteral("com.quillmarker.app.a11y-status-%1").arg(++connections_);
        connection_ = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
        if (!connection_->isConnected()) {
            return;
        }
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            return;
        }
        auto changed = [this](const QDBusMessage&) { changes_.fetch_add(1); };
        // The watch lives where Qt's loop runs, which is where the signals arrive.
        auto watch = std::unique_ptr<DBusSignalRelay, Later>(new DBusSignalRelay(changed));
        watch->moveToThread(application->thread());
        const bool heard = connection_->connect(QString(), launcherPath, propertiesInterface,
                                                QStringLiteral("PropertiesChanged"), {statusInterface},
                                                QString(), watch.get(), SLOT(relay(QDBusMessage)));
        auto* owner =
            new QDBusServiceWatcher(launcherService, *connection_, QDBusServiceWatcher::WatchForOwnerChange);
        owner->moveToThread(application->thread());
        owner->setParent(watch.get());
        QObject::connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, watch.get(),
                         [this] { changes_.fetch_add(1); });
        watch_ = std::move(watch);
        watching_ = heard;
    }

    // Objects of the loop's thread are deleted there.
    struct Later {
        void operator()(QObject* object) const { object->deleteLater(); }
    };

    std::mutex mutex_;
    std::string address_;
    unsigned connections_ = 0;
    std::optional<QDBusConnection> connection_;
    std::unique_ptr<DBusSignalRelay, Later> watch_;
    bool watching_ = false;
    // Bumped by every change the bus tells of; the known position holds only
    // while this is where it was when the position was read.
    std::atomic<std::uint64_t> changes_{0};
    std::optional<bool> known_;
    std::uint64_t knownAt_ = 0;
};

}  // namespace

AtSpiAccessibilityTrust::AtSpiAccessibilityTrust(Ask ask) : ask_(std::move(ask)) {}

bool AtSpiAccessibilityTrust::isProcessTrusted() const
{
    return StatusBus::shared().isEnabled();
}

bool AtSpiAccessibilityTrust::isProcessTrustedWithOptions(bool prompt)
{
    const bool trusted = isProcessTrusted();
    if (!trusted && prompt && ask_) {
        ask_([this](bool agreed) {
            if (agreed) {
                setEnabled(true);
            }
        });
    }
    return trusted;
}

bool AtSpiAccessibilityTrust::setEnabled(bool enabled) const
{
    return StatusBus::shared().setEnabled(enabled);
}

std::optional<std::string> AtSpiAccessibilityTrust::busAddress()
{
    const auto reply = StatusBus::shared().call(launcherService, QStringLiteral("GetAddress"), {});
    if (!reply || reply->arguments().isEmpty()) {
        return std::nullopt;
    }
    const std::string address = reply->arguments().front().toString().toStdString();
    if (address.empty()) {
        return std::nullopt;
    }
    return address;
}

}  // namespace qm
