#include "support/PrivateXSession.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "support/X11Property.h"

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
    // No auto-repeat: on a loaded machine a typing tool's key-up can come
    // past the repeat delay, and the key would be typed twice.
    std::vector<std::string> arguments{"Xvfb",      "-displayfd", std::to_string(pipeFds[1]),
                                       "-screen",   "0",          "1280x800x24",
                                       "-nolisten", "tcp",        "-ac",
                                       "-noreset",  "-r"};
    if (!options.withoutExtension.empty()) {
        arguments.insert(arguments.end(), {"-extension", options.withoutExtension});
    }
    server_ = ChildProcess(arguments, serverOptions);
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

// openbox announces itself on the root window before its event loop runs, and
// what reaches it in between (a window's map request) waits in its queue until
// some later event wakes it: a window mapped then stays unmanaged and unmapped.
// So the session is ready only once openbox has answered a request, which it
// does from its loop alone; each request that goes unanswered is sent again, as
// a stuck one only moves on when the next arrives.
void PrivateXSession::waitForWindowManager()
{
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr) {
        throw std::runtime_error("PrivateXSession: cannot open " + display_);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    bool announced = false;
    while (!(announced = !x11Property(display, DefaultRootWindow(display), check, XA_WINDOW).empty()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool answered = false;
    if (announced) {
        const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
        const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = probe;
            message.xclient.message_type = request;
            message.xclient.format = 32;
            XSendEvent(display, DefaultRootWindow(display), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &message);
            XSync(display, False);
            const auto resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            while (!(answered = x11Property(display, probe, extents, XA_CARDINAL).size() == 4) &&
                   std::chrono::steady_clock::now() < resend) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        XDestroyWindow(display, probe);
    }
    XCloseDisplay(display);
    if (!answered) {
        throw std::runtime_error("PrivateXSession: openbox did not start within 10 s");
    }
}

}  // namespace qm::test
