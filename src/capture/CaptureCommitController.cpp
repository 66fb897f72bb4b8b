#include "capture/CaptureCommitController.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/FileError.h"
#include "base/Log.h"
#include "base/Text.h"
#include "capture/CaptureFailureNotice.h"
#include "capture/CaptureModeController.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runtime/ConcurrentQueue.h"
#include "platform/runtime/MainLoop.h"
#include "records/CaptureHistoryStore.h"
#include "records/FallbackCaptureLogger.h"

namespace qm {

namespace {

constexpr const char* kCalendarPermissionDenied =
    "Calendar access was denied. Grant access in Quillmarker’s Settings → Privacy & Permissions → Calendar.";
// What the user reads when a target failed with something that is not an error of ours.
constexpr const char* kUnknownFailure = "The capture did not complete.";

// A failure in the words the user reads: the library's own wording of a file
// error ("filesystem error: ...") is not for them, the path and the cause are.
std::runtime_error described(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::filesystem::filesystem_error& failure) {
        return std::runtime_error(FileError::sentence(failure));
    } catch (const std::exception& failure) {
        return std::runtime_error(failure.what());
    } catch (...) {
        return std::runtime_error(kUnknownFailure);
    }
}

// Says that a line was not sent and keeps it; true when it was kept. Any thread.
bool keepFailedLine(FallbackCaptureLogger& recoveryLog, const std::string& text, const std::string& command,
                    const std::exception& error)
{
    Log::log(
        fmt::format("❌ CaptureRouterController: Failed to send capture to '{}': {}", command, error.what()));
    return recoveryLog.saveFallback(text, command, error);
}

}  // namespace

CaptureCommitController::CaptureCommitController(MainLoop& mainLoop, NotificationCenter& notificationCenter,
                                                 CaptureModeController& captureMode,
                                                 const CaptureRouterModeServices& services)
    : mainLoop_(mainLoop), notificationCenter_(notificationCenter), captureMode_(captureMode),
      services_(services)
{
    if (!services_.requestCalendarAccess) {
        throw std::invalid_argument("CaptureCommitController: no calendar access check");
    }
}

CaptureCommitController::~CaptureCommitController()
{
    // The program is ending: the commits still waiting for their turn on the
    // main loop would find this controller gone.
    sendOrKeepCommitting();
}

void CaptureCommitController::sendOrKeepCommitting()
{
    // A line is sent now, or kept when its target had a permission left to
    // ask for, with nobody to answer.
    for (const auto& [session, request] : committing_) {
        if (request.target->requiredPermissions().empty()) {
            queueSend(request, {});
            continue;
        }
        const std::string& command = request.target->commandName();
        if (services_.recoveryLog.saveFallback(
                request.text, command, std::runtime_error("Quillmarker quit before the line was sent"))) {
            Log::log(fmt::format("💾 CaptureRouterController: Quillmarker quit before the capture to '{}' "
                                 "was sent; its line is kept in the recovery log",
                                 command));
        }
    }
    committing_.clear();
}

void CaptureCommitController::commitCapture()
{
    if (auto request = captureMode_.takeCommitRequest()) {
        commit(std::move(*request));
    }
}

void CaptureCommitController::endLeftCapture()
{
    Log::log("↪️ CaptureRouterController: The keyboard went to another window — capture ended");
    // Leaving is not Escape: the person did not say to drop the line, and
    // did not say to send it either.
    if (keepOpenCapture(
            std::runtime_error("The keyboard went to another window before the capture was sent."))) {
        Log::log("💾 CaptureRouterController: The line of the capture left is kept in the recovery log");
    }
    captureMode_.cancel();
}

void CaptureCommitController::commit(CaptureCommitRequest request)
{
    committing_.emplace(request.session, request);
    mainLoop_.post(alive_.guard([this, request = std::move(request)]() mutable {
        // Not when it was settled already, as the program began to end.
        if (committing_.contains(request.session)) {
            checkPermissions(std::move(request), 0);
        }
    }));
}

void CaptureCommitController::checkPermissions(CaptureCommitRequest request, std::size_t next)
{
    const auto& permissions = request.target->requiredPermissions();
    if (next == permissions.size()) {
        send(std::move(request));
        return;
    }
    switch (permissions[next]) {
    case CapturePermission::notifications:
        checkNotificationAuthorization(std::move(request), next);
        return;
    case CapturePermission::calendar:
        checkCalendarAccess(std::move(request), next);
        return;
    }
}

void CaptureCommitController::checkNotificationAuthorization(CaptureCommitRequest request, std::size_t next)
{
    if (!services_.ensureNotificationAuthorization) {
        checkPermissions(std::move(request), next + 1);
        return;
    }
    services_.ensureNotificationAuthorization(
        [this, watch = alive_.watch(), request, next](std::exception_ptr error) mutable {
            mainLoop_.post([this, watch, request = std::move(request), next, error]() mutable {
                if (!watch) {
                    return;
                }
                if (error) {
                    fail(request, error);
                } else {
                    checkPermissions(std::move(request), next + 1);
                }
            });
        });
}

void CaptureCommitController::checkCalendarAccess(CaptureCommitRequest request, std::size_t next)
{
    auto answer = [this, watch = alive_.watch(), request, next](bool granted) mutable {
        mainLoop_.post([this, watch, request = std::move(request), next, granted]() mutable {
            if (!watch) {
                return;
            }
            if (granted) {
                checkPermissions(std::move(request), next + 1);
            } else {
                fail(request, std::runtime_error(kCalendarPermissionDenied));
            }
        });
    };
    services_.requestCalendarAccess(std::move(answer));
}

void CaptureCommitController::send(CaptureCommitRequest request)
{
    // The overlay fades out and the host comes back while the target works. A
    // cancel during the permission check does not stop the send: this ends
    // capture mode once more, unless the user has opened another capture since.
    committing_.erase(request.session);
    captureMode_.exitSession(request.session);
    ++sendsUnderWay_;
    queueSend(request, alive_.guard([this, request](const SendOutcome& outcome) {
        --sendsUnderWay_;
        finishSend(request, outcome);
    }));
}

void CaptureCommitController::queueSend(const CaptureCommitRequest& request,
                                        std::function<void(SendOutcome)> report)
{
    const std::string command = request.target->commandName();
    auto run = [target = request.target, text = request.text, option = request.option, command,
                report = std::make_shared<std::function<void(SendOutcome)>>(std::move(report)),
                &loop = mainLoop_, &recoveryLog = services_.recoveryLog] {
        SendOutcome outcome;
        try {
            target->send(text, option);
        } catch (...) {
            outcome.error = std::current_exception();
            // Kept here rather than on the main loop: a send that fails as the
            // program ends reports to a loop that no longer runs.
            outcome.kept = keepFailedLine(recoveryLog, text, command, described(outcome.error));
        }
        if (*report) {
            loop.post([report, outcome] { (*report)(outcome); });
        }
    };
    // Appends to one file racing each other would land out of order: a line
    // waits for the one committed before it to the same target.
    bool first = false;
    {
        std::lock_guard lock(sendLine_->mutex);
        auto& waiting = sendLine_->waiting[command];
        waiting.push_back(Send{request.text, std::move(run)});
        first = waiting.size() == 1;
    }
    if (first) {
        services_.backgroundQueue.async([line = sendLine_, command] { runSends(*line, command); });
    }
}

void CaptureCommitController::runSends(SendLine& line, const std::string& command)
{
    std::function<void()> run;
    {
        std::lock_guard lock(line.mutex);
        run = std::move(line.waiting.at(command).front().run);
    }
    for (;;) {
        run();
        std::lock_guard lock(line.mutex);
        auto& waiting = line.waiting.at(command);
        waiting.pop_front();
        if (waiting.empty()) {
            line.waiting.erase(command);
            line.emptied.notify_all();
            return;
        }
        run = std::move(waiting.front().run);
    }
}

void CaptureCommitController::finishSend(const CaptureCommitRequest& request, const SendOutcome& outcome)
{
    if (outcome.error) {
        reportFailure(request, described(outcome.error), outcome.kept);
        return;
    }
    Log::log(fmt::format("✅ CaptureRouterController: Successfully sent capture to '{}'",
                         request.target->commandName()));
    recordAttempt(request, true);
}

void CaptureCommitController::fail(const CaptureCommitRequest& request, const std::exception_ptr& error)
{
    fail(request, described(error));
}

void CaptureCommitController::fail(const CaptureCommitRequest& request, const std::exception& error)
{
    reportFailure(request, error,
                  keepFailedLine(services_.recoveryLog, request.text, request.target->commandName(), error));
}

void CaptureCommitController::reportFailure(const CaptureCommitRequest& request, const std::exception& error,
                                            bool kept)
{
    committing_.erase(request.session);
    if (captureMode_.isCaptureModeActive()) {
        // A permission check failed before capture mode ended. A send fails
        // after it ended: what is open now is a newer capture, and stays.
        captureMode_.exitSession(request.session);
    }
    recordAttempt(request, false);
    CaptureFailureNotice::failedSend(request.target->commandName(), error.what(), kept,
                                     text::trimmed(request.text).empty())
        .post(notificationCenter_);
}

std::size_t CaptureCommitController::settleSends(std::chrono::milliseconds limit,
                                                 const std::exception& reason)
{
    sendOrKeepCommitting();
    std::vector<std::pair<std::string, std::string>> unsettled;
    {
        std::unique_lock lock(sendLine_->mutex);
        sendLine_->emptied.wait_for(lock, limit, [this] { return sendLine_->waiting.empty(); });
        for (const auto& [command, sends] : sendLine_->waiting) {
            for (const Send& send : sends) {
                unsettled.emplace_back(command, send.text);
            }
        }
    }
    std::size_t kept = 0;
    for (const auto& [command, text] : unsettled) {
        kept += services_.recoveryLog.saveFallback(text, command, reason) ? 1 : 0;
    }
    return kept;
}

bool CaptureCommitController::keepOpenCapture(const std::exception& reason) const
{
    // A capture whose line a Return has taken (waiting on a permission) has
    // no target left: the line is its commit's, which sends or keeps it.
    const auto& target = captureMode_.currentTarget();
    if (!captureMode_.isCaptureModeActive() || !target) {
        return false;
    }
    return services_.recoveryLog.saveFallback(captureMode_.messageInput(), target->commandName(), reason);
}

void CaptureCommitController::recordAttempt(const CaptureCommitRequest& request, bool success)
{
    CaptureHistoryStore* history = &services_.history;
    services_.backgroundQueue.async([history, command = request.target->commandName(), text = request.text,
                                     success] { history->record(command, text, success); });
}

}  // namespace qm
