#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <fcitx-utils/event.h>

namespace qm {

// The addon's connection to the program, on fcitx5's own event loop: a Unix
// stream socket the program listens on. While the program is not there the
// link tries again every retryInterval; nothing it does ever blocks fcitx5 (a
// line the socket cannot take at once waits in memory, in order).
class ProgramLink {
public:
    static constexpr std::uint64_t retryInterval = 250'000;  // µs

    struct Handlers {
        std::function<void()> connected;
        std::function<void(std::string_view line)> received;
        std::function<void()> lost;
    };

    ProgramLink(fcitx::EventLoop& loop, std::string path, Handlers handlers);
    ~ProgramLink();
    ProgramLink(const ProgramLink&) = delete;
    ProgramLink& operator=(const ProgramLink&) = delete;

    bool isConnected() const { return fd_ >= 0; }
    // A whole line, with its line break; dropped while not connected.
    void send(std::string_view line);

private:
    void tryConnect();
    void scheduleRetry();
    bool readable();
    void flush();
    void close();

    fcitx::EventLoop& loop_;
    std::string path_;
    Handlers handlers_;
    int fd_ = -1;
    std::string in_;
    std::string out_;
    std::unique_ptr<fcitx::EventSourceIO> io_;
    std::unique_ptr<fcitx::EventSourceIO> closedIo_;
    std::unique_ptr<fcitx::EventSourceTime> retry_;
};

}  // namespace qm
