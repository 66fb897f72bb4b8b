#include "platform/linux/notifications/DBusDistributedNotificationCenter.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QVariantList>
#include <fmt/format.h>

#include "base/Log.h"
#include "platform/linux/notifications/DBusSignalRelay.h"
#include "platform/linux/notifications/DBusUserInfo.h"
#include "platform/notifications/DistributedObservers.h"

namespace qm {

namespace {

QString qtString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isDictionary(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QDBusArgument>() &&
           value.value<QDBusArgument>().currentSignature() == QStringLiteral("a{sv}");
}

bool isString(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QString>();
}

// The notification a signal carries, or nothing for a signal of another shape.
std::optional<DistributedNotificationCenter::Notification> notificationFrom(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.isEmpty() || arguments.size() > 3 || !isString(arguments.at(0))) {
        return std::nullopt;
    }
    DistributedNotificationCenter::Notification notification;
    notification.name = arguments.at(0).toString().toStdString();
    int next = 1;
    if (next < arguments.size() && isString(arguments.at(next))) {
        notification.object = arguments.at(next).toString().toStdString();
        ++next;
    }
    if (next < arguments.size() && isDictionary(arguments.at(next))) {
        notification.userInfo = dbus::userInfoFrom(arguments.at(next));
        ++next;
    }
    if (next != arguments.size()) {
        return std::nullopt;
    }
    return notification;
}

}  // namespace

struct DBusDistributedNotificationCenter::State {
    State(MainLoop& loop, QDBusConnection bus) : loop(loop), bus(std::move(bus)) {}

    MainLoop& loop;
    QDBusConnection bus;
    DistributedObservers observers;
};

namespace {

void deliver(const std::weak_ptr<DBusDistributedNotificationCenter::State>& weak,
             const DistributedNotificationCenter::Notification& notification)
{
    if (const auto state = weak.lock()) {
        state->observers.deliver(notification);
    }
}

}  // namespace

DBusDistributedNotificationCenter::DBusDistributedNotificationCenter(MainLoop& loop, QDBusConnection bus)
    : state_(std::make_shared<State>(loop, std::move(bus)))
{
    const std::weak_ptr<State> weak = state_;
    relay_ = std::make_unique<DBusSignalRelay>([weak](const QDBusMessage& message) {
        const auto state = weak.lock();
        if (!state) {
            return;
        }
        if (auto notification = notificationFrom(message)) {
            state->loop.post(
                [weak, notification = std::move(*notification)] { deliver(weak, notification); });
        }
    });
    // Any sender and any path: other processes post with tools of their own.
    if (!state_->bus.connect(QString(), QString(), qtString(interfaceName), qtString(signalName),
                             relay_.get(), SLOT(relay(QDBusMessage)))) {
        Log::print(fmt::format("❌ DBusDistributedNotificationCenter: cannot listen on the session bus: {}",
                               state_->bus.lastError().message().toStdString()));
    }
}

DBusDistributedNotificationCenter::~DBusDistributedNotificationCenter()
{
    state_->bus.disconnect(QString(), QString(), qtString(interfaceName), qtString(signalName), relay_.get(),
                           SLOT(relay(QDBusMessage)));
}

DistributedNotificationCenter::ObserverToken
DBusDistributedNotificationCenter::addObserver(std::string name, std::optional<std::string> object,
                                               Block block)
{
    return state_->observers.add(std::move(name), std::move(object), std::move(block));
}

void DBusDistributedNotificationCenter::removeObserver(const ObserverToken& token)
{
    state_->observers.remove(token);
}

void DBusDistributedNotificationCenter::postNotification(std::string name, std::optional<std::string> object,
                                                         UserInfo userInfo)
{
    auto message =
        QDBusMessage::createSignal(qtString(objectPath), qtString(interfaceName), qtString(signalName));
    QVariantList arguments{qtString(name)};
    if (object) {
        arguments << qtString(*object);
    }
    if (!userInfo.empty()) {
        arguments << dbus::toVariantMap(userInfo);
    }
    message.setArguments(arguments);
    if (!state_->bus.send(message)) {
        Log::print(fmt::format("❌ DBusDistributedNotificationCenter: cannot post {}: {}", name,
                               state_->bus.lastError().message().toStdString()));
    }
}

}  // namespace qm
