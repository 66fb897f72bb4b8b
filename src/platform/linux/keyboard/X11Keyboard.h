#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard/EventTapFactory.h"
#include "platform/keyboard/SecureInput.h"
#include "platform/keyboard/SyntheticEventPoster.h"

namespace qm {

// The keyboard of an X11 session, on a thread and an X connection of its own
// (ConnectionLoop):
//
// - Taps see every key of every client, from XInput2 raw events on the root
//   window, decoded with the server's keymap and state (XkbKeyDecoder). Such a
//   key has already reached its window, so the taps' answers are ignored for
//   it: only a grabbed key can be swallowed.
// - The keys the capture road says it may swallow next (swallowNext: the
//   terminators while a trigger can complete, the suggestion keys while
//   suggestions show, every typing key while a capture opens) are grabbed
//   synchronously (X11GrabPolicy); the shortcuts, grabbed always, without
//   freezing the keyboard (a press passed is typed again once released; the
//   keys typed until the keyboard lets go of such a grab come to it alone,
//   with no raw event, and are given to the taps and typed again the same
//   way); a grabbed press is given to the taps on
//   the X thread, which answer from memory, and is then consumed (swallowed)
//   or replayed. What the taps say they may swallow after a press is grabbed
//   before the keyboard thaws, so the keys the server holds behind it meet
//   the new set. A watchdog thaws the keyboard after `grabLimit` whatever the
//   taps do, and says so (KeyboardFault::grabReleasedByWatchdog). Keys typed
//   while it is frozen wait in the server and follow in order.
// - Synthetic keys go out through XTEST in the order posted and come back to
//   the taps as ours (X11PostedKeyQueue); other XTEST clients' keys are typed.
// - Secure input is on while another client holds the keyboard grab (a
//   password prompt, a screen locker: X11ForeignGrabDetector) or a password
//   field has the focus (setSecureFieldFocused); the taps then get no text,
//   and nothing is grabbed.
// - A lost X connection ends the thread and is reported (KeyboardFault::connectionLost).
//
// Every tap sees keys after the server delivered them, in placement order.
class X11Keyboard final : public EventTapFactory, public SyntheticEventPoster, public SecureInput {
public:
    struct Options {
        std::string display;  // empty: $DISPLAY
        std::chrono::milliseconds grabLimit{150};
    };

    // Throws XDisplayError when the display cannot be opened, lacks XInput
    // 2.2, XTEST or XKB, or its keymap cannot be read.
    static std::unique_ptr<X11Keyboard> open(const Options& options);
    ~X11Keyboard() override;
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    std::shared_ptr<EventTap> createTap(EventTap::Placement placement, EventTap::Options options,
                                        EventMask eventsOfInterest, EventTap::Callback callback) override;
    void performAfterEvent(std::function<void()> block) override;
    void swallowNext(SwallowableKeys keys) override;
    void setFaultHandler(FaultHandler handler) override;
    void post(KeyEvent event) override;
    // Under a grab of the server: no client (the window manager) can move
    // the focus between the check and the keys' arrival.
    bool postToWindow(std::uint64_t windowIdentifier, const std::vector<KeyEvent>& events) override;
    bool awaitKeysSeen(std::chrono::milliseconds timeout) override { return sync(timeout); }
    bool isSecureEventInputEnabled() const override;

    // The focused field is a password field (the accessibility layer knows).
    void setSecureFieldFocused(bool focused);
    // Calls `paused` on the X thread once the person's keys have paused for
    // `after`: once a pause, the next key starts the next. The thread keeps
    // the deadline beside its own, so a key costs it no wake-up. The
    // desktop's listener; the program's is setKeysPausedListener's, kept apart.
    void setTypingPauseListener(std::chrono::milliseconds after, std::function<void()> paused);
    bool setKeysPausedListener(std::chrono::milliseconds after, std::function<void()> paused) override;

    // Blocks until every event the server sent before this call has reached
    // the taps and every key posted before it has reached the window with
    // the focus (it came back to the taps, and past our grab if it met one).
    // False on timeout.
    bool sync(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The window the window manager named active as of the last event this
    // keyboard's thread took up, in order with the keys: read from a tap,
    // the window the key was typed in, though the focus may have moved on
    // since; 0 before any. Any thread.
    std::uint64_t activeWindow() const;

    // Whether any key is grabbed now so that the keyboard waits for the taps
    // (what the capture road may swallow; the shortcuts, which never make
    // it wait, do not count).
    bool keysGrabbed() const;
    // Grabbed presses: how many were answered, and how many the watchdog released.
    std::uint64_t grabbedPresses() const;
    std::uint64_t watchdogReleases() const;
    // When the last grabbed press was let go (consumed or replayed), steady clock.
    std::chrono::steady_clock::time_point lastGrabReleasedAt() const;

    class Impl;

private:
    explicit X11Keyboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qm
