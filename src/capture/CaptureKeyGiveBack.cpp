#include "capture/CaptureKeyGiveBack.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/Log.h"
#include "capture/CaptureKeyBacklog.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/workspace/Workspace.h"

namespace qm {

CaptureKeyGiveBack::CaptureKeyGiveBack(SyntheticEventPoster& eventPoster, const Workspace& workspace,
                                       CaptureKeyBacklog& backlog, FocusStays focusStays)
    : eventPoster_(eventPoster), workspace_(workspace), backlog_(backlog), focusStays_(std::move(focusStays)),
      queue_(std::make_unique<SerialQueue>(queueLabel))
{
}

CaptureKeyGiveBack::~CaptureKeyGiveBack()
{
    stop();
    queue_.reset();
}

void CaptureKeyGiveBack::stop()
{
    stopped_.store(true);
    keyboardMayHaveMoved();
}

void CaptureKeyGiveBack::giveBack(std::vector<KeyEvent> keys, std::uint64_t window, bool deliveredTakenOut,
                                  std::function<void()> done)
{
    // Posting waits for the keys to reach the window: off the main thread,
    // and off the transition queue, where a removal may hang.
    queue_->async(
        [this, keys = std::move(keys), window, deliveredTakenOut, done = std::move(done)]() mutable {
            if (stopped_.load()) {
                return;
            }
            postHeldKeys(std::move(keys), window, deliveredTakenOut);
            done();
        });
}

void CaptureKeyGiveBack::keyboardMayHaveMoved()
{
    {
        std::lock_guard lock(moveLock_);
        ++moves_;
    }
    moved_.notify_all();
}

void CaptureKeyGiveBack::postHeldKeys(std::vector<KeyEvent> keys, std::uint64_t window,
                                      bool deliveredTakenOut)
{
    while (!keys.empty()) {
        std::vector<KeyEvent> typed;
        typed.reserve(keys.size() * 2);
        for (const KeyEvent& press : keys) {
            KeyEvent release = press;
            release.setType(KeyEventType::keyUp);
            typed.push_back(press);
            typed.push_back(std::move(release));
        }
        if (!postToWindow(typed, window)) {
            Log::log(fmt::format(
                "⌨️ CaptureRouterController: {} keys typed while the capture opened were not delivered: "
                "their window did not get the keyboard back",
                keys.size()));
        }
        // Those typed while these went are held still; they follow.
        keys = backlog_.takeKeysToGiveBack(deliveredTakenOut);
    }
}

bool CaptureKeyGiveBack::keyboardWentElsewhere() const
{
    return workspace_.frontmostWindowIdentifier() != 0 && !focusStays_();
}

bool CaptureKeyGiveBack::postToWindow(const std::vector<KeyEvent>& typed, std::uint64_t window)
{
    // The window system may hand the keyboard back to the field's window
    // only a moment after the overlay has gone, or announce it before its
    // focus is there: look again at each move of the keyboard, and every
    // few milliseconds for a focus that moved unannounced.
    constexpr auto recheck = std::chrono::milliseconds(50);
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        std::uint64_t moves = 0;
        {
            std::lock_guard lock(moveLock_);
            moves = moves_;
        }
        // All at once, to that window alone: typed one by one, they would
        // follow the person to a window they switched to meanwhile. (A
        // keyboard that cannot post to one window alone is asked only while
        // the keyboard is still with it.)
        if (focusStays_() && eventPoster_.postToWindow(window, typed)) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (stopped_.load() || now >= until || keyboardWentElsewhere()) {
            return false;
        }
        std::unique_lock lock(moveLock_);
        moved_.wait_until(lock, std::min(until, now + recheck),
                          [&] { return moves_ != moves || stopped_.load(); });
    }
}

}  // namespace qm
