#include "platform/linux/accessibility/AtSpiCaretWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/accessibility/AtSpiBusAddress.h"
#include "platform/linux/accessibility/AtSpiBusWire.h"
#include "platform/runtime/ThreadName.h"

namespace qm {
namespace {

constexpr std::string_view caretEventsInterface = "org.a11y.atspi.Event.Object";
constexpr const char* caretMembers[] = {"TextCaretMoved", "TextSelectionChanged"};
// The bus daemon answers at once; one that does not leaves the moves unheard.
constexpr auto caretBusTimeout = std::chrono::milliseconds(500);
// A signal is a few hundred bytes: one read takes every one that came.
constexpr std::size_t caretReadSize = 4096;

std::int64_t caretTicksNow()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

std::string caretRuleFor(const std::string& sender, const char* member)
{
    return std::string("type='signal',interface='") + std::string(caretEventsInterface) + "',member='" +
           member + "',sender='" + sender + "'";
}

}  // namespace

// What the thread and the object share: the thread keeps it as long as it
// runs, so the object may go first (its last owner may be the listener).
//
// libdbus makes the connection (its address forms, the authentication, the
// daemon's greeting) and is then left alone: the thread writes its few calls
// and reads the socket itself (AtSpiBusWire).
struct AtSpiCaretWatch::Core {
    DBusConnection* connection = nullptr;
    int fd = -1;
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

    // The keys noted (steady_clock ticks): the last one, and the last that
    // may begin a trigger.
    std::atomic<std::int64_t> lastKeyAt{0};
    std::atomic<std::int64_t> heldKeyAt{0};
    // When the listener was last handed a move (steady_clock ticks).
    std::atomic<std::int64_t> lastMoveAt{0};
    // The bus brings the followed application's moves.
    std::atomic<bool> subscribed{false};
    // How long after a key the typing counts as paused (steady_clock ticks).
    std::int64_t quietTicks = 0;

    // Thread only.
    std::string followed;
    // The last key known to have come before a pause: a hold from a key no
    // later than it has lapsed.
    std::int64_t pausedAfterKey = 0;
    // Woken since the last wait ran out: maybe for a pause in the typing.
    bool pauseTold = false;
    AtSpiBusWire wire;
    // The serial of this connection's next call; libdbus's own came before.
    std::uint32_t nextSerial = 1U << 20;
    // The stream can no longer be read or written.
    bool broken = false;
    // Moves read while a subscription's answer was awaited, handed on after it.
    std::vector<std::pair<std::string, std::string>> backlog;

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

    bool write(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (!broken && sent < bytes.size()) {
            const ssize_t written =
                ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written > 0) {
                sent += static_cast<std::size_t>(written);
            } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd out{fd, POLLOUT, 0};
                poll(&out, 1, static_cast<int>(caretBusTimeout.count()));
            } else {
                broken = true;
            }
        }
        return !broken;
    }

    // Reads what the socket holds; false once the bus is gone.
    bool read()
    {
        for (;;) {
            char* into = wire.space(caretReadSize);
            const ssize_t got = ::recv(fd, into, wire.spaceLeft(), MSG_DONTWAIT);
            if (got > 0) {
                wire.commit(static_cast<std::size_t>(got));
                // A full read may have left more behind.
                if (wire.spaceLeft() > 0) {
                    return true;
                }
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && errno == EAGAIN) {
                return true;
            }
            broken = true;
            return false;
        }
    }

    static bool isMove(const AtSpiBusWire::Header& header)
    {
        return header.type == AtSpiBusWire::Type::signal && !header.sender.empty() && !header.path.empty() &&
               header.interface == caretEventsInterface &&
               (header.member == caretMembers[0] || header.member == caretMembers[1]);
    }

    void hand(std::string_view sender, std::string_view path)
    {
        if (followed.empty() || sender != followed) {
            return;
        }
        lastMoveAt.store(caretTicksNow());
        std::lock_guard lock(listening);
        if (!stopping.load()) {
            listener(sender, path);
        }
    }

    // Hands every move of the followed application read so far to the
    // listener: the backlog first.
    void dispatch()
    {
        for (const auto& [sender, path] : std::exchange(backlog, {})) {
            hand(sender, path);
        }
        AtSpiBusWire::Header header;
        AtSpiBusWire::Next next = AtSpiBusWire::Next::incomplete;
        while ((next = wire.next(header)) == AtSpiBusWire::Next::message) {
            if (isMove(header)) {
                hand(header.sender, header.path);
            }
        }
        broken = broken || next == AtSpiBusWire::Next::broken;
    }

    // Subscribes to `sender`'s moves; true once the daemon took both.
    bool subscribe(const std::string& sender) { return changeMatches("AddMatch", sender); }

    // Adds or removes (`method`) the subscriptions to `sender`'s moves; true
    // once the daemon carried out both.
    bool changeMatches(const char* method, const std::string& sender)
    {
        const std::uint32_t first = nextSerial;
        std::string calls;
        for (const char* member : caretMembers) {
            calls += AtSpiBusWire::daemonCall(nextSerial++, method, caretRuleFor(sender, member), false);
        }
        if (!write(calls)) {
            return false;
        }
        int answered = 0;
        bool taken = true;
        const auto until = std::chrono::steady_clock::now() + caretBusTimeout;
        while (answered < 2 && !broken) {
            AtSpiBusWire::Header header;
            AtSpiBusWire::Next next = AtSpiBusWire::Next::incomplete;
            while (answered < 2 && (next = wire.next(header)) == AtSpiBusWire::Next::message) {
                if (header.replySerial >= first && header.replySerial < first + 2 &&
                    (header.type == AtSpiBusWire::Type::methodReturn ||
                     header.type == AtSpiBusWire::Type::error)) {
                    ++answered;
                    taken = taken && header.type == AtSpiBusWire::Type::methodReturn;
                } else if (isMove(header)) {
                    backlog.emplace_back(header.sender, header.path);
                }
            }
            if (answered == 2 || next == AtSpiBusWire::Next::broken) {
                broken = broken || next == AtSpiBusWire::Next::broken;
                break;
            }
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd in{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&in, 1, static_cast<int>(left.count())) == 0) {
                break;
            }
            read();
        }
        return answered == 2 && taken;
    }

    void forget(const std::string& sender)
    {
        // Not waited for: the new subscription was answered already, and
        // whatever of the old sender's still comes is left unheard.
        std::string calls;
        for (const char* member : caretMembers) {
            calls +=
                AtSpiBusWire::daemonCall(nextSerial++, "RemoveMatch", caretRuleFor(sender, member), true);
        }
        write(calls);
    }

    bool follow(const std::string& sender)
    {
        if (sender == followed) {
            return true;
        }
        const bool hearNow = !sender.empty() && movesWanted();
        bool taken = true;
        if (hearNow) {
            taken = subscribe(sender);
            if (!taken) {
                forget(sender);
            }
        }
        if (subscribed.load()) {
            forget(followed);
        }
        followed = taken ? sender : std::string();
        subscribed.store(taken && hearNow);
        return taken;
    }

    // Whether the moves are wanted now: the typing pauses (or no key was
    // ever noted), or a key since the last pause may have begun a trigger.
    bool movesWanted()
    {
        const std::int64_t key = lastKeyAt.load();
        if (key == 0 || caretTicksNow() - key >= quietTicks) {
            pausedAfterKey = std::max(pausedAfterKey, key);
            return true;
        }
        return heldKeyAt.load() > pausedAfterKey;
    }

    // Takes or lets go of the subscription as the keys want it. The hold is
    // looked at again after each change: a key noted meanwhile saw the
    // subscription as it was before (noteKey), and wakes nobody.
    //
    // It is let go only at a move heard after the last key, the key's own:
    // the thread also comes here after a command, a subscription just taken
    // or a move handed on, when a key noted that moment still has its move
    // to come, which letting go first would lose.
    void adjustToTyping()
    {
        while (!followed.empty() && !broken) {
            const bool wanted = movesWanted();
            if (wanted == subscribed.load()) {
                return;
            }
            if (!wanted && lastMoveAt.load() < lastKeyAt.load()) {
                return;
            }
            if (wanted) {
                if (!subscribe(followed)) {
                    // Tried again at the next wake; the moves go unheard meanwhile.
                    forget(followed);
                    return;
                }
                subscribed.store(true);
            } else {
                // Waited for, so that nothing is heard once the bus said so.
                changeMatches("RemoveMatch", followed);
                subscribed.store(false);
            }
        }
    }

    // How long the thread may sleep: until the typing pauses, where that
    // lets a hold lapse, or takes the subscription again once the keyboard
    // told of the pause (its clock runs a little ahead of the keys noted
    // here); else until woken. While the keys go on, nothing wakes it.
    int pollTimeout()
    {
        const std::int64_t key = lastKeyAt.load();
        const bool holding = heldKeyAt.load() > pausedAfterKey;
        if (followed.empty() || key == 0 || (subscribed.load() ? !holding : !pauseTold)) {
            return -1;
        }
        const std::int64_t due = key + quietTicks - caretTicksNow();
        if (due <= 0) {
            return subscribed.load() ? 0 : -1;
        }
        return static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::duration(due)).count());
    }

    void runCommands()
    {
        pauseTold = true;
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(wakeFd, &count, sizeof count);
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
        pollfd fds[2] = {{core->fd, POLLIN, 0}, {core->wakeFd, POLLIN, 0}};
        while (!core->stopping.load()) {
            // Also what was read while a subscription's answer was awaited.
            core->dispatch();
            core->adjustToTyping();
            if (core->broken) {
                break;
            }
            const int polled = poll(fds, 2, core->pollTimeout());
            if (polled < 0) {
                continue;
            }
            if (polled == 0) {
                // The pause told was waited out: the next one is told again.
                core->pauseTold = false;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                core->runCommands();
            }
            if (fds[0].revents != 0) {
                core->read();
            }
        }
        // Whoever still waits for a command hears that it was not carried out.
        std::lock_guard lock(core->commandsMutex);
        core->ended.store(true);
        core->commands.clear();
    }
};

std::unique_ptr<AtSpiCaretWatch> AtSpiCaretWatch::open(const std::string& address, Listener listener,
                                                       std::chrono::milliseconds quiet)
{
    DBusConnection* connection = AtSpiBusAddress::connect(address);
    if (connection == nullptr) {
        return nullptr;
    }
    // Everything the daemon sent before the answer to a call libdbus waits
    // for (its greeting's name) is read by libdbus: the stream is the
    // thread's from a message's start.
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetId");
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(
        connection, call, static_cast<int>(caretBusTimeout.count()), nullptr);
    dbus_message_unref(call);
    int fd = -1;
    if (reply == nullptr || !dbus_connection_get_unix_fd(connection, &fd)) {
        if (reply != nullptr) {
            dbus_message_unref(reply);
        }
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        return nullptr;
    }
    dbus_message_unref(reply);
    auto core = std::make_shared<Core>();
    core->connection = connection;
    core->fd = fd;
    core->listener = std::move(listener);
    core->quietTicks = std::chrono::duration_cast<std::chrono::steady_clock::duration>(quiet).count();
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

bool AtSpiCaretWatch::noteKey(bool holds, std::int64_t at)
{
    core_->lastKeyAt.store(at);
    if (!holds) {
        return false;
    }
    core_->heldKeyAt.store(at);
    return !core_->subscribed.load();
}

void AtSpiCaretWatch::wake()
{
    core_->wake();
}

bool AtSpiCaretWatch::hearsMoves() const
{
    return core_->subscribed.load();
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
