#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

// Another client of the test's X server: a window of class `windowClass` and
// process `pid` (_NET_WM_PID; the test's own by default) that the window
// manager activates and that records the text of every key press it receives
// (XLookupString), so a test sees what reached an application.
class X11TextWindow {
public:
    explicit X11TextWindow(const std::string& title = "Fixture", const std::string& windowClass = "QmFixture",
                           long pid = 0);
    ~X11TextWindow();
    X11TextWindow(const X11TextWindow&) = delete;
    X11TextWindow& operator=(const X11TextWindow&) = delete;

    unsigned long window() const { return window_; }
    // Asks the window manager to activate it and waits until it has the focus.
    bool activate();
    std::string text() const;
    // The part of text() whose keys arrived with any of the X modifiers in
    // `modifierMask` (Mod4Mask for Super) held.
    std::string textHeldWith(unsigned int modifierMask) const;
    // Waits until text() is `expected` (true) or the timeout passes.
    bool waitForText(const std::string& expected,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void clear();

private:
    void waitUntilManaged();
    void run();

    void* display_ = nullptr;
    unsigned long window_ = 0;
    mutable std::mutex mutex_;
    std::string text_;
    std::vector<unsigned int> states_;  // the modifier state of each byte of text_
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace qm::test
