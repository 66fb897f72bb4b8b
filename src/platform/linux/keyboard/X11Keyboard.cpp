#include "platform/linux/keyboard/X11Keyboard.h"

#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include "base/Log.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/linux/keyboard/X11EventTap.h"
#include "platform/linux/keyboard/X11GrabForecast.h"
#include "platform/linux/keyboard/X11GrabWatchdog.h"
#include "platform/linux/keyboard/X11KeyCodes.h"
#include "platform/linux/keyboard/X11KeyGrabs.h"
#include "platform/linux/keyboard/X11KeyTyper.h"
#include "platform/linux/keyboard/X11PostedKeyQueue.h"
#include "platform/linux/keyboard/X11TapList.h"
#include "platform/linux/keyboard/XkbKeyDecoder.h"

namespace qm {

namespace {

using Clock = std::chrono::steady_clock;

// Grabs another client holds fail with BadAccess, and a window may vanish
// before its property is read: X errors are expected here, and Xlib's default
// handler would end the process.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The keyboard whose tap callback runs on this thread, if any.
thread_local const void* callbackRunning = nullptr;

// A key of no platform code keeps its X key code above the platform's range.
constexpr std::uint16_t unknownKeyBase = 0x100;

// How long the typing keys stay held back after the last key the taps
// swallowed, when no key they let through ends it first.
constexpr auto holdLimit = std::chrono::seconds(2);

}  // namespace

class X11Keyboard::Impl {
public:
    Impl(Display* display, int xiOpcode, int xkbEventBase, std::chrono::milliseconds grabLimit);
    ~Impl();

    void start();
    std::thread::id xThread() const { return thread_.get_id(); }
    void enqueue(std::function<void()> command);
    bool sync(std::chrono::milliseconds timeout);

    std::shared_ptr<X11TapList> taps =
        std::make_shared<X11TapList>([this](std::function<void()> change) { enqueue(std::move(change)); });
    std::atomic<bool> foreignGrab{false};
    std::atomic<bool> secureField{false};
    std::atomic<bool> grabsInstalled{false};
    std::atomic<std::uint64_t> grabbedPresses{0};
    std::atomic<std::int64_t> lastGrabReleasedAt{0};
    std::unique_ptr<X11GrabWatchdog> watchdog;

    // X thread only.
    std::vector<std::function<void()>> afterEvent;

    std::unique_ptr<X11KeyTyper> typer;

private:
    void run();
    void handlePending();
    void handleEvent(XEvent& event);
    void handleRaw(const XIRawEvent& raw, unsigned long serial, bool press);
    void handleGrabbedPress(const XKeyEvent& key, bool ours, bool alreadyDispatched);
    bool dispatch(KeyEvent& event);
    KeyEvent makeEvent(std::uint32_t xKeyCode, bool press, bool ours);
    void afterKeyDown(const KeyEvent& event);
    void updateGrabs();
    void startHold();
    void endHold();
    void watchActiveWindow();
    void findXtestDevice();
    bool secure() const { return foreignGrab.load() || secureField.load(); }
    void runAfterEvent();

    Display* display_;
    Window root_;
    int xiOpcode_;
    int xkbEventBase_;
    std::unique_ptr<XkbKeyDecoder> decoder_;
    bool keymapStale_ = false;
    X11GrabForecast forecast_;
    std::unique_ptr<X11KeyGrabs> grabs_;
    std::vector<std::uint32_t> terminators_;
    // From a swallowed press until the taps let a typed key through: every
    // typing key is grabbed, so that what the taps swallow meanwhile (the keys
    // typed while a capture opens) never reaches the field.
    std::vector<std::uint32_t> heldKeys_;
    std::optional<Clock::time_point> holdEndsAt_;
    unsigned int lockedModifiers_ = 0;
    X11PostedKeyQueue posted_;
    int xtestDevice_ = -1;
    Window activeWindow_ = 0;
    Atom netActiveWindow_;
    std::deque<unsigned long> grabbedSerials_;
    std::optional<Clock::time_point> disarmAt_;

    int wakeFd_;
    std::mutex commandsMutex_;
    std::vector<std::function<void()>> commands_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

X11Keyboard::Impl::Impl(Display* display, int xiOpcode, int xkbEventBase, std::chrono::milliseconds grabLimit)
    : display_(display), root_(DefaultRootWindow(display)), xiOpcode_(xiOpcode), xkbEventBase_(xkbEventBase),
      netActiveWindow_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    decoder_ = std::make_unique<XkbKeyDecoder>(XGetXCBConnection(display));
    for (const std::uint16_t key : {KeyCode::space, KeyCode::returnKey, KeyCode::keypadEnter}) {
        terminators_.push_back(*X11KeyCodes::xKeyCode(key));
    }
    grabs_ = std::make_unique<X11KeyGrabs>(display, root_);
    typer = std::make_unique<X11KeyTyper>(display, *decoder_, posted_, [this] { handlePending(); });
    watchdog = std::make_unique<X11GrabWatchdog>(grabLimit, [this] {
        // Any thread may talk to the display (Xlib locks it); the X thread is
        // blocked in a callback that never answered.
        XAllowEvents(display_, ReplayKeyboard, CurrentTime);
        XFlush(display_);
        lastGrabReleasedAt.store(Clock::now().time_since_epoch().count());
    });

    XIEventMask mask;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    mask.deviceid = XIAllMasterDevices;  // all devices would deliver each key twice
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISelectEvents(display_, root_, &mask, 1);
    unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask hierarchy{XIAllDevices, sizeof hierarchyBits, hierarchyBits};
    XISetMask(hierarchyBits, XI_HierarchyChanged);
    XISelectEvents(display_, root_, &hierarchy, 1);

    const unsigned int xkbEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbStateNotifyMask;
    XkbSelectEvents(display_, XkbUseCoreKbd, xkbEvents, xkbEvents);
    XSelectInput(display_, root_, PropertyChangeMask | FocusChangeMask);
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) {
        lockedModifiers_ = state.locked_mods;
    }
    findXtestDevice();
    watchActiveWindow();
    XFlush(display_);
}

X11Keyboard::Impl::~Impl()
{
    taps->detach();
    stopping_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) {
        thread_.join();
    }
    watchdog.reset();
    grabs_->removeAll();
    typer.reset();
    decoder_.reset();
    XCloseDisplay(display_);
    close(wakeFd_);
}

void X11Keyboard::Impl::start()
{
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "qm-x11-keyboard");
}

void X11Keyboard::Impl::enqueue(std::function<void()> command)
{
    {
        std::lock_guard lock(commandsMutex_);
        commands_.push_back(std::move(command));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

bool X11Keyboard::Impl::sync(std::chrono::milliseconds timeout)
{
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    enqueue([this, done] {
        XSync(display_, False);
        handlePending();
        done->set_value();
    });
    return future.wait_for(timeout) == std::future_status::ready;
}

void X11Keyboard::Impl::run()
{
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stopping_.load()) {
        handlePending();
        int timeout = -1;
        const auto now = Clock::now();
        for (const auto& deadline : {disarmAt_, typer->giveBackDue(), holdEndsAt_}) {
            if (deadline) {
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
                timeout = timeout < 0 ? static_cast<int>(std::max<long>(ms, 0))
                                      : std::min(timeout, static_cast<int>(std::max<long>(ms, 0)));
            }
        }
        poll(fds, 2, timeout);
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
            std::vector<std::function<void()>> commands;
            {
                std::lock_guard lock(commandsMutex_);
                commands.swap(commands_);
            }
            for (auto& command : commands) {
                command();
            }
        }
        const auto later = Clock::now();
        if (disarmAt_ && later >= *disarmAt_) {
            disarmAt_.reset();
            watchdog->setArmed(false);
        }
        if (const auto due = typer->giveBackDue(); due && later >= *due) {
            typer->giveBackSpareKey();
        }
        if (holdEndsAt_ && later >= *holdEndsAt_) {
            endHold();
        }
    }
}

void X11Keyboard::Impl::handlePending()
{
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handleEvent(event);
    }
}

void X11Keyboard::Impl::handleEvent(XEvent& event)
{
    if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_) {
        const unsigned long serial = event.xcookie.serial;
        if (!XGetEventData(display_, &event.xcookie)) {
            return;
        }
        switch (event.xcookie.evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
            handleRaw(*static_cast<XIRawEvent*>(event.xcookie.data), serial,
                      event.xcookie.evtype == XI_RawKeyPress);
            break;
        case XI_HierarchyChanged:
            findXtestDevice();
            break;
        default:
            break;
        }
        XFreeEventData(display_, &event.xcookie);
        return;
    }
    if (event.type == xkbEventBase_) {
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (xkb.any.xkb_type == XkbStateNotify) {
            const XkbStateNotifyEvent& state = xkb.state;
            decoder_->setServerState(state.base_mods, state.latched_mods, state.locked_mods,
                                     static_cast<std::int16_t>(state.base_group),
                                     static_cast<std::int16_t>(state.latched_group),
                                     static_cast<std::int16_t>(state.locked_group));
            if (state.locked_mods != lockedModifiers_) {
                // Caps Lock or Num Lock changed: the grabs follow.
                lockedModifiers_ = state.locked_mods;
                updateGrabs();
            }
        } else if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify) {
            // One comes per keyboard device: read the keymap once, before the next key.
            keymapStale_ = true;
        }
        return;
    }
    switch (event.type) {
    case KeyPress:
        // A grabbed press whose raw event went by as ungrabbed: it is frozen,
        // and the taps have seen it.
        handleGrabbedPress(event.xkey, false, true);
        break;
    case PropertyNotify:
        if (event.xproperty.window == root_ && event.xproperty.atom == netActiveWindow_) {
            watchActiveWindow();
        }
        break;
    case FocusOut:
    case FocusIn:
        if (event.xfocus.mode == NotifyUngrab || event.xfocus.mode == NotifyNormal) {
            // The grab ended, or (a focus change not made while grabbed) there is none:
            // wherever the focus went, whichever window we hear it from.
            if (foreignGrab.exchange(false)) {
                Log::log("🔓 X11 keyboard: secure input off, the keyboard is free again.");
            }
        } else if (event.type == FocusOut && event.xfocus.mode == NotifyGrab && !foreignGrab.load()) {
            // Our own grab shows the same way: its press carries the serial.
            bool ours = std::find(grabbedSerials_.begin(), grabbedSerials_.end(), event.xfocus.serial) !=
                        grabbedSerials_.end();
            XEvent next;
            if (!ours && XCheckTypedWindowEvent(display_, root_, KeyPress, &next)) {
                XPutBackEvent(display_, &next);
                ours = true;
            }
            if (!ours) {
                Log::log("🔒 X11 keyboard: secure input on, another application holds the keyboard.");
                foreignGrab.store(true);
                forecast_.clear();
                holdEndsAt_.reset();
                updateGrabs();
            }
        }
        break;
    default:
        break;
    }
}

void X11Keyboard::Impl::handleRaw(const XIRawEvent& raw, unsigned long serial, bool press)
{
    const auto key = static_cast<std::uint32_t>(raw.detail);
    if (keymapStale_) {
        keymapStale_ = false;
        if (!decoder_->reloadKeymap()) {
            Log::log(
                "⚠️ X11 keyboard: the new keymap could not be read; keys are decoded with the old one.");
        }
    }
    const bool ours = raw.sourceid == xtestDevice_ && posted_.takeIfOurs(key, press, Clock::now());
    if (press && grabs_->mayHaveMet(key, serial)) {
        // The grabbed press follows its raw event at once; once the server has
        // answered a round trip it is there, or the grab did not take this key
        // (a modifier variant not grabbed, another client's grab).
        XEvent grabbed;
        bool found = XCheckTypedWindowEvent(display_, root_, KeyPress, &grabbed);
        if (!found) {
            XSync(display_, False);
            found = XCheckTypedWindowEvent(display_, root_, KeyPress, &grabbed);
        }
        if (found) {
            handleGrabbedPress(grabbed.xkey, ours, false);
            return;
        }
    }
    KeyEvent event = makeEvent(key, press, ours);
    // Already delivered: the taps cannot swallow it.
    dispatch(event);
    runAfterEvent();
    if (event.type() == KeyEventType::keyDown) {
        afterKeyDown(event);
    }
}

void X11Keyboard::Impl::handleGrabbedPress(const XKeyEvent& key, bool ours, bool alreadyDispatched)
{
    const std::uint64_t token = watchdog->frozen();
    grabbedSerials_.push_back(key.serial);
    if (grabbedSerials_.size() > 8) {
        grabbedSerials_.pop_front();
    }
    KeyEvent event = alreadyDispatched ? KeyEvent{} : makeEvent(key.keycode, true, ours);
    const bool swallow = !alreadyDispatched && dispatch(event) && !ours && !secure();
    // The grabs change before the thaw, so that the keys the server holds
    // behind this one meet the new set.
    if (swallow) {
        startHold();
    } else if (holdEndsAt_ && !ours && event.type() == KeyEventType::keyDown) {
        endHold();
    }
    if (watchdog->claim(token)) {
        if (swallow) {
            // Letting go of the grab consumes the press we hold and thaws the
            // keyboard. (Thawing alone would leave our grab active until the
            // key's release, and every key meanwhile, the removal's own
            // Deletes included, would come to us instead of the field.) The
            // field then sees a release without its press, which applications ignore.
            XUngrabKeyboard(display_, CurrentTime);
        } else {
            XAllowEvents(display_, ReplayKeyboard, CurrentTime);
        }
        XFlush(display_);
        lastGrabReleasedAt.store(Clock::now().time_since_epoch().count());
        grabbedPresses.fetch_add(1);
    }
    runAfterEvent();
    if (!alreadyDispatched && event.type() == KeyEventType::keyDown) {
        afterKeyDown(event);
    }
}

KeyEvent X11Keyboard::Impl::makeEvent(std::uint32_t xKeyCode, bool press, bool ours)
{
    const XkbKeyDecoder::Decoded decoded = press ? decoder_->press(xKeyCode) : decoder_->release(xKeyCode);
    KeyEvent event;
    const std::uint16_t keyCode =
        decoded.virtualKeyCode.value_or(static_cast<std::uint16_t>(unknownKeyBase + xKeyCode));
    event.setKeyCode(keyCode);
    EventFlags flags = decoded.flags;
    if (decoded.isModifier) {
        event.setType(KeyEventType::flagsChanged);
        // The server's state follows the key; the event says what it is now.
        flags = press ? (flags | X11KeyCodes::modifierFlag(keyCode))
                      : (flags & ~X11KeyCodes::modifierFlag(keyCode));
    } else {
        event.setType(press ? KeyEventType::keyDown : KeyEventType::keyUp);
        if (press && !secure()) {
            event.setUnicodeString(decoded.text);
        }
    }
    event.setFlags(flags);
    if (ours) {
        event.setSourceUserData(KeyEvent::ourSourceUserData);
        event.setSourcePid(static_cast<std::int32_t>(getpid()));
        event.setSourceState(KeyEventSourceState::hidSystemState);
    }
    return event;
}

bool X11Keyboard::Impl::dispatch(KeyEvent& event)
{
    callbackRunning = this;
    bool swallowed = false;
    // A tap added or removed by a callback changes the list only after this key.
    for (const auto& tap : taps->taps()) {
        if (!tap->valid.load(std::memory_order_relaxed) || !tap->enabled.load(std::memory_order_relaxed) ||
            (tap->mask & eventMaskBit(event.type())) == 0) {
            continue;
        }
        std::optional<KeyEvent> answer = tap->callback(event);
        if (tap->listenOnly) {
            continue;
        }
        if (!answer) {
            swallowed = true;
            break;
        }
        event = *answer;
    }
    callbackRunning = nullptr;
    return swallowed;
}

void X11Keyboard::Impl::runAfterEvent()
{
    while (!afterEvent.empty()) {
        std::vector<std::function<void()>> blocks;
        blocks.swap(afterEvent);
        for (auto& block : blocks) {
            block();
        }
    }
}

void X11Keyboard::Impl::afterKeyDown(const KeyEvent& event)
{
    if (event.isOurs()) {
        return;  // our own typing neither starts nor ends a trigger
    }
    if (secure()) {
        forecast_.clear();
    } else {
        forecast_.keyDown(event.keyCode(), event.flags(), event.unicodeString());
    }
    updateGrabs();
}

void X11Keyboard::Impl::updateGrabs()
{
    const bool before = grabs_->any();
    if (secure()) {
        grabs_->removeAll();
    } else if (holdEndsAt_) {
        grabs_->grabOnly(heldKeys_, lockedModifiers_);
    } else if (forecast_.terminatorCouldComplete()) {
        grabs_->grabOnly(terminators_, lockedModifiers_);
    } else {
        grabs_->removeAll();
    }
    const bool now = grabs_->any();
    if (now && !before) {
        disarmAt_.reset();
        watchdog->setArmed(true);
    } else if (!now && before) {
        // A key the server handled just before the removal may still come frozen.
        disarmAt_ = Clock::now() + std::chrono::seconds(1);
    }
    grabsInstalled.store(now);
}

void X11Keyboard::Impl::startHold()
{
    if (!holdEndsAt_) {
        heldKeys_ = decoder_->typingKeys();
    }
    holdEndsAt_ = Clock::now() + holdLimit;
    updateGrabs();
}

void X11Keyboard::Impl::endHold()
{
    holdEndsAt_.reset();
    updateGrabs();
}

void X11Keyboard::Impl::watchActiveWindow()
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window active = 0;
    if (XGetWindowProperty(display_, root_, netActiveWindow_, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (count == 1 && format == 32) {
            active = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        }
        XFree(data);
    }
    // The window manager passes through None on every switch: not a change yet.
    if (active == 0 || active == activeWindow_) {
        return;
    }
    activeWindow_ = active;
    XSelectInput(display_, active, FocusChangeMask);
    forecast_.clear();
    decoder_->resetCompose();
    updateGrabs();
}

void X11Keyboard::Impl::findXtestDevice()
{
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    xtestDevice_ = -1;
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST") != nullptr) {
            xtestDevice_ = devices[i].deviceid;
        }
    }
    XIFreeDeviceInfo(devices);
}

X11Keyboard::X11Keyboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Keyboard::~X11Keyboard() = default;

std::unique_ptr<X11Keyboard> X11Keyboard::open(const Options& options, std::string* whyNot)
{
    const auto fail = [whyNot](std::string reason) -> std::unique_ptr<X11Keyboard> {
        if (whyNot != nullptr) {
            *whyNot = std::move(reason);
        }
        return nullptr;
    };
    XInitThreads();
    Display* display = XOpenDisplay(options.display.empty() ? nullptr : options.display.c_str());
    if (display == nullptr) {
        return fail("no X display");
    }
    XSetErrorHandler(ignoreXError);
    int xiOpcode = 0;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        XCloseDisplay(display);
        return fail("the X server lacks XInput 2.2");
    }
    int xtestEvent = 0;
    int xtestError = 0;
    int xtestMajor = 0;
    int xtestMinor = 0;
    if (!XTestQueryExtension(display, &xtestEvent, &xtestError, &xtestMajor, &xtestMinor)) {
        XCloseDisplay(display);
        return fail("the X server lacks XTEST");
    }
    int xkbOpcode = 0;
    int xkbEvent = 0;
    int xkbError = 0;
    int xkbMajor = XkbMajorVersion;
    int xkbMinor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &xkbOpcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor)) {
        XCloseDisplay(display);
        return fail("the X server lacks XKB");
    }
    std::unique_ptr<Impl> impl;
    try {
        impl = std::make_unique<Impl>(display, xiOpcode, xkbEvent, options.grabLimit);
    } catch (const std::exception& e) {
        XCloseDisplay(display);
        return fail(e.what());
    }
    impl->start();
    return std::unique_ptr<X11Keyboard>(new X11Keyboard(std::move(impl)));
}

std::shared_ptr<EventTap> X11Keyboard::createTap(EventTap::Location, EventTap::Placement placement,
                                                 EventTap::Options options, EventMask eventsOfInterest,
                                                 EventTap::Callback callback)
{
    auto entry = std::make_shared<X11TapList::Entry>();
    entry->callback = std::move(callback);
    entry->mask = eventsOfInterest;
    entry->listenOnly = options == EventTap::Options::listenOnly;
    impl_->taps->add(entry, placement);
    // The tap sees the keys that come after it was made: wait for the X
    // thread to take it (not when on that thread, which takes it next).
    if (std::this_thread::get_id() != impl_->xThread()) {
        impl_->sync(std::chrono::seconds(1));
    }
    return std::make_shared<X11EventTap>(impl_->taps, std::move(entry));
}

void X11Keyboard::performAfterEvent(std::function<void()> block)
{
    if (callbackRunning == impl_.get()) {
        impl_->afterEvent.push_back(std::move(block));
    } else {
        block();
    }
}

void X11Keyboard::post(EventTap::Location, KeyEvent event)
{
    impl_->enqueue([impl = impl_.get(), event] { impl->typer->post(event); });
}

bool X11Keyboard::isSecureEventInputEnabled() const
{
    return impl_->foreignGrab.load(std::memory_order_relaxed) ||
           impl_->secureField.load(std::memory_order_relaxed);
}

void X11Keyboard::setSecureFieldFocused(bool focused)
{
    if (impl_->secureField.exchange(focused) != focused) {
        Log::log(focused ? "🔒 X11 keyboard: secure input on, a password field has the focus."
                         : "🔓 X11 keyboard: secure input off, the password field lost the focus.");
    }
}

bool X11Keyboard::sync(std::chrono::milliseconds timeout)
{
    return impl_->sync(timeout);
}

bool X11Keyboard::keysGrabbed() const
{
    return impl_->grabsInstalled.load();
}

std::uint64_t X11Keyboard::grabbedPresses() const
{
    return impl_->grabbedPresses.load();
}

std::uint64_t X11Keyboard::watchdogReleases() const
{
    return impl_->watchdog->releases();
}

std::chrono::steady_clock::time_point X11Keyboard::lastGrabReleasedAt() const
{
    return Clock::time_point(Clock::duration(impl_->lastGrabReleasedAt.load()));
}

}  // namespace qm
