#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/keyboard/KeyEvent.h"
#include "platform/runtime/SerialQueue.h"

namespace qm {

class CaptureKeyBacklog;
class SyntheticEventPoster;
class Workspace;

// The keys held while a trigger was taken out, going back to the window they
// were typed in when no capture took them: posted on a queue of their own,
// once that window has the keyboard again (a removal that hangs holds up
// none of it), and those held meanwhile after them, until the backlog has
// none left. Any thread may ask; the posting runs on the give-back queue.
class CaptureKeyGiveBack {
public:
    // The serial queue that gives held keys back to their window.
    static constexpr const char* queueLabel = "com.quillmarker.capture-give-back";
    // The longest wait, once a capture closed without taking them, for the
    // keys it held to find their window with the keyboard again (the window
    // system gives it back a moment after the overlay goes).
    static constexpr std::chrono::milliseconds wait{1000};

    // Whether the keyboard is still with the trigger's window (or with this
    // program). Any thread; reads memory only.
    using FocusStays = std::function<bool()>;

    // Every reference must outlive the give-back.
    CaptureKeyGiveBack(SyntheticEventPoster& eventPoster, const Workspace& workspace,
                       CaptureKeyBacklog& backlog, FocusStays focusStays);
    // Stops (see stop) and waits for the keys being posted.
    ~CaptureKeyGiveBack();
    CaptureKeyGiveBack(const CaptureKeyGiveBack&) = delete;
    CaptureKeyGiveBack& operator=(const CaptureKeyGiveBack&) = delete;

    // Gives `keys` back to `window`, then the keys the backlog holds
    // meanwhile, until none is left; `done` runs afterwards on the give-back
    // queue. `deliveredTakenOut`: the removal took out what reached the field
    // (see CaptureKeyBacklog::takeKeysToGiveBack).
    void giveBack(std::vector<KeyEvent> keys, std::uint64_t window, bool deliveredTakenOut,
                  std::function<void()> done);
    // The keyboard may have moved (another window or application in front):
    // keys waiting for their window look again.
    void keyboardMayHaveMoved();
    // Keys waiting for their window give up, and those queued are not posted
    // (nor is their `done` run).
    void stop();

private:
    // Give-back queue: posts `keys`, and those held meanwhile after them.
    void postHeldKeys(std::vector<KeyEvent> keys, std::uint64_t window, bool deliveredTakenOut);
    // Give-back queue: posts `typed` to `window` once it has the keyboard,
    // waiting up to `wait` for it to get it back; false when it did not, or
    // another window took the keyboard meanwhile.
    bool postToWindow(const std::vector<KeyEvent>& typed, std::uint64_t window);
    // Another window, neither the trigger's nor this program's, has the keyboard.
    bool keyboardWentElsewhere() const;

    SyntheticEventPoster& eventPoster_;
    const Workspace& workspace_;
    CaptureKeyBacklog& backlog_;
    const FocusStays focusStays_;
    std::atomic<bool> stopped_{false};
    // Counts the keyboard's moves; keys waiting for their window wake on it.
    std::mutex moveLock_;
    std::condition_variable moved_;
    std::uint64_t moves_ = 0;
    // Last member: drained first, while everything it touches still exists.
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace qm
