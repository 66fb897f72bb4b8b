/*
 * Checks a release manifest for a newer build and tells the user about it. checkForUpdates sends
 * the manifest request from a background queue and hands the answer to manifestArrived on the main
 * loop. That validates the manifest and records when the check happened. For a newer release it
 * keeps the version and notes, posts an in-process notification and a user notification, then
 * shows an alert for a manual check or a HUD message for an automatic one. isChecking_ keeps one
 * check at a time, and the tokens let the destructor cancel pending work.
 */
#include "shell/AppUpdateChecker.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include <fmt/format.h>

#include "base/Paths.h"
#include "base/Text.h"
#include "platform/network/HttpClient.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/runtime/BackgroundTask.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/UserDefaults.h"
#include "platform/workspace/Alert.h"
#include "shell/ShellNotifications.h"

namespace qm {

namespace {

// An address the manifest could be asked for: http or https, a host, and
// nothing blank or unprintable. Not the full parser, which is the HTTP
// library's and would stay loaded in this process after the check; an
// address that passes here and still cannot be used fails as the request.
bool isRequestableAddress(std::string_view address)
{
    const std::string lowered = text::lowercased(address);
    std::string_view rest = lowered;
    if (rest.starts_with("https://")) {
        rest.remove_prefix(8);
    } else if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
    } else {
        return false;
    }
    const bool printable = std::all_of(
        rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7f; });
    return printable && !rest.empty() && rest.front() != '/';
}

}  // namespace

// What the manifest request brought back: a response, or the transport's
// error; neither when the manifest's address was refused and nothing was sent.
struct AppUpdateChecker::ManifestAnswer {
    // Both empty marks a refused address, which manifestArrived drops without reporting.
    std::optional<HttpResponse> response;
    std::optional<PlatformError> error;
};

AppUpdateChecker::AppUpdateChecker(Services services) : services_(std::move(services))
{
    // Missing hooks get defaults so later code can call them unconditionally; the temporary
    // directory comes back empty on error instead of throwing.
    if (!services_.downloadsFolder) {
        services_.downloadsFolder = paths::downloads;
    }
    if (!services_.temporaryDirectory) {
        services_.temporaryDirectory = [] {
            std::error_code ignored;
            return std::filesystem::temp_directory_path(ignored);
        };
    }
}

AppUpdateChecker::~AppUpdateChecker()
{
    // Cancelling both tokens stops this object's background work still in flight.
    checkToken_.cancel();
    downloadToken_.cancel();
}

void AppUpdateChecker::checkForUpdatesIfNeeded()
{
    const double last = services_.defaults.doubleForKey(std::string(lastCheckKey));
    const double now = services_.clock.now();
    // A time ahead of now means the clock was turned back; waiting for it
    // could put the check off for any length of time.
    if (last > 0 && last <= now && now - last < kCheckInterval) {
        // Skipped only for a stored time above 0 that is neither in the future nor older than
        // kCheckInterval. For example, last 1000 and now 900 runs the check at once.
        return;
    }
    checkForUpdates(false, true);
}

void AppUpdateChecker::checkForUpdatesManually()
{
    checkForUpdates(true, true);
}

void AppUpdateChecker::restartToUpdate()
{
    installPendingUpdate();
}

void AppUpdateChecker::checkForUpdates(bool showWhenCurrent, bool recordAttempt)
{
    // A request while a check is in flight is dropped, so a manual request then shows nothing of
    // its own; the running check's flags decide.
    if (isChecking_) {
        return;
    }
    isChecking_ = true;
    HttpRequest request;
    request.url = services_.manifestURL;
    request.idleTimeout = kManifestTimeout;
    request.headers = {{"Accept", "application/json"}, {"User-Agent", "Quillmarker/" + currentVersion()}};
    // A fresh token for each check, so an earlier cancellation does not carry over.
    checkToken_ = CancellationToken();
    BackgroundTask::run(
        services_.queue, services_.mainLoop,
        [&http = services_.http, request](const CancellationToken& token) {
            ManifestAnswer answer;
            if (!isRequestableAddress(request.url)) {
                return answer;
            }
            try {
                answer.response = http.perform(request, token);
            } catch (const PlatformError& error) {
                answer.error = error;
            } catch (const std::exception& error) {
                // Other exceptions become a generic error with code -1 and the exception's text.
                answer.error = PlatformError("NSURLErrorDomain", -1, error.what());
            }
            return answer;
        },
        alive_.guard([this, showWhenCurrent, recordAttempt](const ManifestAnswer& answer) {
            manifestArrived(showWhenCurrent, recordAttempt, answer);
        }),
        checkToken_);
}

void AppUpdateChecker::manifestArrived(bool showWhenCurrent, bool recordAttempt, const ManifestAnswer& answer)
{
    // Cleared first so every return below allows the next check.
    isChecking_ = false;
    if (!answer.response && !answer.error) {
        return;  // the address did not parse: nothing was asked
    }
    if (answer.error) {
        // Failures are silent for automatic checks and shown only for manual ones.
        if (showWhenCurrent) {
            showInfoAlert("Update Check Failed",
                          "Could not reach the update service.\n\n" + answer.error->localizedDescription());
        }
        return;
    }
    const int status = answer.response ? answer.response->status : -1;
    if (status != 200) {
        if (showWhenCurrent) {
            showInfoAlert("Update Check Failed",
                          fmt::format("The update service returned HTTP {}. Try again later.", status));
        }
        return;
    }
    UpdateManifest manifest;
    try {
        manifest = decodeManifest(answer.response->body, services_.manifestURL);
    } catch (const std::exception&) {
        if (showWhenCurrent) {
            showInfoAlert("Update Check Failed",
                          "The release manifest was invalid. No update was downloaded.");
        }
        return;
    }
    // The time is saved only after a manifest decoded, so a failed fetch does not push the next
    // automatic check back by a whole interval.
    if (recordAttempt) {
        services_.defaults.set(std::string(lastCheckKey), services_.clock.now());
    }
    latestManifest_ = manifest;
    if (!describesUpdate(manifest, currentVersion(), currentBuild())) {
        if (showWhenCurrent) {
            // Only a manual check clears an update found earlier; an automatic one leaves it
            // pending.
            pendingUpdateVersion_.reset();
            pendingUpdateNotes_.reset();
            showInfoAlert("You're Up to Date",
                          fmt::format("Quillmarker {} is the latest release.", currentVersion()));
        }
        return;
    }
    const std::string notes = preparedNotes(manifest.releaseNotes);
    pendingUpdateVersion_ = manifest.version;
    pendingUpdateNotes_ = notes;
    // The same version and notes go to listeners in the process and, through
    // postUpdateNotification, to the user notification center.
    services_.notificationCenter.post(std::string(updateAvailableNotification), nullptr,
                                      UserInfo{{"version", manifest.version}, {"notes", notes}});
    postUpdateNotification(manifest.version, notes);
    if (showWhenCurrent) {
        showUpdateAvailableAlert(manifest.version, notes);
    } else {
        showHUD(fmt::format("Update {} available — open the menu to install", manifest.version),
                "arrow.down.circle.fill");
    }
}

void AppUpdateChecker::postUpdateNotification(const std::string& version, const std::string& notes)
{
    NotificationRequest request;
    request.identifier = std::string(updateNotificationId);
    request.content.title = fmt::format("Quillmarker {} Available", version);
    request.content.body = "Install the checksum-verified update from the Quillmarker menu.";
    request.content.sound = std::string(NotificationContent::defaultSound);
    request.content.categoryIdentifier = std::string(updateCategoryId);
    request.content.userInfo = UserInfo{{"version", version}, {"notes", notes}};
    services_.userNotificationCenter.add(std::move(request));
}

void AppUpdateChecker::showUpdateAvailableAlert(const std::string& version, const std::string& notes)
{
    Alert alert;
    alert.alertStyle = Alert::Style::informational;
    alert.messageText = "Update Available";
    alert.informativeText = fmt::format("Quillmarker {} is available.\n\n{}", version, notes);
    alert.addButton("Install Update");
    alert.addButton("Later");
    // runModal blocks until a button is pressed; the first button starts the install, and "Later"
    // does nothing.
    if (alert.runModal(services_.alerts) == Alert::alertFirstButtonReturn) {
        installPendingUpdate();
    }
}

void AppUpdateChecker::showInfoAlert(const std::string& title, const std::string& message)
{
    Alert alert;
    alert.alertStyle = Alert::Style::informational;
    alert.messageText = title;
    alert.informativeText = message;
    alert.addButton("OK");
    alert.runModal(services_.alerts);
}

void AppUpdateChecker::showHUD(const std::string& message, const std::string& systemImage)
{
    // Asks whoever listens for showHUDMessage to show the message with the named symbol.
    services_.notificationCenter.post(ShellNotifications::showHUDMessage, nullptr,
                                      UserInfo{{"message", message}, {"systemImage", systemImage}});
}

}  // namespace qm
