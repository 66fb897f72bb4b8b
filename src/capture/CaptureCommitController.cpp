#include "capture/CaptureCommitController.h"

#include <filesystem>
#include <stdexcept>
#include <string>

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
    // main loop would find this controller gone. A line is sent now, or kept
    // when its target had a permission left to ask for, with nobody to answer.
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
}

void CaptureCommitController::commit(CaptureCommitRequest request)
{
    committing_.emplace(request.session, request);
    mainLoop_.post(alive_.guard(
        [this, request = std::move(request)]() mutable { checkPermissions(std::move(request), 0); }));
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
    queueSend(request, alive_.guard([this, request](std::exception_ptr error) {
        --sendsUnderWay_;
        finishSend(request, error);
    }));
}

void CaptureCommitController::queueSend(const CaptureCommitRequest& request,
                                        std::function<void(std::exception_ptr)> report)
{
    const std::string command = request.target->commandName();
    auto send = [target = request.target, text = request.text, option = request.option,
                 report = std::make_shared<std::function<void(std::exception_ptr)>>(std::move(report)),
                 &loop = mainLoop_] {
        std::exception_ptr error;
        try {
            target->send(text, option);
        } catch (...) {
            error = std::current_exception();
        }
        if (*report) {
            loop.post([report, error] { (*report)(error); });
        }
    };
    // Appends to one file racing each other would land out of order: a line
    // waits for the one committed before it to the same target.
    bool first = false;
    {
        std::lock_guard lock(sendLine_->mutex);
        auto& waiting = sendLine_->waiting[command];
        waiting.push_back(std::move(send));
        first = waiting.size() == 1;
    }
    if (first) {
        services_.backgroundQueue.async([line = sendLine_, command] { runSends(*line, command); });
    }
}

void CaptureCommitController::runSends(SendLine& line, const std::string& command)
{
    std::function<void()> send;
    {
        std::lock_guard lock(line.mutex);
        send = std::move(line.waiting.at(command).front());
    }
    for (;;) {
        send();
        std::lock_guard lock(line.mutex);
        auto& waiting = line.waiting.at(command);
        waiting.pop_front();
        if (waiting.empty()) {
            line.waiting.erase(command);
            return;
        }
        send = std::move(waiting.front());
    }
}

void CaptureCommitController::finishSend(const CaptureCommitRequest& request, const std::exception_ptr& error)
{
    if (error) {
        fail(request, error);
        return;
    }
    Log::log(fmt::format("✅ CaptureRouterController: Successfully sent capture to '{}'",
                         request.target->commandName()));
    recordAttempt(request, true);
}

void CaptureCommitController::fail(const CaptureCommitRequest& request, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::filesystem::filesystem_error& failure) {
        // The library's own wording ("filesystem error: ...") is not for the
        // user: the path and the cause, told in ours.
        fail(request, std::runtime_error(FileError::sentence(failure)));
    } catch (const std::exception& failure) {
        fail(request, failure);
    } catch (...) {
        fail(request, std::runtime_error(kUnknownFailure));
    }
}

void CaptureCommitController::fail(const CaptureCommitRequest& request, const std::exception& error)
{
    committing_.erase(request.session);
    if (captureMode_.isCaptureModeActive()) {
        // A permission check failed before capture mode ended. A send fails
        // after it ended: what is open now is a newer capture, and stays.
        captureMode_.exitSession(request.session);
    }
    const std::string& command = request.target->commandName();
    const std::string detail = error.what();
    Log::log(fmt::format("❌ CaptureRouterController: Failed to send capture to '{}': {}", command, detail));
    recordAttempt(request, false);
    const bool saved = services_.recoveryLog.saveFallback(request.text, command, error);
    CaptureFailureNotice::failedSend(command, detail, saved, text::trimmed(request.text).empty())
        .post(notificationCenter_);
}

bool CaptureCommitController::keepOpenCapture(const std::exception& reason) const
{
    if (!captureMode_.isCaptureModeActive()) {
        return false;
    }
    const auto& target = captureMode_.currentTarget();
    return services_.recoveryLog.saveFallback(captureMode_.messageInput(),
                                              target ? target->commandName() : "", reason);
}

void CaptureCommitController::recordAttempt(const CaptureCommitRequest& request, bool success)
{
    CaptureHistoryStore* history = &services_.history;
    services_.backgroundQueue.async([history, command = request.target->commandName(), text = request.text,
                                     success] { history->record(command, text, success); });
}

}  // namespace qm
