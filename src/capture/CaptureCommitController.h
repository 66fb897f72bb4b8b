#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "capture/CaptureCommitRequest.h"
#include "capture/CaptureRouterModeServices.h"
#include "platform/runtime/AliveToken.h"

namespace qm {

class CaptureModeController;
class MainLoop;
class NotificationCenter;

// The end of a capture that was committed: asks for each permission its target
// declares, ends the capture it came from, sends the line on the background
// queue and records the outcome; a failure keeps the text in the recovery log
// and posts "PresentCaptureFailure". The steps run on the main thread; the send
// and the history record run on the background queue and report back through
// the main loop. A failed send's line is kept on the background queue itself,
// so it is kept also when the main loop has already ended. The sends of one target run one after another, in
// the order they were committed: the background queue finishes its tasks when the app quits, the sends still
// waiting with them. Destroy on the main thread, before the background queue: a line committed whose turn on
// the main loop never came is sent then, or kept in the recovery log when its target still had a permission
// to ask for.
class CaptureCommitController {
public:
    // Every reference must outlive the controller and every send it started.
    // Throws std::invalid_argument without the calendar access check.
    CaptureCommitController(MainLoop& mainLoop, NotificationCenter& notificationCenter,
                            CaptureModeController& captureMode, const CaptureRouterModeServices& services);
    ~CaptureCommitController();
    CaptureCommitController(const CaptureCommitController&) = delete;
    CaptureCommitController& operator=(const CaptureCommitController&) = delete;

    // Returns at once: even a check that answers at once reports through the
    // main loop. Only the request's own capture is ever ended by the commit: a
    // capture the user opened while the line was on its way stays open.
    void commit(CaptureCommitRequest request);
    // Return in the overlay. For a picker-filtering target with no confirmed
    // row it only confirms the highlighted one. Otherwise it commits the open
    // capture's line and returns at once, having taken the target: a second
    // Return before capture mode ends sends nothing.
    void commitCapture();
    // Ends the capture the person left for another window (the overlay
    // found it no longer has the keyboard, or the focus moved): a line typed
    // into it is kept in the recovery log, not dropped as Esc drops it.
    void endLeftCapture();

    // Whether a committed line has yet to reach its target, or the recovery
    // log when that fails (which is written on the main thread).
    bool hasSendsUnderWay() const { return sendsUnderWay_ > 0; }

    // For a program about to end with no way left to send it (its display
    // went away): the open capture's line goes to the recovery log with
    // `reason`, as a failed send's would. Capture mode stays as it is. True
    // when a line was kept; false with no capture open, a line already
    // committed (its commit sends or keeps it), a blank line or a file error
    // (logged). Main thread.
    bool keepOpenCapture(const std::exception& reason) const;

    // For a program about to end at once, past every destructor (its display
    // went away): each line committed is sent now, or kept in the recovery
    // log as the destructor does, and this waits up to `limit` for the sends.
    // The lines still waiting or under way then are kept with `reason` (one
    // under way may also land). Returns how many were kept. Main thread.
    std::size_t settleSends(std::chrono::milliseconds limit, const std::exception& reason);

private:
    // Asks for the target's permissions from the `next` one on, then sends.
    void checkPermissions(CaptureCommitRequest request, std::size_t next);
    void checkNotificationAuthorization(CaptureCommitRequest request, std::size_t next);
    void checkCalendarAccess(CaptureCommitRequest request, std::size_t next);
    void send(CaptureCommitRequest request);
    // The outcome of a send, reported on the main loop: the failure, if any,
    // and whether its line was kept in the recovery log.
    struct SendOutcome {
        std::exception_ptr error;
        bool kept = false;
    };
    // Hands the line to its target's send line; `report` gets the outcome on the main loop.
    void queueSend(const CaptureCommitRequest& request, std::function<void(SendOutcome)> report);
    // The lines committed whose turn on the main loop has not come: each is
    // sent, or kept when its target had a permission left to ask for.
    void sendOrKeepCommitting();
    void finishSend(const CaptureCommitRequest& request, const SendOutcome& outcome);
    void fail(const CaptureCommitRequest& request, const std::exception& error);
    void fail(const CaptureCommitRequest& request, const std::exception_ptr& error);
    // The user's side of a failure whose line was (or could not be) kept.
    void reportFailure(const CaptureCommitRequest& request, const std::exception& error, bool kept);
    void recordAttempt(const CaptureCommitRequest& request, bool success);

    // The sends of each target in the order they were committed, the one
    // under way first: two lines typed quickly into one note land in that
    // order, while a slow target holds up only its own lines. Any thread.
    struct Send {
        std::string text;
        std::function<void()> run;
    };
    struct SendLine {
        std::mutex mutex;
        // Told whenever a target's line runs empty.
        std::condition_variable emptied;
        std::map<std::string, std::deque<Send>> waiting;
    };
    // Runs the target's sends one after another on the background queue until none is left.
    static void runSends(SendLine& line, const std::string& command);

    MainLoop& mainLoop_;
    NotificationCenter& notificationCenter_;
    CaptureModeController& captureMode_;
    const CaptureRouterModeServices services_;
    // Shared with the background task working through it, which may outlive the controller.
    std::shared_ptr<SendLine> sendLine_ = std::make_shared<SendLine>();
    // Main thread. Lines committed whose send has not reported back.
    std::size_t sendsUnderWay_ = 0;
    // Main thread. Lines committed and not yet sent or failed, by capture
    // session (one commit each, in the order committed).
    std::map<std::uint64_t, CaptureCommitRequest> committing_;
    AliveToken alive_;
};

}  // namespace qm
