/*
 * Serves the fcitx5 module over a Unix stream socket on one background thread. The constructor
 * binds and listens, then starts the thread. run() polls an eventfd, the listener and the single
 * client: it drains posted tasks, takes new connections and splits what the client sends into
 * lines for the handlers. Other threads reach the server thread through sendMutex_, which guards
 * client_ and connected_. The destructor wakes the thread, joins it, and only then closes the
 * descriptors and removes the socket file.
 */
#include "platform/linux/fcitx5/Fcitx5AddonServer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/fcitx5/Fcitx5Wire.h"

namespace qm {

namespace {

// Throws with the errno of the failed call, so callers must set or keep errno before calling.
[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Fcitx5AddonServer::Fcitx5AddonServer(std::filesystem::path path, Handlers handlers)
    : path_(std::move(path)), handlers_(std::move(handlers))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path_.string();
    // sun_path must hold the name plus its terminating NUL, which the zeroed address supplies. An
    // empty path, which defaultPath gives without a runtime folder, fails here too.
    if (name.empty() || name.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        fail("the fcitx5 module's socket path");
    }
    std::memcpy(address.sun_path, name.data(), name.size());
    // Non-blocking, so accept4 and read return EAGAIN instead of stalling the poll loop.
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) {
        fail("socket for the fcitx5 module");
    }
    // A socket left by a copy of the program that ended without cleaning up.
    ::unlink(name.c_str());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 4) != 0) {
        // close() may overwrite errno, so it is saved and restored for fail().
        const int error = errno;
        ::close(listener_);
        errno = error;
        fail("listening for the fcitx5 module");
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread is started last, once every descriptor run() polls exists.
    thread_ = std::thread([this] { run(); });
}

Fcitx5AddonServer::~Fcitx5AddonServer()
{
    stopping_ = true;
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof(one));
    thread_.join();
    closeClient();
    ::close(listener_);
    ::close(wake_);
    ::unlink(path_.c_str());
}

std::filesystem::path Fcitx5AddonServer::defaultPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return {};
    }
    return std::filesystem::path(runtime) / Fcitx5Wire::socketName;
}

// The whole line is written under sendMutex_, so lines from different threads do not interleave
// and closeClient cannot close the descriptor midway. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. A full buffer is waited on for up to one second, after which the rest
// of the line is dropped.
void Fcitx5AddonServer::send(std::string_view line)
{
    std::lock_guard lock(sendMutex_);
    std::size_t done = 0;
    while (client_ >= 0 && done < line.size()) {
        const ssize_t sent = ::send(client_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The module reads on fcitx5's loop: its lines are short and few.
            pollfd out{client_, POLLOUT, 0};
            if (::poll(&out, 1, 1000) <= 0) {
                return;
            }
        } else {
            return;  // gone: the reading side tells
        }
    }
}

bool Fcitx5AddonServer::waitUntilConnected(std::chrono::milliseconds wait)
{
    std::unique_lock lock(sendMutex_);
    // accept() notifies connectedChanged_. The predicate rechecks connected_ under the same mutex,
    // so a connection made just before the wait is not missed.
    return connectedChanged_.wait_for(lock, wait, [this] { return connected_.load(); });
}

void Fcitx5AddonServer::post(std::function<void()> task)
{
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    // The eventfd counter adds up, so several posts made before the thread wakes cost one wakeup
    // and all their tasks run.
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof(one));
}

void Fcitx5AddonServer::run()
{
    while (!stopping_) {
        pollfd fds[3] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}, {client_, POLLIN, 0}};
        // The client is polled only while it is open. A failed poll, such as one interrupted by a
        // signal, is simply tried again.
        if (::poll(fds, client_ >= 0 ? 3 : 2, -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(wake_, &count, sizeof(count));
            runPosted();
        }
        if (fds[1].revents != 0) {
            accept();
        }
        // readClient returning false means end of stream or a read error. letGo_, set by the
        // received handler, closes the connection once the whole batch has been handled.
        if (client_ >= 0 && fds[2].revents != 0 && (!readClient() || letGo_)) {
            letGo_ = false;
            closeClient();
            if (handlers_.lost) {
                handlers_.lost();
            }
        }
    }
    // Tasks posted before stopping still run.
    runPosted();
}

void Fcitx5AddonServer::accept()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        return;
    }
    // The newer module replaces the old one: lost fires for the old connection before connected
    // fires for the new.
    if (client_ >= 0) {
        closeClient();
        if (handlers_.lost) {
            handlers_.lost();
        }
    }
    {
        std::lock_guard lock(sendMutex_);
        client_ = fd;
        connected_ = true;
    }
    connectedChanged_.notify_all();
    if (handlers_.connected) {
        handlers_.connected();
    }
}

bool Fcitx5AddonServer::readClient()
{
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(client_, buffer, sizeof(buffer));
        if (got > 0) {
            in_.append(buffer, static_cast<std::size_t>(got));
            std::size_t start = 0;
            // Each complete line goes to received without its break, and an unfinished tail stays
            // in in_ for the next read. With in_ "a\nb", received gets "a" and in_ keeps "b".
            for (std::size_t end; (end = in_.find('\n', start)) != std::string::npos; start = end + 1) {
                if (handlers_.received) {
                    handlers_.received(std::string_view(in_).substr(start, end - start));
                }
            }
            in_.erase(0, start);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // True only when the socket has nothing more for now. A zero read (the peer closed) or any
        // other error gives false.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void Fcitx5AddonServer::closeClient()
{
    std::lock_guard lock(sendMutex_);
    if (client_ >= 0) {
        ::close(client_);
        client_ = -1;
    }
    connected_ = false;
    // Dropping a partial line keeps it from prefixing the next module's first line.
    in_.clear();
}

void Fcitx5AddonServer::runPosted()
{
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(postedMutex_);
        // The queue is swapped out under the lock and run without it, so a task may post again;
        // such tasks run on the next wakeup.
        tasks.swap(posted_);
    }
    for (auto& task : tasks) {
        task();
    }
}

}  // namespace qm
