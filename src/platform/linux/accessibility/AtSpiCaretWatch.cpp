#include "platform/linux/accessibility/AtSpiCaretWatch.h"

#include <atomic>
#include <deque>
#include <future>
#include <mutex>

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/accessibility/AtSpiBusAddress.h"
#include "platform/linux/accessibility/AtSpiMatchRules.h"
#include "platform/runtime/ThreadName.h"

namespace qm {
namespace {

constexpr const char* objectEvents = "org.a11y.atspi.Event.Object";
// The bus daemon answers at once; one that does not leaves the moves unheard.
constexpr int busTimeoutMs = 500;

std::string ruleFor(const std::string& sender, const char* member)
{
    return std::string("type='signal',interface='") + objectEvents + "',member='" + member + "',sender='" +
           sender + "'";
}

constexpr const char* members[] = {"TextCaretMoved", "TextSelectionChanged"};

}  // namespace

// What the thread and the object share: the thread keeps it as long as it
// runs, so the object may go first (its last owner may be the listener).
struct AtSpiCaretWatch::Core {
    DBusConnection* connection = nullptr;
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Listener listener;
    std::atomic<bool> stopping{false};
    // The thread left its loop (stopped, or the bus went away).
    std::atomic<bool> ended{false};
    std::thread::id threadId;
    // Held while the listener runs, so that stop() waits for a call under way.
    std::mutex listening;

    std::mutex commandsMutex;
    std::deque<std::function<void()>> commands;

    // Thread only.
    std::string followed;
    // The connection's socket as libdbus watches it for reading: handed what
    // poll found, libdbus reads at once, where dbus_connection_read_write
    // would poll the socket again first.
    DBusWatch* readWatch = nullptr;

    void watchSocket()
    {
        dbus_connection_set_watch_functions(
            connection,
            [](DBusWatch* watch, void* data) -> dbus_bool_t {
                if ((dbus_watch_get_flags(watch) & DBUS_WATCH_READABLE) != 0) {
                    static_cast<Core*>(data)->readWatch = watch;
                }
                return TRUE;
            },
            [](DBusWatch* watch, void* data) {
                auto* core = static_cast<Core*>(data);
                if (core->readWatch == watch) {
                    core->readWatch = nullptr;
                }
            },
            nullptr, this, nullptr);
    }

    void read(short events)
    {
        if (readWatch == nullptr || !dbus_watch_get_enabled(readWatch)) {
            dbus_connection_read_write(connection, 0);
            return;
        }
        unsigned int flags = (events & POLLIN) != 0 ? DBUS_WATCH_READABLE : 0;
        flags |= (events & POLLHUP) != 0 ? DBUS_WATCH_HANGUP : 0;
        flags |= (events & (POLLERR | POLLNVAL)) != 0 ? DBUS_WATCH_ERROR : 0;
        dbus_watch_handle(readWatch, flags);
    }

    ~Core()
    {
        if (connection != nullptr) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
        close(wakeFd);
    }

    void wake() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }

    bool call(const char* method, const std::string& rule) const
    {
        DBusMessage* message = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                            "org.freedesktop.DBus", method);
        const char* text = rule.c_str();
        dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(connection, message, busTimeoutMs, &error);
        dbus_message_unref(message);
        dbus_error_free(&error);
        if (reply == nullptr) {
            return false;
        }
        dbus_message_unref(reply);
        return true;
    }

    void forget(const std::string& sender) const
    {
        // Not waited for: the new subscription was answered already, and
        // whatever of the old sender's still comes is left unheard.
        AtSpiMatchRules::removeUnanswered(connection,
                                          {ruleFor(sender, members[0]), ruleFor(sender, members[1])});
    }

    bool follow(const std::string& sender)
    {
        if (sender == followed) {
            return true;
        }
        bool taken = true;
        if (!sender.empty()) {
            for (const char* member : members) {
                taken = taken && call("AddMatch", ruleFor(sender, member));
            }
            if (!taken) {
                forget(sender);
            }
        }
        if (!followed.empty()) {
            forget(followed);
        }
        followed = taken ? sender : std::string();
        return taken;
    }

    // Hands every move of the followed application that has come to the listener.
    void dispatch()
    {
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            const char* sender = dbus_message_get_sender(message);
            const char* path = dbus_message_get_path(message);
            if (sender != nullptr && path != nullptr && !followed.empty() && followed == sender &&
                dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL &&
                (dbus_message_is_signal(message, objectEvents, members[0]) ||
                 dbus_message_is_signal(message, objectEvents, members[1]))) {
                std::lock_guard lock(listening);
                if (!stopping.load()) {
                    listener(sender, path);
                }
            }
            dbus_message_unref(message);
        }
    }

    void runCommands()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wakeFd, &count, sizeof count);
        std::deque<std::function<void()>> taken;
        {
            std::lock_guard lock(commandsMutex);
            taken.swap(commands);
        }
        for (auto& command : taken) {
            command();
        }
    }

    static void main(std::shared_ptr<Core> core)
    {
        ThreadName::setCurrent("com.quillmarker.app.caret");
        int fd = -1;
        dbus_connection_get_unix_fd(core->connection, &fd);
        pollfd fds[2] = {{fd, POLLIN, 0}, {core->wakeFd, POLLIN, 0}};
        while (!core->stopping.load()) {
            // Also what was read while a subscription's answer was awaited.
            core->dispatch();
            if (!dbus_connection_get_is_connected(core->connection)) {
                break;
            }
            if (poll(fds, 2, -1) < 0) {
                continue;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                core->runCommands();
            }
            if (fds[0].revents != 0) {
                core->read(fds[0].revents);
            }
        }
        // Whoever still waits for a command hears that it was not carried out.
        std::lock_guard lock(core->commandsMutex);
        core->ended.store(true);
        core->commands.clear();
    }
};

std::unique_ptr<AtSpiCaretWatch> AtSpiCaretWatch::open(const std::string& address, Listener listener)
{
    DBusConnection* connection = AtSpiBusAddress::connect(address);
    if (connection == nullptr) {
        return nullptr;
    }
    auto core = std::make_shared<Core>();
    core->connection = connection;
    core->watchSocket();
    core->listener = std::move(listener);
    return std::unique_ptr<AtSpiCaretWatch>(new AtSpiCaretWatch(std::move(core)));
}

AtSpiCaretWatch::AtSpiCaretWatch(std::shared_ptr<Core> core) : core_(std::move(core))
{
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    thread_ = std::thread([core = core_, started = std::move(started)]() mutable {
        started.set_value(std::this_thread::get_id());
        Core::main(std::move(core));
    });
    core_->threadId = id.get();
}

AtSpiCaretWatch::~AtSpiCaretWatch()
{
    stop();
    if (std::this_thread::get_id() == core_->threadId) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void AtSpiCaretWatch::stop()
{
    core_->stopping.store(true);
    core_->wake();
    if (std::this_thread::get_id() != core_->threadId) {
        // A call of the listener under way ends first.
        const std::lock_guard lock(core_->listening);
    }
}

bool AtSpiCaretWatch::follow(const std::string& sender, std::chrono::milliseconds wait)
{
    auto done = std::make_shared<std::promise<bool>>();
    auto answer = done->get_future();
    {
        std::lock_guard lock(core_->commandsMutex);
        if (core_->ended.load() || core_->stopping.load()) {
            return false;
        }
        core_->commands.emplace_back(
            [core = core_.get(), sender, done] { done->set_value(core->follow(sender)); });
    }
    core_->wake();
    if (answer.wait_for(wait) != std::future_status::ready) {
        return false;
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return false;
    }
}

}  // namespace qm
