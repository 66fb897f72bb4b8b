/*
 * Follows the frontmost X11 window and its title on a thread of its own. Changes to the root
 * window's _NET_ACTIVE_WINDOW pick the window to watch. That window's renames are posted to the
 * main loop as title notifications, and changes to its user time pause the watch for a while. The
 * thread waits in poll on the X connection and on an eventfd that the destructor writes to, and it
 * ends on a stop or a lost connection. Queries read window properties through the same display,
 * and activate sends an EWMH activation request to another process's window.
 */
#include "platform/linux/workspace/X11Workspace.h"

// Qt (the D-Bus connection) before Xlib, whose macros break its headers.
#include "platform/linux/workspace/DesktopDocuments.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/linux/display/XDisplayError.h"
#include "platform/linux/display/XlibConnectionLoss.h"
#include "platform/notifications/UserInfo.h"
#include "platform/runtime/MainLoop.h"
#include "platform/runtime/ThreadName.h"

namespace qm {

namespace {

// No later than the 2 s a title change took to be noticed when it was polled.
constexpr std::chrono::milliseconds titleWatchPauseAfterKey{2000};

Display* asDisplay(void* display)
{
    return static_cast<Display*>(display);
}

int ignoreXError(Display*, XErrorEvent*)
{
    // open installs this handler for the whole process, so protocol errors are ignored instead of
    // ending the program.
    return 0;  // a window may go away between two requests
}

// The 32-bit items of a window property (windows, cardinals).
std::vector<unsigned long> longsOf(Display* display, Window window, const char* name, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // Reads up to 4096 items. A failed read, a missing property or one in another format yields an
    // empty vector. Xlib hands 32-bit items back as unsigned long, so the buffer is read as that
    // type.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            values.assign(items, items + count);
        }
        XFree(data);
    }
    return values;
}

std::optional<unsigned long> activeWindow(Display* display)
{
    const auto values = longsOf(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // A zero window means that none is active, and it is treated like a missing property.
    if (values.empty() || values.front() == 0) {
        return std::nullopt;
    }
    return values.front();
}

}  // namespace

std::unique_ptr<X11Workspace> X11Workspace::open(MainLoop& mainLoop, DesktopDocuments& documents,
                                                 RunningApplication current, Keys keys)
{
    // XInitThreads comes before any other Xlib call because the display is used both by the
    // workspace's thread and by the query methods.
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        // Having no display throws instead of returning null.
        throw XDisplayError(XDisplayError::Code::noDisplay, "no X display");
    }
    XSetErrorHandler(ignoreXError);
    return std::unique_ptr<X11Workspace>(
        new X11Workspace(mainLoop, documents, std::move(current), display, std::move(keys)));
}

X11Workspace::X11Workspace(MainLoop& mainLoop, DesktopDocuments& documents, RunningApplication current,
                           void* display, Keys keys)
    : mainLoop_(mainLoop), documents_(documents), current_(std::move(current)), display_(display),
      keys_(std::move(keys)), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    Display* x = asDisplay(display_);
    // A lost connection ends the workspace's thread, not the process; the
    // frontmost application then stays as it was last seen.
    noteXlibConnectionLoss(x, connectionLost_);
    // Property changes on the root window include changes to _NET_ACTIVE_WINDOW.
    XSelectInput(x, DefaultRootWindow(x), PropertyChangeMask);
    // The first read passes notify false, so no notification is posted for the starting state.
    readActiveWindow(false);
    // The thread starts last, after readActiveWindow has set watchedWindow_ and the record.
    thread_ = std::thread([this] {
        ThreadName::setCurrent("com.quillmarker.app.x11-workspace");
        run();
    });
}

X11Workspace::~X11Workspace()
{
    // alive_ is cleared first so that title tasks already posted to the main loop do nothing. The
    // eventfd write then wakes poll so that run sees stopping_.
    alive_->store(false);
    stopping_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    // The display is closed only after the thread has ended, because run reads from it.
    XCloseDisplay(asDisplay(display_));
    close(wakeFd_);
}

void X11Workspace::run()
{
    Display* display = asDisplay(display_);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom userTime = XInternAtom(display, "_NET_WM_USER_TIME", False);
    // After a key stamped the watched window's user time its property
    // changes are not selected for 2 s, then selected again and its title
    // read: while typing, two wakes every 2 s instead of one per key.
    // When a watch paused for typing resumes; max() while none is paused.
    constexpr auto notPaused = std::chrono::steady_clock::time_point::max();
    auto watchAgainAt = notPaused;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stopping_.load() && !connectionLost_.load()) {
        // Every queued event is drained before waiting, because events already read into Xlib's
        // queue would not wake poll.
        while (!connectionLost_.load() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != PropertyNotify) {
                continue;
            }
            if (event.xproperty.atom == active) {
                readActiveWindow(true);
            } else if (event.xproperty.window != watchedWindow_) {
                continue;
            } else if (event.xproperty.atom == name || event.xproperty.atom == XA_WM_NAME) {
                readWatchedTitle();
            } else if (event.xproperty.atom == userTime) {
                // Deselecting stops all property events from that window, renames included, until
                // the pause ends. Key stamps during the pause are not received, so they cannot
                // extend it.
                XSelectInput(display, watchedWindow_, NoEventMask);
                watchAgainAt = std::chrono::steady_clock::now() + titleWatchPauseAfterKey;
            }
        }
        // With no pause, poll waits indefinitely. With one, the time left is rounded up to whole
        // milliseconds and floored at 0, so 1.2 ms left gives 2.
        int timeout = -1;
        if (watchAgainAt != notPaused) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(watchAgainAt - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        poll(fds, 2, timeout);
        // This check runs after every poll return, whether poll woke for X input, for the eventfd
        // or for the timeout.
        if (watchAgainAt != notPaused && std::chrono::steady_clock::now() >= watchAgainAt) {
            watchAgainAt = notPaused;
            // If the active window changed during the pause, the window reselected here is the one
            // watched by then.
            if (watchedWindow_ != 0) {
                XSelectInput(display, watchedWindow_, PropertyChangeMask);
                readWatchedTitle();
            }
        }
        // A hang-up or an error on the X socket ends the loop. The eventfd's revents are not
        // inspected because the stop flag is checked at the top of the loop.
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            connectionLost_.store(true);
        }
    }
}

void X11Workspace::readActiveWindow(bool notify)
{
    Display* display = asDisplay(display_);
    const std::optional<unsigned long> window = activeWindow(display);
    // The window manager clears it on every switch before naming the next window.
    if (!window) {
        return;
    }
    // The identifier is stored even when it has not changed, for frontmostWindowIdentifier and
    // frontmostWindowTitle on other threads. Relaxed ordering is used because it is a lone value.
    activeWindowIdentifier_.store(*window, std::memory_order_relaxed);
    // Selected before its title is read, so that no rename falls between.
    const bool switched = *window != watchedWindow_;
    if (switched) {
        // Deselecting the old window keeps its renames and user-time stamps from waking the
        // thread.
        if (watchedWindow_ != 0) {
            XSelectInput(display, watchedWindow_, NoEventMask);
        }
        XSelectInput(display, *window, PropertyChangeMask);
        watchedWindow_ = *window;
    }
    std::optional<RunningApplication> application = applicationOf(*window);
    // catchUp runs only for a switch seen by the thread, and it runs before the frontmost record
    // changes.
    if (switched && notify && keys_.catchUp) {
        keys_.catchUp();
    }
    frontmost_.set(application, notify);
    // After the activation, so that the application is told before its title.
    std::string title = titleOf(*window);
    // The title is announced on a switch even when it equals the last one; otherwise it is
    // announced only when it changed.
    if (switched || title != announcedTitle_) {
        announceTitle(application, std::move(title), notify);
    }
}

void X11Workspace::readWatchedTitle()
{
    std::string title = titleOf(watchedWindow_);
    // Toolkits set _NET_WM_NAME and WM_NAME one after the other: one rename.
    if (title == announcedTitle_) {
        return;
    }
    announceTitle(frontmost_.application(), std::move(title), true);
}

void X11Workspace::announceTitle(const std::optional<RunningApplication>& application, std::string title,
                                 bool notify)
{
    // announcedTitle_ is updated even when nothing is posted, so the starting state and windows of
    // unknown applications still set the baseline that later renames are compared with.
    announcedTitle_ = title;
    if (!notify || !application) {
        return;
    }
    // The task copies the application and the title and reaches center_ through a pointer. It is
    // guarded by the shared alive_ flag, which the destructor clears.
    mainLoop_.post([center = &center_, alive = alive_, running = *application, title = std::move(title)] {
        if (!alive->load()) {
            return;
        }
        UserInfo userInfo;
        userInfo.set(std::string(Workspace::applicationUserInfoKey), UserInfo::Value::opaque(running));
        userInfo.set(std::string(Workspace::windowTitleUserInfoKey), title);
        center->post(std::string(Workspace::didChangeFrontmostWindowTitleNotification), nullptr,
                     std::move(userInfo));
    });
}

std::optional<RunningApplication> X11Workspace::applicationOf(unsigned long window) const
{
    Display* display = asDisplay(display_);
    const auto pid = longsOf(display, window, "_NET_WM_PID", XA_CARDINAL);
    // A pid that matches this program returns current_ as it stands and ignores the window's
    // class.
    if (!pid.empty() && static_cast<std::int32_t>(pid.front()) == current_.processIdentifier) {
        return current_;
    }
    RunningApplication application;
    application.processIdentifier = pid.empty() ? 0 : static_cast<std::int32_t>(pid.front());
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(display, window, &hint) != 0) {
        // The class name serves as both the identifier and the displayed name; an empty class
        // leaves both unset.
        if (hint.res_class != nullptr && *hint.res_class != '\0') {
            application.bundleIdentifier = hint.res_class;
            application.localizedName = hint.res_class;
        }
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    // A window with neither a pid nor a class counts as no application. A window with a class and
    // no pid is returned with pid 0.
    if (application.processIdentifier == 0 && !application.bundleIdentifier) {
        return std::nullopt;
    }
    return application;
}

std::string X11Workspace::titleOf(unsigned long window) const
{
    Display* display = asDisplay(display_);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // _NET_WM_NAME in UTF-8 is read first, up to 1024 32-bit units (4096 bytes). An empty or
    // missing value falls back to the legacy WM_NAME.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &actual, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

std::vector<RunningApplication> X11Workspace::runningApplications() const
{
    Display* display = asDisplay(display_);
    // Walks the window manager's client list and keeps the first window seen for each pid, with
    // this program first. Windows that have a class but no pid all share pid 0 in seen, so only
    // the first of them is kept.
    std::vector<RunningApplication> applications{current_};
    std::set<std::int32_t> seen{current_.processIdentifier};
    for (const unsigned long window :
         longsOf(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
        std::optional<RunningApplication> application = applicationOf(window);
        if (application && seen.insert(application->processIdentifier).second) {
            applications.push_back(std::move(*application));
        }
    }
    return applications;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const
{
    return frontmost_.application();
}

std::optional<std::int32_t> X11Workspace::frontmostProcessIdentifier() const
{
    return frontmost_.processIdentifier();
}

std::uint64_t X11Workspace::frontmostWindowIdentifier() const
{
    // The window from keys_ wins when it is non-zero; otherwise the result is the last active
    // window the thread read.
    if (keys_.activeWindow) {
        if (const std::uint64_t window = keys_.activeWindow(); window != 0) {
            return window;
        }
    }
    return activeWindowIdentifier_.load(std::memory_order_relaxed);
}

std::string X11Workspace::frontmostWindowTitle() const
{
    const unsigned long window = activeWindowIdentifier_.load(std::memory_order_relaxed);
    // The title is read on the caller's thread through the shared display. It is empty when no
    // window is active or after the connection was lost.
    return window != 0 && !connectionLost_.load() ? titleOf(window) : std::string();
}

bool X11Workspace::openURL(std::string_view url)
{
    return documents_.openURL(url);
}

bool X11Workspace::openFile(std::string_view path)
{
    return documents_.openFile(path);
}

void X11Workspace::activateFileViewerSelecting(const std::vector<std::string>& paths)
{
    documents_.reveal(paths);
}

bool X11Workspace::activate(std::int32_t processIdentifier)
{
    if (frontmostProcessIdentifier() == processIdentifier) {
        return true;
    }
    // This program's windows ask for the keyboard themselves as they show (the
    // capture overlay, settings, onboarding). Activating the program here would
    // pick the first of its windows, the host window, in front of the person's
    // editor, and take the keyboard from the window that has just asked for it.
    if (processIdentifier == current_.processIdentifier) {
        return true;
    }
    Display* display = asDisplay(display_);
    for (const unsigned long window :
         longsOf(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
        // The activation goes to the first client window whose pid matches. The result is true
        // once the request is sent, not once the window is in front.
        const auto pid = longsOf(display, window, "_NET_WM_PID", XA_CARDINAL);
        if (pid.empty() || static_cast<std::int32_t>(pid.front()) != processIdentifier) {
            continue;
        }
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = 2;  // as a pager: the user asked for it
        message.xclient.data.l[1] = CurrentTime;
        // The request is sent to the root window with the substructure masks, because the window
        // manager receives activation requests there.
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XFlush(display);
        return true;
    }
    return false;
}

}  // namespace qm
