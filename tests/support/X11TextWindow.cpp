/*
 * Opens its own X connection and maps a window carrying a name, a class hint, _NET_WM_PID and an
 * input hint. It then waits until any running window manager lists the window, and only after that
 * starts a thread that reads key presses. That thread appends each key's text to text_ and the
 * modifier state of each byte to states_, both under mutex_, so the test thread can read, filter
 * or clear them at any time. The destructor sets stopping_, joins the thread and only then closes
 * the display.
 */
#include "support/X11TextWindow.h"

#include <algorithm>
#include <stdexcept>

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/X11Property.h"

namespace qm::test {

X11TextWindow::X11TextWindow(const std::string& title, const std::string& windowClass, long pid)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error("X11TextWindow: no display");
    }
    display_ = display;
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 300, 100, 0, 0, 0xFFFFFF);
    XStoreName(display, window_, title.c_str());
    XClassHint hint{const_cast<char*>("qm-fixture"), const_cast<char*>(windowClass.c_str())};
    XSetClassHint(display, window_, &hint);
    // With pid 0 the window names the test process itself as its owner, so X11TextWindow() reports
    // getpid().
    const long windowPid = pid != 0 ? pid : static_cast<long>(getpid());
    // Format 32 with one item makes Xlib read the data as a long, which is why windowPid is a long
    // and not an int.
    XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&windowPid), 1);
    XWMHints wmHints{};
    // InputHint with input True tells the window manager that this window accepts the focus when
    // it is given.
    wmHints.flags = InputHint;
    wmHints.input = True;
    XSetWMHints(display, window_, &wmHints);
    XSelectInput(display, window_, KeyPressMask | FocusChangeMask);
    XMapWindow(display, window_);
    // XSync makes the server handle the map before waitUntilManaged starts reading the root's
    // properties.
    XSync(display, False);
    try {
        waitUntilManaged();
    } catch (...) {
        XCloseDisplay(display);
        throw;
    }
    // Started last, so no key press is read before the window is managed.
    thread_ = std::thread([this] { run(); });
}

// Under a window manager the map is only a request: the manager maps the
// window later and gives it the focus as it does. A window activated before
// the manager has taken up another one made at the same time would lose the
// focus to it a moment later, with the keys typed meanwhile.
void X11TextWindow::waitUntilManaged()
{
    auto* display = static_cast<Display*>(display_);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom clients = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Window root = DefaultRootWindow(display);
    if (x11Property(display, root, check, XA_WINDOW).empty()) {
        return;  // no window manager: the map is done
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto listed = [&] {
        const auto windows = x11Property(display, root, clients, XA_WINDOW);
        return std::find(windows.begin(), windows.end(), window_) != windows.end();
    };
    // Polls _NET_CLIENT_LIST every 10 ms, so a manager that never lists the window makes the
    // constructor throw after about 10 s.
    while (!listed()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error(
                "X11TextWindow: the window manager did not take the window up within 10 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

X11TextWindow::~X11TextWindow()
{
    // run() checks the flag after each poll of at most 20 ms, so the join returns soon after.
    stopping_.store(true);
    thread_.join();
    // Closed only after the join, because run() uses the display until it returns.
    XCloseDisplay(static_cast<Display*>(display_));
}

bool X11TextWindow::activate()
{
    auto* display = static_cast<Display*>(display_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Sends the request again on each round, and each round takes at least 50 ms, so there are
    // about 100 tries before false is returned after 5 s.
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window_;
        message.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = 2;  // a pager asks: no focus-stealing prevention
        message.xclient.data.l[1] = CurrentTime;
        // Sent to the root with the substructure masks, as EWMH asks, so the window manager
        // receives the request and not the window.
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Window focus = 0;
        int revert = 0;
        // Success is judged by the server's current input focus and not by any event that run()
        // might read.
        XGetInputFocus(display, &focus, &revert);
        if (focus == window_) {
            return true;
        }
    }
    return false;
}

void X11TextWindow::run()
{
    auto* display = static_cast<Display*>(display_);
    // Poll waits up to 20 ms for the connection to become readable, so the loop neither spins nor
    // misses stopping_ for long.
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (!stopping_.load()) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress) {
                char buffer[32];
                KeySym keysym = 0;
                // length is the number of bytes written; a key without text, such as Shift, gives
                // 0 and adds nothing.
                const int length = XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
                std::lock_guard lock(mutex_);
                // Return always becomes '\n', whatever bytes XLookupString produced for it.
                if (keysym == XK_Return) {
                    text_ += '\n';
                } else {
                    text_.append(buffer, static_cast<std::size_t>(std::max(length, 0)));
                }
                // Extends states_ to the new length with this event's state, so every byte from
                // one key shares its modifiers and states_ stays as long as text_.
                states_.resize(text_.size(), event.xkey.state);
            }
        }
        poll(&fd, 1, 20);
    }
}

std::string X11TextWindow::text() const
{
    std::lock_guard lock(mutex_);
    return text_;
}

std::string X11TextWindow::textHeldWith(unsigned int modifierMask) const
{
    std::lock_guard lock(mutex_);
    std::string held;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        // Indexing states_ by text_ positions relies on run() and clear() keeping both the same
        // length.
        if ((states_[i] & modifierMask) != 0) {
            held += text_[i];
        }
    }
    return held;
}

bool X11TextWindow::waitForText(const std::string& expected, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole text is compared, so extra or missing keys keep the result false until the
        // timeout.
        if (text() == expected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last check after the deadline counts text that arrived during the final sleep.
    return text() == expected;
}

void X11TextWindow::clear()
{
    std::lock_guard lock(mutex_);
    // Both are cleared under one lock, so textHeldWith never sees them with different lengths.
    text_.clear();
    states_.clear();
}

}  // namespace qm::test
