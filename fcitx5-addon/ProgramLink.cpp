/*
 * Connects to the program's Unix socket on fcitx5's event loop, retrying on a timer whenever
 * connecting fails or the link closes. A successful connect adds one IO watch: its callback runs
 * flush on Out and readable on In, Hup or Err. readable passes each newline-ended line to the
 * received handler, and a false result leads to close, which calls lost and schedules the next
 * try. send queues bytes in out_, and flush writes what the socket takes, watching Out only while
 * bytes remain.
 */
#include "ProgramLink.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qm {

ProgramLink::ProgramLink(fcitx::EventLoop& loop, std::string path, Handlers handlers)
    : loop_(loop), path_(std::move(path)), handlers_(std::move(handlers))
{
    tryConnect();
}

ProgramLink::~ProgramLink()
{
    io_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ProgramLink::tryConnect()
{
    closedIo_.reset();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An empty path, or one too long for sun_path with its terminating zero, sets no retry timer,
    // so the link never connects.
    if (path_.empty() || path_.size() >= sizeof(address.sun_path)) {
        return;
    }
    std::memcpy(address.sun_path, path_.data(), path_.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        scheduleRetry();
        return;
    }
    // Connecting to a local socket answers at once: blocking here is safe.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        scheduleRetry();
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = fd;
    io_ = loop_.addIOEvent(
        fd, fcitx::IOEventFlag::In, [this](fcitx::EventSourceIO*, int, fcitx::IOEventFlags flags) {
            if (flags.test(fcitx::IOEventFlag::Out)) {
                flush();
            }
            if (fd_ >= 0 && (flags.test(fcitx::IOEventFlag::In) || flags.test(fcitx::IOEventFlag::Hup) ||
                             flags.test(fcitx::IOEventFlag::Err))) {
                if (!readable()) {
                    close();
                }
            }
            return true;
        });
    if (handlers_.connected) {
        handlers_.connected();
    }
}

void ProgramLink::scheduleRetry()
{
    // The one timer is rearmed as a one-shot for another retryInterval rather than replaced.
    if (retry_) {
        retry_->setNextInterval(retryInterval);
        retry_->setOneShot();
        return;
    }
    retry_ = loop_.addTimeEvent(CLOCK_MONOTONIC, fcitx::now(CLOCK_MONOTONIC) + retryInterval, 0,
                                [this](fcitx::EventSourceTime*, std::uint64_t) {
                                    tryConnect();
                                    return true;
                                });
}

bool ProgramLink::readable()
{
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(fd_, buffer, sizeof(buffer));
        if (got > 0) {
            in_.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero (the peer closed) or any other error means closed, but the lines already buffered
        // are still delivered first.
        const bool open = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        std::size_t start = 0;
        for (std::size_t end; (end = in_.find('\n', start)) != std::string::npos; start = end + 1) {
            if (handlers_.received) {
                handlers_.received(std::string_view(in_).substr(start, end - start));
            }
            if (fd_ < 0) {
                return true;  // a handler closed it
            }
        }
        // Only the unterminated tail stays: from "a\nb", "a" is handled and "b" waits for the next
        // read.
        in_.erase(0, start);
        return open;
    }
}

void ProgramLink::send(std::string_view line)
{
    if (fd_ < 0) {
        return;
    }
    out_.append(line);
    flush();
}

void ProgramLink::flush()
{
    while (!out_.empty() && fd_ >= 0) {
        const ssize_t sent = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            out_.erase(0, static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is full: the rest stays in out_, and the Out event calls flush again.
            io_->setEvents(fcitx::IOEventFlags{fcitx::IOEventFlag::In} | fcitx::IOEventFlag::Out);
            return;
        }
        // Closed: the reading side tells.
        return;
    }
    // Once out_ is empty, only In is watched, so a writable socket does not keep waking the loop.
    if (io_) {
        io_->setEvents(fcitx::IOEventFlag::In);
    }
}

void ProgramLink::close()
{
    // The event source may be the one whose callback runs: it goes later.
    io_->setEnabled(false);
    // It is kept until the next tryConnect resets closedIo_.
    closedIo_ = std::move(io_);
    ::close(fd_);
    fd_ = -1;
    in_.clear();
    out_.clear();
    if (handlers_.lost) {
        handlers_.lost();
    }
    scheduleRetry();
}

}  // namespace qm
