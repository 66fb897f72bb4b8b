/*
 * Publishes the program's state on the D-Bus session bus as a virtual object whose one method,
 * Get, returns the state as JSON, read at the moment of the call. The constructor registers the
 * object path first and only then tries to own the well-known name. Each success is kept in a
 * flag, so the destructor undoes only what was done. The object stays owned by this class and is
 * lent to the bus by raw pointer.
 */
#include "app/linux/ProgramStateBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <fmt/format.h>

#include "base/Log.h"

namespace qm {

namespace {

// The name constants are UTF-8 C strings, while Qt's D-Bus calls take QString.
QString qt(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

// Answers the interface's one method; Qt hands it every call to the path,
// on the thread the object lives in (the main thread).
class ProgramStateBus::Object : public QDBusVirtualObject {
public:
    explicit Object(ProgramState state) : state_(std::move(state)) {}

    QString introspect(const QString&) const override
    {
        // Introspection data naming the single Get method with one string out-argument, under
        // interfaceName.
        return QStringLiteral(R"(<interface name="%1"><method name="Get">)"
                              R"(<arg name="state" type="s" direction="out"/></method></interface>)")
            .arg(qt(interfaceName));
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves signals, replies and calls to other interfaces unhandled by this
        // object.
        if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != qt(interfaceName)) {
            return false;
        }
        // Any other member, or Get called with arguments, is answered with an UnknownMethod error;
        // returning true marks the message as answered.
        if (message.member() != QStringLiteral("Get") || !message.arguments().isEmpty()) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                     QStringLiteral("%1 has one method, Get(), which "
                                                                    "returns the state as JSON")
                                                         .arg(qt(interfaceName))));
            return true;
        }
        // Read anew on each call, so every reply shows the state at that moment.
        const std::string json = ProgramState::toJson(state_.read());
        connection.send(message.createReply(QString::fromStdString(json)));
        return true;
    }

private:
    ProgramState state_;
};

ProgramStateBus::ProgramStateBus(QDBusConnection bus, ProgramState state)
    : bus_(std::move(bus)), object_(std::make_unique<Object>(std::move(state)))
{
    // With no bus connection nothing is registered, both flags stay false, and the destructor has
    // nothing to undo.
    if (!bus_.isConnected()) {
        Log::print("🔌 ProgramStateBus: no session bus; the program's state is not published");
        return;
    }
    // The bus gets only a raw pointer; object_ keeps ownership and lives as long as this instance.
    registered_ = bus_.registerVirtualObject(qt(objectPath), object_.get());
    if (!registered_) {
        Log::print(fmt::format("🔌 ProgramStateBus: {} is taken on the session bus; the program's state is "
                               "not published",
                               objectPath));
        return;
    }
    // Another copy of the program (another data folder) may hold the name:
    // this one still answers at its own unique name.
    named_ = bus_.interface()->registerService(qt(serviceName), QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement) ==
             QDBusConnectionInterface::ServiceRegistered;
}

// Undoes registration in reverse order: the name first, then the object path, each only if it was
// taken.
ProgramStateBus::~ProgramStateBus()
{
    if (named_) {
        bus_.interface()->unregisterService(qt(serviceName));
    }
    if (registered_) {
        bus_.unregisterObject(qt(objectPath));
    }
}

// Always uses the process's session bus connection.
std::unique_ptr<ProgramStateBus> ProgramStateBus::publish(AppComposition& app, ProgramState::Desktop desktop)
{
    return std::make_unique<ProgramStateBus>(QDBusConnection::sessionBus(),
                                             ProgramState(app, std::move(desktop)));
}

}  // namespace qm
