/*
 * Binds to port 0 on loopback so the system picks a free port, which port() reports. The accept
 * chain is queued before the I/O thread starts. Each accepted socket becomes a Session that is
 * kept alive only by the shared_ptr its pending handlers capture. A session reads, writes back
 * exactly what it read and only then reads again, and it is freed at its first error. The
 * destructor stops the context and joins the thread.
 */
#pragma once

// A bare Asio echo on loopback, the tool-server benchmark's baseline: what
// comes in on a connection goes back out, one write per read, on one I/O
// thread, with no framing and no work of its own.

#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>

#include <asio.hpp>

namespace qm::bench {

class EchoServer {
public:
    // Queues the first accept before run() starts, so the context has work and run() does not
    // return at once.
    EchoServer() : acceptor_(io_, {asio::ip::address_v4::loopback(), 0})
    {
        acceptNext();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~EchoServer()
    {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    struct Session : std::enable_shared_from_this<Session> {
        explicit Session(asio::ip::tcp::socket s) : socket(std::move(s)) {}
        void read()
        {
            // Reads at most 64 KiB and writes back exactly n bytes. The next read waits for that
            // write, so one buffer serves both.
            socket.async_read_some(asio::buffer(data),
                                   [self = shared_from_this()](std::error_code e, std::size_t n) {
                                       if (!e) {
                                           asio::async_write(self->socket, asio::buffer(self->data, n),
                                                             [self](std::error_code w, std::size_t) {
                                                                 if (!w) {
                                                                     self->read();
                                                                 }
                                                             });
                                       }
                                   });
        }
        asio::ip::tcp::socket socket;
        char data[65536];
    };

    void acceptNext()
    {
        acceptor_.async_accept([this](std::error_code e, asio::ip::tcp::socket socket) {
            if (!e) {
                socket.set_option(asio::ip::tcp::no_delay(true));
                std::make_shared<Session>(std::move(socket))->read();
            }
            // Re-arms after every result, errors included, so one failed accept does not end
            // accepting.
            acceptNext();
        });
    }

    // The concurrency hint of 1 matches the single thread that runs the context.
    asio::io_context io_{1};
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

}  // namespace qm::bench
