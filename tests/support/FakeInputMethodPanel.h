#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace qm::test {

// The input method panel of KDE Plasma's kind on the session bus the
// environment names (it owns org.kde.impanel): fcitx5 then hands what its
// panel shows at the caret to this panel instead of drawing it, over its
// kimpanel interface, and the test reads what fcitx5 would show. fcitx5
// draws its own panel again once this one is gone. Runs on a thread of its
// own.
class FakeInputMethodPanel {
public:
    // What fcitx5 last showed.
    struct Shown {
        // The line over the list (fcitx5's "aux up" and preedit), while shown.
        std::string line;
        bool lineShown = false;
        // The list under it: each row's label and text, the marked one's
        // index (-1: none), and how fcitx5 asks it laid out (0 not set,
        // 1 one under another, 2 side by side).
        std::vector<std::string> labels;
        std::vector<std::string> rows;
        int marked = -1;
        int layout = 0;
        bool rowsShown = false;
    };
    using Condition = std::function<bool(const Shown&)>;

    // Throws std::runtime_error when it cannot take the panel's name.
    FakeInputMethodPanel();
    ~FakeInputMethodPanel();
    FakeInputMethodPanel(const FakeInputMethodPanel&) = delete;
    FakeInputMethodPanel& operator=(const FakeInputMethodPanel&) = delete;

    // True once what fcitx5 shows meets `holds`, within `limit`.
    bool waitUntil(const Condition& holds, std::chrono::milliseconds limit = std::chrono::seconds(15));
    // What fcitx5 showed last, for a failure's message.
    std::string describe();

    // Takes what fcitx5 sent (on the panel's thread).
    void take(const std::string& what, GVariant* parameters);

private:
    void stop();

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Shown shown_;
    // The line comes as fcitx5's aux or as its preedit, each shown or not.
    std::string aux_;
    std::string preedit_;
    bool auxShown_ = false;
    bool preeditShown_ = false;
};

}  // namespace qm::test
