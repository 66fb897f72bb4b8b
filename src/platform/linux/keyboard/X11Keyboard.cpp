#include "platform/linux/keyboard/X11Keyboard.h"

#include <array>
#include <future>
#include <mutex>
#include <optional>

#include <unistd.h>

#include <X11/Xlib-xcb.h>

#include "base/Log.h"
#include "platform/keyboard/ChainedEventTap.h"
#include "platform/keyboard/ConnectionLoop.h"
#include "platform/keyboard/KeyTapDispatcher.h"
#include "platform/keyboard/LatestSwallowableKeys.h"
#include "platform/linux/display/XDisplayError.h"
#include "platform/linux/display/XlibConnectionLoss.h"
#include "platform/linux/keyboard/X11ActiveWindow.h"
#include "platform/linux/keyboard/X11EventDemultiplexer.h"
#include "platform/linux/keyboard/X11GrabKeeper.h"
#include "platform/linux/keyboard/X11KeyRouter.h"
#include "platform/linux/keyboard/X11KeyTyper.h"
#include "platform/linux/keyboard/X11KeyboardConnection.h"
#include "platform/linux/keyboard/X11KeyboardEvents.h"
#include "platform/linux/keyboard/X11PostedKeyQueue.h"
#include "platform/linux/keyboard/X11SecureInput.h"
#include "platform/linux/keyboard/X11SyncWaiters.h"
#include "platform/linux/keyboard/X11WindowKeyPoster.h"
#include "platform/linux/keyboard/X11XtestDevice.h"
#include "platform/linux/keyboard/XkbKeyDecoder.h"

namespace qm {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for a command handed to the X thread to answer; false when it does
// not in time, or the keyboard stopped first and dropped it unanswered.
bool awaitAnswer(std::future<bool> answer, std::chrono::milliseconds timeout)
{
    if (answer.wait_for(timeout) != std::future_status::ready) {
        return false;
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return false;
    }
}

// A lost connection ends the keyboard, not the process: the keyboard's loop
// sees the flag and stops. Noted before anything is asked of the server.
Display* notingLoss(Display* display, std::atomic<bool>& lost)
{
    noteXlibConnectionLoss(display, lost);
    return display;
}

// The events are selected before the decoder reads the server's state: a
// modifier pressed between the two would otherwise go unseen until the next
// state notification, and the keys before it decoded without it.
std::unique_ptr<XkbKeyDecoder> decoderFollowingTheServer(Display* display)
{
    X11KeyboardConnection::selectEvents(display);
    return std::make_unique<XkbKeyDecoder>(XGetXCBConnection(display));
}

}  // namespace

// The X thread and what it owns: the parts below, wired to the events of the
// connection and to the loop's deadlines. X11Keyboard reaches them from any
// thread through what each says it allows.
class X11Keyboard::Impl final : public X11KeyboardEvents {
public:
    static constexpr const char* threadLabel = "com.quillmarker.app.x11-keyboard";

    Impl(const X11KeyboardConnection::Opened& connection, std::chrono::milliseconds grabLimit);
    ~Impl() override;

    void start() { loop_.start(threadLabel); }
    bool onXThread() const { return loop_.onLoopThread(); }
    void enqueue(std::function<void()> command) { loop_.enqueue(std::move(command)); }
    bool sync(std::chrono::milliseconds timeout);
    // The road's newest intent, or secure input changed: taken up on the X thread.
    void applySwallowable() { grabs_.update(); }

private:
    friend class X11Keyboard;

    // X11KeyboardEvents
    void rawKey(const XIRawEvent& raw, unsigned long serial, bool press) override
    {
        noteKeyTime(raw.time, press);
        router_.rawKey(raw, serial, press);
    }
    void grabbedPress(const XKeyEvent& key) override
    {
        noteKeyTime(key.time, true);
        router_.grabbedPress(key);
    }
    void grabbedRelease(const XKeyEvent& key) override
    {
        noteKeyTime(key.time, false);
        router_.grabbedRelease(key);
    }
    void devicesChanged() override { xtest_.find(); }
    void xkbState(const XkbStateNotifyEvent& state) override;
    void keymapChanged() override { router_.keymapChanged(); }
    void activeWindowChanged() override;
    void focusChanged(const XFocusChangeEvent& focus) override;

    // ConnectionLoop's hooks.
    void handlePending();
    std::optional<Clock::time_point> nextDeadline() const;
    void runDue(Clock::time_point now);
    void connectionLost();

    void report(KeyboardFault fault);

    // A key's time on the server (`serverTime`) told the loop, and with a
    // press the typing pause moved after it.
    void noteKeyTime(Time serverTime, bool press);

    // The typing pauses' listeners (the desktop's, setTypingPauseListener,
    // and the program's, setKeysPausedListener) and when each is due.
    struct PauseListener {
        std::chrono::milliseconds after{0};
        std::function<void()> paused;
        std::optional<Clock::time_point> due;
    };
    enum PauseListenerSlot : std::size_t { desktopPause, programPause };
    std::array<PauseListener, 2> pauses_;
    void setPauseListener(PauseListenerSlot slot, std::chrono::milliseconds after,
                          std::function<void()> paused);
    bool anyPauseListener() const { return pauses_[desktopPause].paused || pauses_[programPause].paused; }
    // While the keys come, the clock read at the first of them, against its
    // time on the server: the keys after it are timed by the server's
    // timestamps alone, and their wakes read no clock.
    struct KeyClock {
        Clock::time_point local;
        std::uint32_t server = 0;
    };
    std::optional<KeyClock> keyClock_;

    // In the order they are made: each after what it is given.
    std::atomic<bool> connectionLost_{false};
    Display* display_;
    bool lostReported_ = false;
    std::mutex faultHandlerMutex_;
    FaultHandler faultHandler_;
    LatestSwallowableKeys swallowable_;
    std::unique_ptr<XkbKeyDecoder> decoder_;
    unsigned int lockedModifiers_ = 0;
    X11PostedKeyQueue posted_;
    X11XtestDevice xtest_;
    X11ActiveWindow activeWindow_;
    X11SyncWaiters syncs_;
    ConnectionLoop loop_;
    X11SecureInput secure_;
    KeyTapDispatcher taps_;
    X11GrabKeeper grabs_;
    std::unique_ptr<X11KeyTyper> typer_;
    X11WindowKeyPoster windowPoster_;
    X11KeyRouter router_;
    X11EventDemultiplexer demultiplexer_;
};

X11Keyboard::Impl::Impl(const X11KeyboardConnection::Opened& connection, std::chrono::milliseconds grabLimit)
    : display_(notingLoss(connection.display, connectionLost_)),
      decoder_(decoderFollowingTheServer(display_)), xtest_(display_), activeWindow_(display_),
      syncs_(posted_),
      loop_(ConnectionNumber(display_), ConnectionLoop::Hooks{
                                            .handlePending = [this] { handlePending(); },
                                            .nextDeadline = [this] { return nextDeadline(); },
                                            .runDue = [this](Clock::time_point now) { runDue(now); },
                                            .connectionLost = [this] { connectionLost(); },
                                        }),
      secure_(display_, static_cast<long>(getpid())),
      taps_([this] { enqueue([this] { taps_.applyChanges(); }); }),
      grabs_(display_, *decoder_, swallowable_, secure_, grabLimit,
             [this] { report(KeyboardFault::grabReleasedByWatchdog); }),
      typer_(std::make_unique<X11KeyTyper>(display_, *decoder_, posted_, [this] { handlePending(); })),
      windowPoster_(
          display_, *typer_, posted_, [this] { handlePending(); }, connectionLost_),
      router_({display_, *decoder_, grabs_, posted_, xtest_, secure_, *typer_, taps_}),
      demultiplexer_(display_, connection.xiOpcode, connection.xkbEventBase, activeWindow_.property(), *this)
{
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) {
        lockedModifiers_ = state.locked_mods;
        grabs_.setLocks(lockedModifiers_);
    }
    xtest_.find();
    activeWindow_.update();
    XFlush(display_);
}

X11Keyboard::Impl::~Impl()
{
    taps_.taps()->detach();
    loop_.stop();
    grabs_.close(connectionLost_.load());
    typer_.reset();
    decoder_.reset();
    XCloseDisplay(display_);
}

bool X11Keyboard::Impl::sync(std::chrono::milliseconds timeout)
{
    if (connectionLost_.load()) {
        return false;
    }
    auto done = std::make_shared<std::promise<bool>>();
    auto answer = done->get_future();
    enqueue([this, done, until = Clock::now() + timeout] {
        XSync(display_, False);
        handlePending();
        syncs_.add(done, until);
        syncs_.answer(Clock::now());
    });
    return awaitAnswer(std::move(answer), timeout);
}

void X11Keyboard::Impl::report(KeyboardFault fault)
{
    std::lock_guard lock(faultHandlerMutex_);
    if (faultHandler_) {
        faultHandler_(fault);
    }
}

void X11Keyboard::Impl::noteKeyTime(Time serverTime, bool press)
{
    // The server's milliseconds wrap after 49 days; a stretch of keys longer
    // than this (or a key stamped before the first) is timed afresh.
    constexpr std::uint32_t longestStretchMs = 10 * 60 * 1000;
    const auto server = static_cast<std::uint32_t>(serverTime);
    if (keyClock_ && server - keyClock_->server > longestStretchMs) [[unlikely]] {
        keyClock_.reset();
    }
    if (keyClock_) {
        loop_.noteTime(keyClock_->local + std::chrono::milliseconds(server - keyClock_->server));
    } else if (!press || !anyPauseListener()) {
        return;
    } else {
        keyClock_ = KeyClock{loop_.now(), server};
    }
    if (press) {
        const Clock::time_point at = keyClock_->local + std::chrono::milliseconds(server - keyClock_->server);
        for (PauseListener& pause : pauses_) {
            if (pause.paused) {
                pause.due = at + pause.after;
            }
        }
    }
}

std::optional<Clock::time_point> X11Keyboard::Impl::nextDeadline() const
{
    std::optional<Clock::time_point> next = grabs_.nextDeadline();
    for (const auto due : {syncs_.nextDeadline(), typer_->giveBackDue(), pauses_[desktopPause].due,
                           pauses_[programPause].due}) {
        if (due && (!next || *due < *next)) {
            next = due;
        }
    }
    return next;
}

void X11Keyboard::Impl::runDue(Clock::time_point now)
{
    grabs_.runDue(now);
    if (const auto due = typer_->giveBackDue(); due && now >= *due) {
        typer_->giveBackSpareKey();
    }
    syncs_.answer(now);
    for (PauseListener& pause : pauses_) {
        if (pause.due && now >= *pause.due) {
            pause.due.reset();
            // Once no pause is awaited, the next key reads the clock afresh.
            if (!pauses_[desktopPause].due && !pauses_[programPause].due) {
                keyClock_.reset();
            }
            pause.paused();
        }
    }
}

void X11Keyboard::Impl::setPauseListener(PauseListenerSlot slot, std::chrono::milliseconds after,
                                         std::function<void()> paused)
{
    pauses_[slot] = PauseListener{after, std::move(paused), std::nullopt};
    keyClock_.reset();
}

void X11Keyboard::Impl::connectionLost()
{
    connectionLost_.store(true);
    loop_.stop();
    if (!lostReported_) {
        lostReported_ = true;
        grabs_.connectionLost();
        syncs_.failAll();
        // Said once, by whoever handles the fault: the whole display is
        // usually gone with it.
        report(KeyboardFault::connectionLost);
    }
}

void X11Keyboard::Impl::handlePending()
{
    // One read of the socket per wake-up, then every event it brought: a
    // key's press, release and state notices cost one pass, not a read each
    // and an empty read after. Events can also arrive while a request is
    // sent or a reply awaited (a flush, a sync); the socket announces those
    // no more, so the connection is read again after a pass that sent one.
    int queued = XPending(display_);
    while (!connectionLost_.load() && queued > 0) {
        const unsigned long nextRequest = XNextRequest(display_);
        do {
            XEvent event;
            XNextEvent(display_, &event);
            demultiplexer_.handle(event);
        } while (!connectionLost_.load() && XEventsQueued(display_, QueuedAlready) > 0);
        queued = XNextRequest(display_) != nextRequest ? XPending(display_) : 0;
    }
    if (connectionLost_.load()) {
        connectionLost();
        return;
    }
    if (syncs_.waiting()) {
        syncs_.answer(Clock::now());
    }
}

void X11Keyboard::Impl::xkbState(const XkbStateNotifyEvent& state)
{
    decoder_->setServerState(
        state.base_mods, state.latched_mods, state.locked_mods, static_cast<std::int16_t>(state.base_group),
        static_cast<std::int16_t>(state.latched_group), static_cast<std::int16_t>(state.locked_group));
    if (state.locked_mods != lockedModifiers_) {
        // Caps Lock or Num Lock changed: the grabs follow.
        lockedModifiers_ = state.locked_mods;
        grabs_.setLocks(lockedModifiers_);
    }
}

void X11Keyboard::Impl::activeWindowChanged()
{
    if (activeWindow_.update()) {
        // A compose sequence begun in one window does not go on in another.
        decoder_->resetCompose();
    }
}

void X11Keyboard::Impl::focusChanged(const XFocusChangeEvent& focus)
{
    const auto change = secure_.foreignGrab().focusChanged(focus);
    if (change == X11ForeignGrabDetector::Change::none) {
        return;
    }
    grabs_.update();
    report(change == X11ForeignGrabDetector::Change::started ? KeyboardFault::foreignGrabStarted
                                                             : KeyboardFault::foreignGrabEnded);
}

X11Keyboard::X11Keyboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Keyboard::~X11Keyboard() = default;

std::unique_ptr<X11Keyboard> X11Keyboard::open(const Options& options)
{
    const X11KeyboardConnection::Opened connection = X11KeyboardConnection::open(options.display);
    std::unique_ptr<Impl> impl;
    try {
        impl = std::make_unique<Impl>(connection, options.grabLimit);
    } catch (const std::exception& e) {
        XCloseDisplay(connection.display);
        throw XDisplayError(XDisplayError::Code::unusable, e.what());
    }
    impl->start();
    return std::unique_ptr<X11Keyboard>(new X11Keyboard(std::move(impl)));
}

std::shared_ptr<EventTap> X11Keyboard::createTap(EventTap::Placement placement, EventTap::Options options,
                                                 EventMask eventsOfInterest, EventTap::Callback callback)
{
    auto tap = ChainedEventTap::create(impl_->taps_.taps(), placement, options, eventsOfInterest,
                                       std::move(callback));
    // The tap sees the keys that come after it was made: wait for the X
    // thread to take it (not when on that thread, which takes it next).
    if (!impl_->onXThread()) {
        impl_->sync(std::chrono::seconds(1));
    }
    return tap;
}

void X11Keyboard::performAfterEvent(std::function<void()> block)
{
    impl_->taps_.performAfterEvent(std::move(block));
}

void X11Keyboard::swallowNext(SwallowableKeys keys)
{
    const SwallowableKeys before = impl_->swallowable_.load();
    if (!impl_->swallowable_.offer(keys) ||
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
    std::lock_guard lock(impl_->faultHandlerMutex_);
    impl_->faultHandler_ = std::move(handler);
}

void X11Keyboard::post(KeyEvent event)
{
    impl_->enqueue([impl = impl_.get(), event] { impl->typer_->post(event); });
}

bool X11Keyboard::postToWindow(std::uint64_t windowIdentifier, const std::vector<KeyEvent>& events)
{
    auto done = std::make_shared<std::promise<bool>>();
    auto answer = done->get_future();
    impl_->enqueue([impl = impl_.get(), done, window = static_cast<Window>(windowIdentifier), events] {
        done->set_value(impl->windowPoster_.post(window, events));
    });
    return awaitAnswer(std::move(answer), std::chrono::seconds(5));
}

bool X11Keyboard::isSecureEventInputEnabled() const
{
    return impl_->secure_.on();
}

void X11Keyboard::setSecureFieldFocused(bool focused)
{
    if (impl_->secure_.setFieldFocused(focused)) {
        Log::log(focused ? "🔒 X11 keyboard: secure input on, a password field has the focus."
                         : "🔓 X11 keyboard: secure input off, the password field lost the focus.");
        impl_->enqueue([impl = impl_.get()] { impl->applySwallowable(); });
    }
}

void X11Keyboard::setTypingPauseListener(std::chrono::milliseconds after, std::function<void()> paused)
{
    impl_->enqueue([impl = impl_.get(), after, paused = std::move(paused)]() mutable {
        impl->setPauseListener(Impl::desktopPause, after, std::move(paused));
    });
}

bool X11Keyboard::setKeysPausedListener(std::chrono::milliseconds after, std::function<void()> paused)
{
    impl_->enqueue([impl = impl_.get(), after, paused = std::move(paused)]() mutable {
        impl->setPauseListener(Impl::programPause, after, std::move(paused));
    });
    return true;
}

bool X11Keyboard::sync(std::chrono::milliseconds timeout)
{
    return impl_->sync(timeout);
}

std::uint64_t X11Keyboard::activeWindow() const
{
    return impl_->activeWindow_.window();
}

bool X11Keyboard::keysGrabbed() const
{
    return impl_->grabs_.anyFreezes();
}

std::uint64_t X11Keyboard::grabbedPresses() const
{
    return impl_->grabs_.answered();
}

std::uint64_t X11Keyboard::watchdogReleases() const
{
    return impl_->grabs_.watchdogReleases();
}

std::chrono::steady_clock::time_point X11Keyboard::lastGrabReleasedAt() const
{
    return impl_->grabs_.lastReleasedAt();
}

}  // namespace qm
