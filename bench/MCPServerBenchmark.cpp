// The MCP server under load: 50 clients on one connection each, 1000 requests
// per client, every reply checked to come exactly once with its id. Each run
// is printed beside a plain Asio echo server measured the same way in the same
// run, so the figures show what the server adds to bare TCP on this machine.
//
// Two ways a client can load it, each with its own figures:
// - burst: all 1000 requests written as fast as the socket takes them. The
//   server reads no further than 32 requests ahead of its replies, so most of
//   the burst waits in the client's own socket; what counts is throughput and
//   how long a connection's whole burst takes (completion_*). Goals:
//   >= 25,000 requests/s and >= 0.5x the echo server.
// - paced: the clients together send 25,000 requests/s (the throughput goal),
//   each on its own clock, and a request's latency runs from the moment it was
//   due to its reply, so a server that falls behind is charged for the wait
//   it causes. This is the load the p99 < 5 ms goal applies to.
// - window/N: the client keeps at most N requests outstanding and writes the
//   next one when a reply frees a place, so a request's latency runs from its
//   write to its reply and includes no queueing of its own making. N = 32 is
//   the server's in-flight limit: 50 clients each with 32 outstanding keep the
//   server saturated, so its latency is 1,600 requests' worth of queue over the
//   throughput (no goal; shown for what saturation costs). N = 1 is a tool
//   that waits for each answer before asking again.
//
// The echo baseline is a fair like-for-like on threads and stricter on work:
// it runs its sockets on one I/O thread, as the server does (the server adds
// its request workers), and answers each read with one write of the same
// bytes, with no framing by "\n", no in-flight limit and no JSON. Its clients
// are the server's, and the clients share the machine with it: the echo does
// next to nothing per request, so its throughput is bounded by the clients'
// own CPU (their sends, receives and reading of the replies) more than by its
// one thread. Its rows say so in their label.
//
// A client reads of each reply what a tool needs to act on it: the framing
// (one line, one object), the id it answers and whether it is a result (see
// ReplyHead.h), not the whole tree; parsing a reply is the client's cost, not
// the server's. Every row prints, beside its throughput, the CPU per request
// of the server's threads (every thread but the clients' and the main one,
// read from /proc) and of the clients' threads, from the same run.
//
// The goals belong to the method rows, which send what a tool sends:
// "quillmarker.queryGraph" with a word over a graph of 2,000 people,
// projects, topics, decisions and tools, and "quillmarker.queryContext"
// (with the field's text) while an editor's field has the focus on the
// stand-in desktop, each in every way of loading above. The rows with no
// method ("bench.none", which no handler answers) show what the framing, the
// queue and the error reply cost alone, on a bare server and beside the
// methods on the furnished one; they have no goal.
// Three repetitions unless --benchmark_repetitions says otherwise; Google
// Benchmark prints the mean, median and spread of each counter over them.
// Run with 1>/dev/null 2>&1 for the log lines of the server; figures go to the table.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "BenchArguments.h"
#include "EchoServer.h"
#include "ReplyHead.h"
#include "SampleStats.h"
#include "StandInBench.h"
#include "ThreadCpu.h"
#include "knowledge/EntityNode.h"
#include "knowledge/EntityType.h"
#include "knowledge/GraphQueryEngine.h"
#include "knowledge/KnowledgeGraphEngine.h"
#include "knowledge/MCPAIGenerator.h"
#include "knowledge/MCPHubManager.h"
#include "knowledge/MCPLineHandler.h"
#include "knowledge/MCPMemorySealer.h"
#include "knowledge/MCPRequestHandler.h"
#include "knowledge/MCPServer.h"
#include "knowledge/MCPSuggestionQueue.h"
#include "platform/runtime/ConcurrentQueue.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "platform/storage/UserDefaults.h"
#include "store/DatabaseManager.h"

namespace {

using namespace qm;
using Stopwatch = std::chrono::steady_clock;

constexpr int kClients = 50;
constexpr int kRequestsPerClient = 1000;
// How many requests a bursting client hands the socket in one write.
constexpr int kBurstBatch = 50;
// Arguments of the benchmarks for the burst and the paced load; any other is
// the window size.
constexpr int kBurst = 0;
constexpr int kPaced = -1;
// The paced load's rate over all clients: the throughput goal.
constexpr double kPacedRequestsPerSecond = 25'000;
const std::string kToken(64, 'a');
// The clients' threads go by it, so that the server's CPU is the rest's.
constexpr const char* kClientThreadName = "bench-client";
// What follows a request's id: a method no handler answers, so that none runs.
const std::string noMethod = R"("method": "bench.none")";
// As a tool sends them, each by its index in the method rows.
const std::vector<std::pair<std::string, std::string>> kMethodCalls = {
    {"queryGraph", R"("method": "quillmarker.queryGraph", "params": {"query": "atlas"})"},
    {"queryContext", R"("method": "quillmarker.queryContext", "params": {"includeText": true})"},
    {"no method", noMethod},
};

class NoSealer final : public MCPMemorySealer {
public:
    std::optional<std::string> encrypt(std::string_view) override { return std::nullopt; }
};

class NoAI final : public MCPAIGenerator {
public:
    void generateAIResponse(const std::string&, const Action&, std::int64_t, Completion completion) override
    {
        completion({std::nullopt, std::make_exception_ptr(std::runtime_error("no AI in the benchmark"))});
    }
};

int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        std::abort();
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
}

// One client's connection: its requests out, its replies in, each reply
// matched to its request by id and counted.
class Client {
public:
    // `call` is the request's JSON after its id: its method and params.
    Client(std::uint16_t port, int client, bool authenticate, std::string call)
        : fd_(connectTo(port)), name_(std::to_string(client)), prefix_(name_ + "-"), call_(std::move(call)),
          seen_(kRequestsPerClient, 0)
    {
        if (authenticate) {
            sendAll(fd_, "Authorization: Bearer " + kToken + "\n");
        }
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int fd() const { return fd_; }

    // Requests [first, end) as the bytes of one write.
    std::string requests(int first, int end) const
    {
        std::string bytes;
        for (int i = first; i < end; ++i) {
            bytes += R"({"jsonrpc": "2.0", "id": ")" + prefix_ + std::to_string(i) + "\", " + call_ + "}\n";
        }
        return bytes;
    }

    // Waits for the next bytes and hands `reply` the index of every reply
    // they complete. False once the connection has ended.
    bool readReplies(const std::function<void(int index, Stopwatch::time_point arrived)>& reply)
    {
        const auto n = ::recv(fd_, chunk_, sizeof chunk_, 0);
        if (n <= 0) {
            return false;
        }
        const auto arrived = Stopwatch::now();
        pending_.append(chunk_, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (auto newline = pending_.find('\n'); newline != std::string::npos;
             newline = pending_.find('\n', start)) {
            const auto head = headOf(std::string_view(pending_).substr(start, newline - start));
            start = newline + 1;
            const int index = indexOf(head.id);
            if (index < 0 || index >= kRequestsPerClient) {
                wrongId_ = true;
                continue;
            }
            // A method's reply must be its result, not an error.
            wrongId_ = wrongId_ || (call_ != noMethod && !head.result);
            ++seen_[static_cast<std::size_t>(index)];
            ++replies_;
            reply(index, arrived);
        }
        pending_.erase(0, start);
        return true;
    }

    int replies() const { return replies_; }
    // CPU time of this client's threads, as each measured itself.
    double cpuSeconds() const { return cpuSeconds_; }
    void addCpuSeconds(double seconds) { cpuSeconds_ += seconds; }
    bool everyReplyOnce() const
    {
        return !wrongId_ && std::all_of(seen_.begin(), seen_.end(), [](int count) { return count == 1; });
    }

private:
    struct Head {
        std::string id;
        bool result = false;
    };

    // A tool reads its reply once, and what that costs is the client's: the
    // head says whom the reply answers and how, and the line's framing is
    // checked; a line of any other shape (the echo's) is parsed whole.
    static Head headOf(std::string_view line)
    {
        if (const auto head = bench::readReplyHead(line)) {
            return {std::string(head->id), head->result};
        }
        const auto parsed = nlohmann::json::parse(line);
        const auto id = parsed.find("id");
        return {id != parsed.end() && id->is_string() ? id->get<std::string>() : std::string(),
                parsed.contains("result")};
    }

    int indexOf(std::string_view id) const
    {
        if (!id.starts_with(prefix_)) {
            return -1;
        }
        int index = -1;
        const auto digits = id.substr(prefix_.size());
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        return error == std::errc() && end == digits.data() + digits.size() ? index : -1;
    }

    int fd_;
    std::string name_;
    std::string prefix_;
    std::string call_;
    std::vector<int> seen_;
    std::string pending_;
    char chunk_[65536];
    int replies_ = 0;
    bool wrongId_ = false;
    double cpuSeconds_ = 0;
};

// What one client measured: per-request latencies, or its burst's completion time.
struct ClientResult {
    std::vector<double> samplesMs;
    bool everyReplyOnce = false;
    double cpuSeconds = 0;
};

// Writes every request in batches from one thread while another reads the
// replies; the sample is the time from the first write to the last reply.
ClientResult runBurst(Client& client)
{
    const auto began = Stopwatch::now();
    double writerCpu = 0;
    std::thread writer([&] {
        bench::nameThisThread(kClientThreadName);
        for (int first = 0; first < kRequestsPerClient; first += kBurstBatch) {
            sendAll(client.fd(), client.requests(first, std::min(first + kBurstBatch, kRequestsPerClient)));
        }
        writerCpu = bench::thisThreadCpuSeconds();
    });
    Stopwatch::time_point last = began;
    while (client.replies() < kRequestsPerClient &&
           client.readReplies([&](int, Stopwatch::time_point arrived) { last = arrived; })) {
    }
    writer.join();
    client.addCpuSeconds(writerCpu);
    return {{std::chrono::duration<double, std::milli>(last - began).count()}, client.everyReplyOnce()};
}

// Keeps at most `window` requests outstanding, topping the window up after
// every read; each sample runs from a request's write to its reply.
ClientResult runWindow(Client& client, int window)
{
    ClientResult result;
    result.samplesMs.reserve(kRequestsPerClient);
    std::vector<Stopwatch::time_point> sentAt(kRequestsPerClient);
    int next = 0;
    const auto topUp = [&] {
        const int end = std::min(kRequestsPerClient, client.replies() + window);
        if (end > next) {
            const auto bytes = client.requests(next, end);
            std::fill(sentAt.begin() + next, sentAt.begin() + end, Stopwatch::now());
            sendAll(client.fd(), bytes);
            next = end;
        }
    };
    topUp();
    while (client.replies() < kRequestsPerClient &&
           client.readReplies([&](int index, Stopwatch::time_point arrived) {
               result.samplesMs.push_back(std::chrono::duration<double, std::milli>(
                                              arrived - sentAt[static_cast<std::size_t>(index)])
                                              .count());
           })) {
        topUp();
    }
    result.everyReplyOnce = client.everyReplyOnce() && client.replies() == kRequestsPerClient;
    return result;
}

// Sends request i when it is due, at i times the client's share of the paced
// rate after the start; each sample runs from when its request was due to its
// reply, so a late write counts against the server that kept the socket full.
ClientResult runPaced(Client& client)
{
    const auto interval = std::chrono::duration_cast<Stopwatch::duration>(
        std::chrono::duration<double>(kClients / kPacedRequestsPerSecond));
    const auto began = Stopwatch::now();
    const auto due = [&](int index) { return began + interval * index; };
    double writerCpu = 0;
    std::thread writer([&] {
        bench::nameThisThread(kClientThreadName);
        for (int i = 0; i < kRequestsPerClient; ++i) {
            std::this_thread::sleep_until(due(i));
            sendAll(client.fd(), client.requests(i, i + 1));
        }
        writerCpu = bench::thisThreadCpuSeconds();
    });
    ClientResult result;
    result.samplesMs.reserve(kRequestsPerClient);
    while (client.replies() < kRequestsPerClient && client.readReplies([&](int index,
                                                                           Stopwatch::time_point arrived) {
        result.samplesMs.push_back(std::chrono::duration<double, std::milli>(arrived - due(index)).count());
    })) {
    }
    writer.join();
    client.addCpuSeconds(writerCpu);
    result.everyReplyOnce = client.everyReplyOnce() && client.replies() == kRequestsPerClient;
    return result;
}

ClientResult runMode(Client& client, int mode)
{
    switch (mode) {
    case kBurst:
        return runBurst(client);
    case kPaced:
        return runPaced(client);
    default:
        return runWindow(client, mode);
    }
}

struct LoadResult {
    double seconds = 0;
    std::vector<double> samplesMs;
    bool everyReplyOnce = true;
    // Every thread of the process but the clients' and the main one: the
    // server's listener, request workers and queues (or the echo's thread).
    double serverCpuSeconds = 0;
    double clientCpuSeconds = 0;
};

LoadResult runLoad(std::uint16_t port, bool authenticate, int mode, const std::string& call = noMethod)
{
    std::vector<ClientResult> results(kClients);
    const auto serverBefore = bench::otherThreadsCpuSeconds(kClientThreadName);
    const auto began = Stopwatch::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            bench::nameThisThread(kClientThreadName);
            Client client(port, c, authenticate, call);
            auto& result = results[static_cast<std::size_t>(c)];
            result = runMode(client, mode);
            result.cpuSeconds = client.cpuSeconds() + bench::thisThreadCpuSeconds();
        });
    }
    for (auto& thread : clients) {
        thread.join();
    }
    LoadResult load;
    load.seconds = std::chrono::duration<double>(Stopwatch::now() - began).count();
    load.serverCpuSeconds =
        bench::cpuSecondsBetween(serverBefore, bench::otherThreadsCpuSeconds(kClientThreadName));
    for (const auto& result : results) {
        load.samplesMs.insert(load.samplesMs.end(), result.samplesMs.begin(), result.samplesMs.end());
        load.everyReplyOnce = load.everyReplyOnce && result.everyReplyOnce;
        load.clientCpuSeconds += result.cpuSeconds;
    }
    return load;
}

// The echo server's throughput per mode, measured earlier in this run.
std::map<int, std::vector<double>>& echoThroughputs()
{
    static std::map<int, std::vector<double>> throughputs;
    return throughputs;
}

// Prints the figures and returns the throughput.
double report(benchmark::State& state, const LoadResult& load, int mode)
{
    const double throughput = kClients * kRequestsPerClient / load.seconds;
    const auto stats = bench::SampleStats::of(load.samplesMs);
    state.SetIterationTime(load.seconds);
    state.counters["requests_per_s"] = throughput;
    if (mode == kBurst) {
        state.counters["completion_p50_ms"] = stats.median;
        state.counters["completion_max_ms"] = stats.max;
    } else {
        state.counters["p50_ms"] = stats.median;
        state.counters["p99_ms"] = stats.p99;
        state.counters["max_ms"] = stats.max;
    }
    constexpr double requests = kClients * kRequestsPerClient;
    state.counters["server_cpu_us_per_req"] = load.serverCpuSeconds * 1e6 / requests;
    state.counters["client_cpu_us_per_req"] = load.clientCpuSeconds * 1e6 / requests;
    state.counters["every_reply_once"] = load.everyReplyOnce ? 1 : 0;
    if (!load.everyReplyOnce) {
        state.SkipWithError("a reply was lost, repeated or carried a wrong id");
    }
    return throughput;
}

// How a row loads the server.
std::string loadName(int mode)
{
    switch (mode) {
    case kBurst:
        return "burst";
    case kPaced:
        return "paced at 25000 requests/s";
    case 32:
        return "window 32, saturated";
    default:
        return "window " + std::to_string(mode);
    }
}

// What a row with the load `mode` is held to; only the methods' rows have goals.
std::string goal(int mode, bool method)
{
    if (!method) {
        return loadName(mode) + "; no goal: no handler runs";
    }
    switch (mode) {
    case kBurst:
        return loadName(mode) + "; goals: requests_per_s >= 25000, x_echo >= 0.5";
    case kPaced:
        return loadName(mode) + "; goal: p99_ms < 5";
    default:
        return loadName(mode) + "; no goal";
    }
}

struct World {
    World() : folder(home.path()), database(clock, folder, defaults)
    {
        database.executeNonQuery("PRAGMA synchronous = OFF;");
    }
    bench::PrivateHome home;
    SimClock clock;
    SimMainLoop loop{clock};
    StandInDesktop desktop{loop};
    std::filesystem::path folder;
    UserDefaults defaults{""};
    DatabaseManager database;
    NoSealer sealer;
    NoAI ai;
    MCPSuggestionQueue suggestions{clock};
    GraphQueryEngine graph{database, clock};
    MCPHubManager hub{graph, clock};
    KnowledgeGraphEngine graphEngine{database, clock, folder.string()};
    MCPRequestHandler handler{{database, desktop.workspace(), desktop.accessibility(), sealer, ai,
                               suggestions, hub, graphEngine, clock}};
    // As many workers as the application gives its request queue.
    ConcurrentQueue requests{"com.quillmarker.bench.mcpRequests", 2};
    MCPLineHandler lines{handler, requests};
};

// A graph a person's tools have pushed: 2,000 nodes of every kind, a few
// dozen named after a project "Atlas"; and an editor with a focused field
// holding a paragraph.
void furnish(World& world)
{
    static bool furnished = false;
    if (furnished) {
        return;
    }
    furnished = true;
    const char* names[] = {"Atlas", "Borealis", "Cobalt", "Delta", "Ember", "Fjord", "Granite", "Harbor"};
    std::atomic<int> stored{0};
    constexpr int nodes = 2000;
    for (int i = 0; i < nodes; ++i) {
        const auto type = allEntityTypes[static_cast<std::size_t>(i) % allEntityTypes.size()];
        const std::string name =
            std::string(rawValue(type)) + " " + names[(i / 5) % 8] + " " + std::to_string(i);
        world.graphEngine.pushProgrammaticNode(
            EntityNode("node-" + std::to_string(i), type, name, {{"owner", "bench"}}, 0, 0),
            [&stored](bool) { ++stored; });
    }
    while (stored.load() < nodes) {
        world.loop.runUntilIdle();
        std::this_thread::yield();
    }
    world.graph.invalidateCache();
    static SimApplication editor = world.desktop.addApplication("com.example.editor", "Editor");
    editor.activate();
    SimTextFieldSpec spec;
    spec.value = std::string(40, ' ') + "The draft of the release notes for the next version of the app.";
    spec.title = "Message";
    static SimTextField field =
        editor.addWindow("Draft — notes.md", Rect(0, 25, 800, 600)).addTextField(spec);
    field.focus();
    world.loop.runUntilIdle();
}

void BM_EchoBaseline(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    bench::EchoServer echo;
    for (auto _ : state) {
        echoThroughputs()[mode].push_back(report(state, runLoad(echo.port(), false, mode), mode));
    }
    state.SetLabel(loadName(mode) +
                   "; baseline: 1 I/O thread as the server's, raw echo, no \\n framing; bounded by its "
                   "clients' CPU (client_cpu_us_per_req), not its own");
}

void BM_MCPServer(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    static World world;
    MCPServer server(
        world.lines, world.hub, [] { return std::optional(kToken); }, 0);
    server.start();
    for (auto _ : state) {
        const double throughput = report(state, runLoad(*server.port(), true, mode), mode);
        if (const auto& echo = echoThroughputs()[mode]; !echo.empty() && mode != kPaced) {
            state.counters["x_echo"] = throughput / (std::accumulate(echo.begin(), echo.end(), 0.0) /
                                                     static_cast<double>(echo.size()));
        }
    }
    state.SetLabel("no method; " + goal(mode, false));
}

// A method as a tool sends it (range 0: its index in kMethodCalls), with
// `range 1` requests outstanding per client.
void BM_MCPMethod(benchmark::State& state)
{
    const auto& [name, call] = kMethodCalls[static_cast<std::size_t>(state.range(0))];
    const int mode = static_cast<int>(state.range(1));
    static World world;
    furnish(world);
    MCPServer server(
        world.lines, world.hub, [] { return std::optional(kToken); }, 0);
    server.start();
    for (auto _ : state) {
        const double throughput = report(state, runLoad(*server.port(), true, mode, call), mode);
        if (const auto& echo = echoThroughputs()[mode]; !echo.empty() && mode != kPaced) {
            state.counters["x_echo"] = throughput / (std::accumulate(echo.begin(), echo.end(), 0.0) /
                                                     static_cast<double>(echo.size()));
        }
    }
    state.SetLabel(name + "; " + goal(mode, call != noMethod));
}

// Each mode's echo runs just before the server's, so the ratio compares like with like.
BENCHMARK(BM_EchoBaseline)->Arg(kBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MCPServer)->Arg(kBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoBaseline)->Arg(kPaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MCPServer)->Arg(kPaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoBaseline)->Arg(32)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MCPServer)->Arg(32)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoBaseline)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MCPServer)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// The methods after the echo's rows for every load; "no method" on the same
// furnished server beside them.
BENCHMARK(BM_MCPMethod)
    ->ArgsProduct({{2, 0, 1}, {kBurst, kPaced, 1, 32}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qm::bench::BenchArguments arguments(argc, argv);
    benchmark::Initialize(arguments.argc(), arguments.argv());
    if (benchmark::ReportUnrecognizedArguments(*arguments.argc(), arguments.argv())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
