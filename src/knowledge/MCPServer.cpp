#include "knowledge/MCPServer.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <asio.hpp>
#include <fmt/format.h>

#include "base/Log.h"
#include "base/SecureRandom.h"
#include "base/Text.h"
#include "base/Uuid.h"
#include "knowledge/MCPRefusalLog.h"
#include "knowledge/MCPServerConnection.h"
#include "platform/runtime/ThreadName.h"
#include "store/KeychainHelper.h"

namespace qm {
namespace {

constexpr std::string_view kTokenKey = "mcp_token";

}  // namespace

struct MCPServer::State {
    State(MCPLineHandler& lines, MCPHubManager& hub, TokenSource token, std::uint16_t port,
          MCPServerLimits limits)
        : lines(lines), hub(hub), token(std::move(token)), requestedPort(port), limits(limits)
    {
    }

    // Runs `work` on the server's thread and waits for it.
    void onServerThread(const std::function<void()>& work)
    {
        if (std::this_thread::get_id() == thread.get_id()) {
            work();
            return;
        }
        std::promise<void> done;
        asio::post(*io, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    void listen()
    {
        if (acceptor && acceptor->is_open()) {
            return;
        }
        acceptor.reset();
        asio::ip::tcp::acceptor candidate(*io);
        std::error_code error;
        const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), requestedPort);
        candidate.open(endpoint.protocol(), error);
        if (!error) {
            candidate.set_option(asio::socket_base::reuse_address(true), error);
        }
        if (error) {
            // No listener could be made at all.
            Log::print("❌ Failed to start Quillmarker MCP Server: " + error.message());
            return;
        }
        candidate.bind(endpoint, error);
        if (!error) {
            candidate.listen(asio::socket_base::max_listen_connections, error);
        }
        if (error) {
            // The listener was made but cannot take the port (another program holds it, say).
            Log::print("❌ Quillmarker MCP Server failed to start: " + error.message());
            return;
        }
        acceptor.emplace(std::move(candidate));
        // A tool reads the token from the secret store before it connects: it
        // is there from the first start on, not only after a first attempt.
        static_cast<void>(token());
        const auto port = acceptor->local_endpoint(error).port();
        boundPort = port;
        Log::print(fmt::format("🚀 Quillmarker MCP Server listening on 127.0.0.1:{}", port));
        acceptNext();
    }

    void acceptNext()
    {
        if (accepting || !acceptor || !acceptor->is_open()) {
            return;
        }
        accepting = true;
        acceptor->async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
            if (error == asio::error::operation_aborted) {
                return;  // closed; close() has let go of the accept
            }
            accepting = false;
            if (!acceptor || !acceptor->is_open()) {
                return;
            }
            if (error) {
                Log::print("⚠️ MCP Connection failed: " + error.message());
            } else {
                admit(std::move(socket));
            }
            acceptWhileThereIsRoom();
        });
    }

    // Beyond the budget of connections waiting for their token, newcomers wait
    // in the kernel's backlog instead of being let in and closed: a client's
    // token is usually in its socket by the time it is accepted, and one that
    // waits a moment loses nothing. A full budget is emptied only of those
    // silent past their deadline.
    void acceptWhileThereIsRoom()
    {
        if (waitingForToken.size() < limits.maxUnauthenticated) {
            acceptNext();
        } else {
            watchSilentOnes();
        }
    }

    void admit(asio::ip::tcp::socket socket)
    {
        auto connection = std::make_shared<MCPServerConnection>(
            std::move(socket),
            MCPServerConnection::Context{
                .io = io,
                .lines = lines,
                .hub = hub,
                .token = token,
                .limits = limits,
                .closed = [this](const Uuid& id) { forget(id); },
                .authenticated = [this](const Uuid& id) { return authenticate(id); },
                .turnedAway = [this](std::string line) { refusals.report(std::move(line)); },
            });
        connections.emplace(connection->id(), connection);
        waitingForToken.push_back(connection->id());
        connectionCount = connections.size();
        // Judges what the client already sent, which may authenticate or close it.
        connection->start();
    }

    // While accepting waits, the connections that have sent nothing by
    // `silentWhileFull` after their accept are closed for those behind them.
    void watchSilentOnes()
    {
        if (silentTimerArmed || waitingForToken.empty()) {
            return;
        }
        // Those that sent part of a line have the line's own deadline.
        constexpr auto never = std::chrono::steady_clock::time_point::max();
        auto due = never;
        for (const auto& id : waitingForToken) {
            const auto& connection = connections.at(id);
            if (connection->silentSince(never)) {
                due = std::min(due, connection->acceptedAt() + limits.silentWhileFull);
            }
        }
        if (due == never) {
            return;
        }
        silentTimerArmed = true;
        silentTimer.expires_at(due);
        silentTimer.async_wait([this](const std::error_code& error) {
            if (error) {
                return;
            }
            silentTimerArmed = false;
            closeSilentOnes();
        });
    }

    void closeSilentOnes()
    {
        if (accepting || waitingForToken.size() < limits.maxUnauthenticated) {
            return;  // room came free meanwhile
        }
        const auto cutoff = std::chrono::steady_clock::now() - limits.silentWhileFull;
        std::vector<std::shared_ptr<MCPServerConnection>> silent;
        for (const auto& id : waitingForToken) {
            const auto& connection = connections.at(id);
            if (connection->silentSince(cutoff)) {
                silent.push_back(connection);
            }
        }
        const std::size_t waiting = waitingForToken.size();
        for (const auto& connection : silent) {
            refusals.report(fmt::format("⚠️ MCP connection closed: nothing sent within {} ms while {} "
                                        "connections wait for their token",
                                        limits.silentWhileFull.count(), waiting));
            // Closing forgets it, which lets the next one in.
            connection->close();
        }
        if (waitingForToken.size() >= limits.maxUnauthenticated) {
            watchSilentOnes();
        }
    }

    bool authenticate(const Uuid& id)
    {
        std::erase(waitingForToken, id);
        resumeAccepting();
        if (authenticatedCount >= limits.maxConnections) {
            refusals.report(fmt::format(
                "⚠️ MCP connection refused: {} authenticated connections are open", authenticatedCount));
            return false;
        }
        authenticatedIds.insert(id);
        ++authenticatedCount;
        return true;
    }

    void forget(const Uuid& id)
    {
        connections.erase(id);
        const bool wasWaiting = std::erase(waitingForToken, id) > 0;
        if (authenticatedIds.erase(id) > 0) {
            --authenticatedCount;
        }
        connectionCount = connections.size();
        if (wasWaiting) {
            resumeAccepting();
        }
    }

    // A place among those waiting for their token came free.
    void resumeAccepting()
    {
        if (waitingForToken.size() < limits.maxUnauthenticated) {
            acceptNext();
        }
    }

    void close()
    {
        if (acceptor) {
            std::error_code ignored;
            acceptor->close(ignored);
            acceptor.reset();
        }
        boundPort = 0;
        accepting = false;
        silentTimer.cancel();
        silentTimerArmed = false;
        // Closing removes each one from the map.
        auto open = connections;
        for (auto& [id, connection] : open) {
            connection->close();
        }
        connections.clear();
        waitingForToken.clear();
        authenticatedIds.clear();
        authenticatedCount = 0;
        connectionCount = 0;
        refusals.flush();
    }

    MCPLineHandler& lines;
    MCPHubManager& hub;
    const TokenSource token;
    const std::uint16_t requestedPort;
    const MCPServerLimits limits;
    // Shared with the connections' sinks, which may outlive the server.
    std::shared_ptr<asio::io_context> io = std::make_shared<asio::io_context>(1);
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(*io);
    std::thread thread;
    // Server thread only.
    std::optional<asio::ip::tcp::acceptor> acceptor;
    std::map<Uuid, std::shared_ptr<MCPServerConnection>> connections;
    // Connections without their token yet, oldest first; and those with it.
    std::deque<Uuid> waitingForToken;
    std::set<Uuid> authenticatedIds;
    std::size_t authenticatedCount = 0;
    // An accept is under way; none is while the waiting budget is full.
    bool accepting = false;
    asio::steady_timer silentTimer{*io};
    bool silentTimerArmed = false;
    MCPRefusalLog refusals{*io, limits.refusalLogInterval};
    // Mirrors for other threads.
    std::atomic<std::uint16_t> boundPort{0};
    std::atomic<std::size_t> connectionCount{0};
};

MCPServer::MCPServer(MCPLineHandler& lines, MCPHubManager& hub, TokenSource token, std::uint16_t port,
                     MCPServerLimits limits)
    : state_(std::make_unique<State>(lines, hub, std::move(token), port, limits))
{
    state_->thread = std::thread([io = state_->io] {
        ThreadName::setCurrent("com.quillmarker.app.mcp-server");
        io->run();
    });
}

MCPServer::~MCPServer()
{
    stop();
    // The thread runs until the handlers that the close aborted have run: left
    // queued, each would keep its connection, and with it the shared context,
    // alive for good.
    state_->work.reset();
    state_->thread.join();
}

void MCPServer::start()
{
    state_->onServerThread([this] { state_->listen(); });
}

void MCPServer::stop()
{
    state_->onServerThread([this] { state_->close(); });
}

void MCPServer::handleToggleNotification(const DistributedNotificationCenter::Notification& notification)
{
    if (!notification.object) {
        return;
    }
    if (*notification.object == "true") {
        start();
    } else {
        stop();
    }
}

std::optional<std::uint16_t> MCPServer::port() const
{
    const auto port = state_->boundPort.load();
    return port == 0 ? std::nullopt : std::optional(port);
}

std::size_t MCPServer::connectionCount() const
{
    return state_->connectionCount.load();
}

std::optional<std::string> MCPServer::getOrCreateMCPToken(KeychainHelper& secrets)
{
    const auto stored = secrets.loadWithStatus(KeychainHelper::service, kTokenKey);
    if (stored.status == KeychainHelper::LoadResult::Status::unreadable) {
        Log::print("❌ MCP token could not be read from the secret store");
        return std::nullopt;
    }
    if (stored.status == KeychainHelper::LoadResult::Status::found && text::isValidUtf8(stored.data)) {
        return stored.data;
    }
    std::string token = generateSecureMCPToken();
    secrets.save(KeychainHelper::service, kTokenKey, token);
    return token;
}

std::string MCPServer::generateSecureMCPToken()
{
    if (const auto bytes = SecureRandom::bytes(32)) {
        std::string token;
        for (const unsigned char byte : *bytes) {
            token += fmt::format("{:02x}", byte);
        }
        return token;
    }
    std::string token = Uuid::random().string();
    std::erase(token, '-');
    return token;
}

bool MCPServer::constantTimeEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    // Keeps the compiler from stopping at the first difference.
    volatile unsigned char result = difference;
    return result == 0;
}

}  // namespace qm
