#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qm {

// Where the program meets its fcitx5 module (Fcitx5Wire): a Unix stream
// socket it listens on, served by a thread of its own. One module at a time
// is heard: a new connection (fcitx5 started again) replaces the one before.
// The handlers and the tasks given to post() run on that thread, in order.
class Fcitx5AddonServer {
public:
    struct Handlers {
        std::function<void()> connected;
        std::function<void(std::string_view line)> received;
        // The module went (fcitx5 ended or was replaced).
        std::function<void()> lost;
    };

    // Listens at `path` (a stale socket there is replaced); the handlers are
    // given before any connection is taken. Throws std::system_error when
    // it cannot listen.
    Fcitx5AddonServer(std::filesystem::path path, Handlers handlers);
    // Stops the thread and takes the socket away.
    ~Fcitx5AddonServer();
    Fcitx5AddonServer(const Fcitx5AddonServer&) = delete;
    Fcitx5AddonServer& operator=(const Fcitx5AddonServer&) = delete;

    // $XDG_RUNTIME_DIR/quillmarker-fcitx5 (nothing without a runtime folder).
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return path_; }
    // Any thread: whether a module is connected now.
    bool isConnected() const { return connected_.load(); }
    // Any thread but the server's: true once a module is connected, within `wait`.
    bool waitUntilConnected(std::chrono::milliseconds wait);
    // Any thread: a whole line, with its line break, to the module connected
    // now; dropped without one. Lines sent from one thread arrive in order.
    void send(std::string_view line);
    // Server thread, from `received`: lets the module connected now go once
    // the lines read with this one are handled (`lost` follows).
    void letGo() { letGo_ = true; }
    // Any thread: runs `task` on the server's thread after what is queued.
    void post(std::function<void()> task);
    bool isServerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();
    void accept();
    // False once the connection closed.
    bool readClient();
    void closeClient();
    void runPosted();

    std::filesystem::path path_;
    Handlers handlers_;
    int listener_ = -1;
    int wake_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{false};
    // Written under sendMutex_; the server thread alone opens and closes it.
    int client_ = -1;
    std::mutex sendMutex_;
    std::condition_variable connectedChanged_;
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
    std::string in_;
    bool letGo_ = false;
    std::thread thread_;
};

}  // namespace qm
