#pragma once

// What the X11 benchmarks share: a client that hands the events of a
// connection of its own to a thread of its own, and a typist that sends keys
// through XTEST as a person would.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace qm::bench {

// An X connection ($DISPLAY) whose events `start`'s handler gets on a thread
// woken only by the server or by the stop, as the program's own X threads are.
// Select the events on display() before starting. Declare it after whatever
// the handler touches, so that the thread stops first.
class XEventThread {
public:
    XEventThread() : display_(XOpenDisplay(nullptr))
    {
        if (display_ == nullptr) {
            std::fputs("cannot open the X display\n", stderr);
            std::exit(1);
        }
        if (pipe(stop_) != 0) {
            std::abort();
        }
    }
    ~XEventThread()
    {
        if (thread_.joinable()) {
            stopping_ = true;
            [[maybe_unused]] const auto written = write(stop_[1], "x", 1);
            thread_.join();
        }
        XCloseDisplay(display_);
        close(stop_[0]);
        close(stop_[1]);
    }
    XEventThread(const XEventThread&) = delete;
    XEventThread& operator=(const XEventThread&) = delete;

    Display* display() const { return display_; }

    void start(std::function<void(XEvent&)> handle)
    {
        handle_ = std::move(handle);
        thread_ = std::thread([this] { run(); });
    }

private:
    void run()
    {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (!stopping_) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                handle_(event);
            }
            XFlush(display_);
            poll(fds, 2, -1);
        }
    }

    Display* display_;
    int stop_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::function<void(XEvent&)> handle_;
    std::thread thread_;
};

// Sends keys through XTEST from a connection of its own.
class XTestTypist {
public:
    XTestTypist() : display_(XOpenDisplay(nullptr)) {}
    ~XTestTypist() { XCloseDisplay(display_); }
    XTestTypist(const XTestTypist&) = delete;
    XTestTypist& operator=(const XTestTypist&) = delete;

    Display* display() const { return display_; }

    // Presses the key of `keysym`, holds it, releases it; returns when the press went out.
    std::chrono::steady_clock::time_point tap(const char* keysym,
                                              std::chrono::milliseconds held = std::chrono::milliseconds(8))
    {
        const auto sent = press(keysym);
        std::this_thread::sleep_for(held);
        release(keysym);
        return sent;
    }

    // The two halves of a tap, for a caller that watches what the press does
    // while the key is still held (the release from another typist's connection).
    std::chrono::steady_clock::time_point press(const char* keysym) { return send(keysym, true); }
    void release(const char* keysym) { send(keysym, false); }

private:
    std::chrono::steady_clock::time_point send(const char* keysym, bool down)
    {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(keysym)), down ? True : False,
                          CurrentTime);
        const auto sent = std::chrono::steady_clock::now();
        XFlush(display_);
        return sent;
    }

    Display* display_;
};

}  // namespace qm::bench
