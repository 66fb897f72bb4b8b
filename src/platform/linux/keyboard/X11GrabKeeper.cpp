#include "platform/linux/keyboard/X11GrabKeeper.h"

#include "platform/keyboard/LatestSwallowableKeys.h"
#include "platform/linux/keyboard/X11SecureInput.h"

namespace qm {

X11GrabKeeper::X11GrabKeeper(Display* display, const XkbKeyDecoder& decoder,
                             const LatestSwallowableKeys& swallowable, const X11SecureInput& secure,
                             std::chrono::milliseconds grabLimit, std::function<void()> watchdogReleased)
    : display_(display), swallowable_(swallowable), secure_(secure),
      policy_(display, DefaultRootWindow(display), decoder)
{
    watchdog_ = std::make_unique<X11GrabWatchdog>(grabLimit, [this, released = std::move(watchdogReleased)] {
        // Any thread may talk to the display (Xlib locks it); the X thread is
        // blocked in a callback that never answered.
        XAllowEvents(display_, ReplayKeyboard, CurrentTime);
        XFlush(display_);
        noteReleased();
        released();
    });
}

void X11GrabKeeper::update()
{
    if (!policy_.apply(swallowable_.load(), secure_.on())) [[likely]] {
        return;
    }
    // Only a grab that freezes the keyboard needs the watchdog.
    const bool now = policy_.grabs().anyFreezes();
    if (now) {
        disarmAt_.reset();
        watchdog_->setArmed(true);
    } else {
        // A key the server handled just before the removal may still come frozen.
        disarmAt_ = Clock::now() + std::chrono::seconds(1);
    }
    freezing_.store(now);
}

void X11GrabKeeper::letGo(std::uint64_t token, bool consume)
{
    if (!watchdog_->claim(token)) {
        return;
    }
    if (consume) {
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
    noteReleased();
    answered_.fetch_add(1);
}

void X11GrabKeeper::runDue(Clock::time_point now)
{
    if (disarmAt_ && now >= *disarmAt_) {
        disarmAt_.reset();
        watchdog_->setArmed(false);
    }
}

void X11GrabKeeper::close(bool connectionLost)
{
    watchdog_.reset();
    if (!connectionLost) {
        policy_.removeAll();
    }
}

}  // namespace qm
