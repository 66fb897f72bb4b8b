#include "platform/linux/keyboard/X11Keyboard.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

#include <X11/Xlib-xcb.h>
#include <X11/extensions/XTest.h>

#include "base/Log.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/LatestSwallowableKeys.h"
#include "platform/linux/display/XlibConnectionLoss.h"
#include "platform/linux/keyboard/X11ActiveWindow.h"
#include "platform/linux/keyboard/X11EventDemultiplexer.h"
#include "platform/linux/keyboard/X11EventTap.h"
#include "platform/linux/keyboard/X11ForeignGrabDetector.h"
#include "platform/linux/keyboard/X11GrabPolicy.h"
#include "platform/linux/keyboard/X11GrabWatchdog.h"
#include "platform/linux/keyboard/X11KeyCodes.h"
#include "platform/linux/keyboard/X11KeyTyper.h"
#include "platform/linux/keyboard/X11KeyboardEvents.h"
#include "platform/linux/keyboard/X11KeyboardLoop.h"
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

}  // namespace

// The key path: taps, decoding, grabbed presses and what follows from them.
class X11Keyboard::Impl final : public X11KeyboardEvents {
public:
    static constexpr const char* threadLabel = "com.quillmarker.app.x11-keyboard";

    Impl(Display* display, int xiOpcode, int xkbEventBase, std::chrono::milliseconds grabLimit);
    ~Impl() override;

    void start() { loop_.start(threadLabel); }
    bool onXThread() const { return loop_.onLoopThread(); }
    void enqueue(std::function<void()> command) { loop_.enqueue(std::move(command)); }
    bool sync(std::chrono::milliseconds timeout);
    // X thread: `events` typed into `window` alone, or none (false).
    bool postToWindow(Window window, const std::vector<KeyEvent>& events);
    // The road's newest intent, taken on the X thread.
    void applySwallowable() { updateGrabs(); }
    void report(KeyboardFault fault);

    std::shared_ptr<X11TapList> taps =
        std::make_shared<X11TapList>([this](std::function<void()> change) { enqueue(std::move(change)); });
    std::atomic<bool> secureField{false};
    std::atomic<bool> grabsInstalled{false};
    std::atomic<std::uint64_t> grabbedPresses{0};
    std::atomic<std::int64_t> lastGrabReleasedAt{0};
    LatestSwallowableKeys swallowable;
    std::mutex faultHandlerMutex;
    FaultHandler faultHandler;
    std::unique_ptr<X11GrabWatchdog> watchdog;
    std::unique_ptr<X11ForeignGrabDetector> foreignGrab;

    // X thread only.
    std::vector<std::function<void()>> afterEvent;

    std::unique_ptr<X11KeyTyper> typer;

    bool secure() const { return foreignGrab->active() || secureField.load(); }

private:
    // X11KeyboardEvents
    void rawKey(const XIRawEvent& raw, unsigned long serial, bool press) override;
    void grabbedPress(const XKeyEvent& key) override;
    void grabbedRelease(const XKeyEvent& key) override { handleKeyOnlyWeGot(key, false); }
    void devicesChanged() override { findXtestDevice(); }
    void xkbState(const XkbStateNotifyEvent& state) override;
    void keymapChanged() override { keymapStale_ = true; }
    void activeWindowChanged() override;
    void focusChanged(const XFocusChangeEvent& focus) override;

    void handlePending();
    // Whether the input focus is `window` or a window inside it.
    bool focusWithin(Window window) const;
    void handleGrabbedPress(const XKeyEvent& key, bool ours, bool alreadyDispatched);
    // A press a grab took without freezing the keyboard (the shortcuts).
    void handleUnfrozenPress(const XKeyEvent& key, bool ours, bool alreadyDispatched);
    // A key typed while a grab of ours that does not freeze was active
    // (between the press that took it and our letting go): the server gave
    // it to us alone, and no raw event for it.
    void handleKeyOnlyWeGot(const XKeyEvent& key, bool press);
    // The person let go of `xKeyCode`: a press of it the taps passed is typed now.
    void typeAgainIfPassed(std::uint32_t xKeyCode);
    bool dispatch(KeyEvent& event);
    KeyEvent makeEvent(std::uint32_t xKeyCode, bool press, bool ours);
    void updateGrabs();
    void findXtestDevice();
    void runAfterEvent();
    std::optional<Clock::time_point> nextDeadline() const;
    void runDue(Clock::time_point now);
    void connectionLost();
    // Answers the syncs waiting for the keys posted to come back: all, once
    // none is still to come; those out of time, with false.
    void answerSyncs(Clock::time_point now);

    Display* display_;
    Window root_;
    std::unique_ptr<XkbKeyDecoder> decoder_;
    bool keymapStale_ = false;
    std::unique_ptr<X11GrabPolicy> grabPolicy_;
    unsigned int lockedModifiers_ = 0;
    X11PostedKeyQueue posted_;
    int xtestDevice_ = -1;
    X11ActiveWindow activeWindow_;
    std::unique_ptr<X11EventDemultiplexer> demultiplexer_;
    std::optional<Clock::time_point> disarmAt_;
    // Presses taken by a grab that does not freeze and passed by the taps,
    // waiting for their release to be typed again.
    std::vector<std::uint32_t> passedUntilRelease_;
    // The last raw press no grabbed press was found for yet: the server
    // stamps both events of one key with the same time.
    struct RawPress {
        std::uint32_t xKeyCode = 0;
        Time time = 0;
    };
    std::optional<RawPress> unpairedRawPress_;
    static Bool isGrabbedPressOf(Display*, XEvent* event, XPointer rawPress)
    {
        const auto& raw = *reinterpret_cast<const RawPress*>(rawPress);
        return event->type == KeyPress && event->xkey.keycode == raw.xKeyCode && event->xkey.time == raw.time
                   ? True
                   : False;
    }
    // The syncs waiting for the keys posted before them. Every key we post
    // meets our grab of every typing key while a capture opens, and reaches
    // its window only once this thread has let it through; until then the
    // server holds it and the keys after it, while another client (the
    // overlay taking the keyboard) may move the focus.
    struct WaitingSync {
        std::shared_ptr<std::promise<bool>> done;
        Clock::time_point until;
    };
    std::vector<WaitingSync> waitingSyncs_;
    std::atomic<bool> connectionLost_{false};
    bool lostReported_ = false;
    X11KeyboardLoop loop_;
};

X11Keyboard::Impl::Impl(Display* display, int xiOpcode, int xkbEventBase, std::chrono::milliseconds grabLimit)
    : display_(display), root_(DefaultRootWindow(display)), activeWindow_(display),
      loop_(ConnectionNumber(display), X11KeyboardLoop::Hooks{
                                           .handlePending = [this] { handlePending(); },
                                           .nextDeadline = [this] { return nextDeadline(); },
                                           .runDue = [this](Clock::time_point now) { runDue(now); },
                                           .connectionLost = [this] { connectionLost(); },
                                       })
{
    // A lost connection ends the keyboard, not the process: the keyboard's
    // loop sees the flag and stops.
    noteXlibConnectionLoss(display_, connectionLost_);
    decoder_ = std::make_unique<XkbKeyDecoder>(XGetXCBConnection(display));
    grabPolicy_ = std::make_unique<X11GrabPolicy>(display, root_, *decoder_);
    foreignGrab = std::make_unique<X11ForeignGrabDetector>(display, static_cast<long>(getpid()));
    demultiplexer_ = std::make_unique<X11EventDemultiplexer>(display, xiOpcode, xkbEventBase,
                                                             activeWindow_.property(), *this);
    typer = std::make_unique<X11KeyTyper>(display, *decoder_, posted_, [this] { handlePending(); });
    watchdog = std::make_unique<X11GrabWatchdog>(grabLimit, [this] {
        // Any thread may talk to the display (Xlib locks it); the X thread is
        // blocked in a callback that never answered.
        XAllowEvents(display_, ReplayKeyboard, CurrentTime);
        XFlush(display_);
        lastGrabReleasedAt.store(Clock::now().time_since_epoch().count());
        report(KeyboardFault::grabReleasedByWatchdog);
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
        grabPolicy_->setLocks(lockedModifiers_);
    }
    findXtestDevice();
    activeWindow_.update();
    XFlush(display_);
}

X11Keyboard::Impl::~Impl()
{
    taps->detach();
    loop_.stop();
    watchdog.reset();
    if (!connectionLost_.load()) {
        grabPolicy_->removeAll();
    }
    typer.reset();
    decoder_.reset();
    XCloseDisplay(display_);
}

bool X11Keyboard::Impl::sync(std::chrono::milliseconds timeout)
{
    if (connectionLost_.load()) {
        return false;
    }
    auto done = std::make_shared<std::promise<bool>>();
    auto future = done->get_future();
    enqueue([this, done, until = Clock::now() + timeout] {
        XSync(display_, False);
        handlePending();
        waitingSyncs_.push_back({done, until});
        answerSyncs(Clock::now());
    });
    if (future.wait_for(timeout) != std::future_status::ready) {
        return false;
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        return false;  // the keyboard stopped first
    }
}

void X11Keyboard::Impl::answerSyncs(Clock::time_point now)
{
    if (waitingSyncs_.empty()) [[likely]] {
        return;
    }
    const bool delivered = !posted_.pending(now);
    std::erase_if(waitingSyncs_, [&](const WaitingSync& sync) {
        if (delivered || now >= sync.until) {
            sync.done->set_value(delivered);
            return true;
        }
        return false;
    });
}

void X11Keyboard::Impl::report(KeyboardFault fault)
{
    std::lock_guard lock(faultHandlerMutex);
    if (faultHandler) {
        faultHandler(fault);
    }
}

std::optional<Clock::time_point> X11Keyboard::Impl::nextDeadline() const
{
    std::optional<Clock::time_point> next = disarmAt_;
    for (const WaitingSync& sync : waitingSyncs_) {
        if (!next || sync.until < *next) {
            next = sync.until;
        }
    }
    if (const auto due = typer->giveBackDue(); due && (!next || *due < *next)) {
        next = due;
    }
    return next;
}

void X11Keyboard::Impl::runDue(Clock::time_point now)
{
    if (disarmAt_ && now >= *disarmAt_) {
        disarmAt_.reset();
        watchdog->setArmed(false);
    }
    if (const auto due = typer->giveBackDue(); due && now >= *due) {
        typer->giveBackSpareKey();
    }
    answerSyncs(now);
}

void X11Keyboard::Impl::connectionLost()
{
    connectionLost_.store(true);
    loop_.stop();
    if (!lostReported_) {
        lostReported_ = true;
        grabsInstalled.store(false);
        for (const WaitingSync& sync : waitingSyncs_) {
            sync.done->set_value(false);
        }
        waitingSyncs_.clear();
        // Said once, by whoever handles the fault: the whole display is
        // usually gone with it.
        report(KeyboardFault::connectionLost);
    }
}

void X11Keyboard::Impl::handlePending()
{
    while (!connectionLost_.load() && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        demultiplexer_->handle(event);
    }
    if (connectionLost_.load()) {
        connectionLost();
        return;
    }
    answerSyncs(Clock::now());
}

bool X11Keyboard::Impl::focusWithin(Window window) const
{
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display_, &focus, &revertTo);
    while (focus != None && focus != PointerRoot && focus != root_) {
        if (focus == window) {
            return true;
        }
        Window rootOfTree = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (XQueryTree(display_, focus, &rootOfTree, &parent, &children, &childCount) == 0) {
            return false;
        }
        if (children != nullptr) {
            XFree(children);
        }
        focus = parent;
    }
    return false;
}

bool X11Keyboard::Impl::postToWindow(Window window, const std::vector<KeyEvent>& events)
{
    // While the server is ours, only this connection's requests are served:
    // the focus cannot move, and each key meets it where the check found it.
    // Our own grab of a key may hold one back; it is let through here, still
    // under the server grab, which waits on no other client meanwhile.
    constexpr auto deliveryLimit = std::chrono::milliseconds(500);
    XGrabServer(display_);
    const bool there = focusWithin(window);
    if (there) {
        for (const KeyEvent& event : events) {
            typer->post(event);
        }
        const auto until = Clock::now() + deliveryLimit;
        do {
            XSync(display_, False);
            handlePending();
        } while (!connectionLost_.load() && posted_.pending(Clock::now()) && Clock::now() < until);
        if (posted_.pending(Clock::now())) {
            Log::log("⚠️ X11 keyboard: keys of a burst were still held back when the server was let go.");
        }
    }
    XUngrabServer(display_);
    XFlush(display_);
    return there;
}

void X11Keyboard::Impl::xkbState(const XkbStateNotifyEvent& state)
{
    decoder_->setServerState(
        state.base_mods, state.latched_mods, state.locked_mods, static_cast<std::int16_t>(state.base_group),
        static_cast<std::int16_t>(state.latched_group), static_cast<std::int16_t>(state.locked_group));
    if (state.locked_mods != lockedModifiers_) {
        // Caps Lock or Num Lock changed: the grabs follow.
        lockedModifiers_ = state.locked_mods;
        grabPolicy_->setLocks(lockedModifiers_);
    }
}

void X11Keyboard::Impl::activeWindowChanged()
{
    if (activeWindow_.update()) {
        decoder_->resetCompose();
    }
}

void X11Keyboard::Impl::focusChanged(const XFocusChangeEvent& focus)
{
    const auto change = foreignGrab->focusChanged(focus);
    if (change == X11ForeignGrabDetector::Change::none) {
        return;
    }
    updateGrabs();
    report(change == X11ForeignGrabDetector::Change::started ? KeyboardFault::foreignGrabStarted
                                                             : KeyboardFault::foreignGrabEnded);
}

void X11Keyboard::Impl::grabbedPress(const XKeyEvent& key)
{
    const bool rawSeen = unpairedRawPress_ && unpairedRawPress_->xKeyCode == key.keycode &&
                         unpairedRawPress_->time == key.time;
    unpairedRawPress_.reset();
    if (!rawSeen) {
        handleKeyOnlyWeGot(key, true);
        return;
    }
    // A grabbed press whose raw event went by as ungrabbed: the taps have seen it.
    handleGrabbedPress(key, false, true);
}

void X11Keyboard::Impl::handleKeyOnlyWeGot(const XKeyEvent& key, bool press)
{
    // The server sends no raw event to the client whose grab is active, so
    // this is the only word of the key; and its window never got it.
    const auto xKeyCode = static_cast<std::uint32_t>(key.keycode);
    const bool ours = posted_.takeIfOurs(xKeyCode, press, Clock::now());
    KeyEvent event = makeEvent(xKeyCode, press, ours);
    const bool modifier = event.type() == KeyEventType::flagsChanged;
    const bool swallow = dispatch(event) && press && !ours && !secure();
    updateGrabs();
    if (!press) {
        if (!ours) {
            typeAgainIfPassed(xKeyCode);
        }
    } else if (modifier || swallow) {
        // A modifier's state is the server's, whoever heard of the key.
    } else if (ours) {
        grabPolicy_->letThrough(xKeyCode, key.state, [this, xKeyCode] { typer->typeAgain(xKeyCode); });
    } else {
        passedUntilRelease_.push_back(xKeyCode);
    }
    XFlush(display_);
    runAfterEvent();
}

void X11Keyboard::Impl::rawKey(const XIRawEvent& raw, unsigned long serial, bool press)
{
    const auto key = static_cast<std::uint32_t>(raw.detail);
    if (keymapStale_) {
        keymapStale_ = false;
        grabPolicy_->keymapChanged();
        if (!decoder_->reloadKeymap()) {
            Log::log(
                "⚠️ X11 keyboard: the new keymap could not be read; keys are decoded with the old one.");
        }
    }
    const bool ours = raw.sourceid == xtestDevice_ && posted_.takeIfOurs(key, press, Clock::now());
    if (press) {
        unpairedRawPress_ = RawPress{key, static_cast<Time>(raw.time)};
    }
    if (press && grabPolicy_->grabs().mayHaveMet(key, serial, decoder_->coreModifiers())) {
        // The grabbed press follows its raw event at once; once the server has
        // answered a round trip it is there, or the grab did not take this key
        // (a modifier variant not grabbed, another client's grab).
        // Only that press: a key typed later, while some grab of ours was
        // active, may be waiting too.
        XEvent grabbed;
        auto* rawPress = &*unpairedRawPress_;
        bool found =
            XCheckIfEvent(display_, &grabbed, isGrabbedPressOf, reinterpret_cast<XPointer>(rawPress));
        if (!found) {
            XSync(display_, False);
            found = XCheckIfEvent(display_, &grabbed, isGrabbedPressOf, reinterpret_cast<XPointer>(rawPress));
        }
        if (found) {
            unpairedRawPress_.reset();
            handleGrabbedPress(grabbed.xkey, ours, false);
            return;
        }
    }
    KeyEvent event = makeEvent(key, press, ours);
    // Already delivered: the taps cannot swallow it.
    event.setAlreadyDelivered(true);
    dispatch(event);
    updateGrabs();
    if (!press && !ours) [[unlikely]] {
        typeAgainIfPassed(key);
    }
    runAfterEvent();
}

void X11Keyboard::Impl::typeAgainIfPassed(std::uint32_t xKeyCode)
{
    const auto passed = std::find(passedUntilRelease_.begin(), passedUntilRelease_.end(), xKeyCode);
    if (passed == passedUntilRelease_.end()) [[likely]] {
        return;
    }
    passedUntilRelease_.erase(passed);
    // With the modifiers held now, past our own grab of that combination.
    grabPolicy_->letThrough(xKeyCode, decoder_->coreModifiers(),
                            [this, xKeyCode] { typer->typeAgain(xKeyCode); });
}

void X11Keyboard::Impl::handleGrabbedPress(const XKeyEvent& key, bool ours, bool alreadyDispatched)
{
    if (!grabPolicy_->grabs().freezes(key.keycode, key.state)) {
        handleUnfrozenPress(key, ours, alreadyDispatched);
        return;
    }
    const std::uint64_t token = watchdog->frozen();
    foreignGrab->noteOurGrab(key.serial);
    KeyEvent event = alreadyDispatched ? KeyEvent{} : makeEvent(key.keycode, true, ours);
    const bool swallow = !alreadyDispatched && dispatch(event) && !ours && !secure();
    // The grabs change before the thaw, so that the keys the server holds
    // behind this one meet the new set.
    updateGrabs();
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
}

void X11Keyboard::Impl::handleUnfrozenPress(const XKeyEvent& key, bool ours, bool alreadyDispatched)
{
    // The press is ours alone and the keyboard goes on: nothing waits here.
    foreignGrab->noteOurGrab(key.serial);
    KeyEvent event = alreadyDispatched ? KeyEvent{} : makeEvent(key.keycode, true, ours);
    const bool swallow = !alreadyDispatched && dispatch(event) && !ours && !secure();
    updateGrabs();
    // The grab holds every key until this one's release: let go at once, so
    // that the keys after it reach their window.
    XUngrabKeyboard(display_, CurrentTime);
    if (ours) {
        // Our own press typed again met our grab after all (the modifiers
        // changed on the way): it is released already, so it goes again now,
        // past the grab of exactly the modifiers it came with.
        grabPolicy_->letThrough(key.keycode, key.state, [this, &key] { typer->typeAgain(key.keycode); });
    } else if (!swallow) {
        // Passed: typed again for the window with the focus once the person
        // let go of the key (a press of a key still down would go nowhere).
        passedUntilRelease_.push_back(key.keycode);
    }
    XFlush(display_);
    grabbedPresses.fetch_add(1);
    runAfterEvent();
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
    const bool swallowed = taps->dispatch(event);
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

void X11Keyboard::Impl::updateGrabs()
{
    if (!grabPolicy_->apply(swallowable.load(), secure())) [[likely]] {
        return;
    }
    // Only a grab that freezes the keyboard needs the watchdog.
    const bool now = grabPolicy_->grabs().anyFreezes();
    if (now) {
        disarmAt_.reset();
        watchdog->setArmed(true);
    } else {
        // A key the server handled just before the removal may still come frozen.
        disarmAt_ = Clock::now() + std::chrono::seconds(1);
    }
    grabsInstalled.store(now);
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

std::shared_ptr<EventTap> X11Keyboard::createTap(EventTap::Placement placement, EventTap::Options options,
                                                 EventMask eventsOfInterest, EventTap::Callback callback)
{
    auto entry = std::make_shared<X11TapList::Entry>();
    entry->callback = std::move(callback);
    entry->mask = eventsOfInterest;
    entry->listenOnly = options == EventTap::Options::listenOnly;
    impl_->taps->add(entry, placement);
    // The tap sees the keys that come after it was made: wait for the X
    // thread to take it (not when on that thread, which takes it next).
    if (!impl_->onXThread()) {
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

void X11Keyboard::swallowNext(SwallowableKeys keys)
{
    const SwallowableKeys before = impl_->swallowable.load();
    if (!impl_->swallowable.offer(keys) ||
        (keys.reasons() == before.reasons() && keys.pickModifiers() == before.pickModifiers())) {
        return;
    }
    // On the X thread the key in hand takes it up once the taps have answered;
    // from elsewhere (the main thread, as suggestions show) the X thread is woken.
    if (!impl_->onXThread()) {
        impl_->enqueue([impl = impl_.get()] { impl->applySwallowable(); });
    }
}

void X11Keyboard::setFaultHandler(FaultHandler handler)
{
    std::lock_guard lock(impl_->faultHandlerMutex);
    impl_->faultHandler = std::move(handler);
}

void X11Keyboard::post(KeyEvent event)
{
    impl_->enqueue([impl = impl_.get(), event] { impl->typer->post(event); });
}

bool X11Keyboard::postToWindow(std::uint64_t windowIdentifier, const std::vector<KeyEvent>& events)
{
    auto done = std::make_shared<std::promise<bool>>();
    auto future = done->get_future();
    impl_->enqueue([impl = impl_.get(), done, window = static_cast<Window>(windowIdentifier), events] {
        done->set_value(impl->postToWindow(window, events));
    });
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        return false;
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        return false;  // a lost connection drops the command unanswered
    }
}

bool X11Keyboard::isSecureEventInputEnabled() const
{
    return impl_->secure();
}

void X11Keyboard::setSecureFieldFocused(bool focused)
{
    if (impl_->secureField.exchange(focused) != focused) {
        Log::log(focused ? "🔒 X11 keyboard: secure input on, a password field has the focus."
                         : "🔓 X11 keyboard: secure input off, the password field lost the focus.");
        impl_->enqueue([impl = impl_.get()] { impl->applySwallowable(); });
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
