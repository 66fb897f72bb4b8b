#include "support/PrivateXSession.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qm::test {

PrivateXSession::PrivateXSession() : PrivateXSession(Options{}) {}

PrivateXSession::PrivateXSession(const Options& options)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("PrivateXSession: pipe failed");
    }
    // -displayfd picks a free display number and writes it once the server
    // accepts connections, so there is no race on a fixed number.
    ChildProcess::Options serverOptions;
    serverOptions.keepOpen = {pipeFds[1]};
    server_ = ChildProcess({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1280x800x24",
                            "-nolisten", "tcp", "-ac", "-noreset"},
                           serverOptions);
    close(pipeFds[1]);
    const std::string number = ChildProcess::readLine(pipeFds[0], std::chrono::seconds(10));
    close(pipeFds[0]);
    if (number.empty()) {
        throw std::runtime_error("PrivateXSession: Xvfb printed no display within 10 s");
    }
    display_ = ":" + number;
    if (const char* old = std::getenv("DISPLAY")) {
        previousDisplay_ = old;
    }
    setenv("DISPLAY", display_.c_str(), 1);
    if (options.windowManager) {
        windowManager_ = ChildProcess({"openbox", "--sm-disable"});
        waitForWindowManager();
    }
}

PrivateXSession::~PrivateXSession()
{
    windowManager_.stop();
    server_.stop();
    if (previousDisplay_) {
        setenv("DISPLAY", previousDisplay_->c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

void PrivateXSession::killServer()
{
    server_.kill();
}

// A window manager announces itself on the root window once it manages the
// screen; windows mapped before that are never activated.
void PrivateXSession::waitForWindowManager()
{
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr) {
        throw std::runtime_error("PrivateXSession: cannot open " + display_);
    }
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            count == 1) {
            ready = true;
        }
        if (data != nullptr) {
            XFree(data);
        }
        if (!ready) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    XCloseDisplay(display);
    if (!ready) {
        throw std::runtime_error("PrivateXSession: openbox did not start within 10 s");
    }
}

}  // namespace qm::test
