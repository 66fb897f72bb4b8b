/*
 * Shows HUD messages that are requested in two ways. In-process requests carry a user info with a
 * message and an optional system image. Requests from other processes arrive on the distributed
 * center with the message as the notification's object. Both observers are registered in the
 * constructor and removed in the destructor. Each request is run on the main thread before the
 * show callback is called.
 */
#include "shell/HUDRequestHandler.h"

#include <stdexcept>

#include <fmt/format.h>

#include "base/Log.h"
#include "platform/runtime/MainLoop.h"
#include "shell/ShellNotifications.h"

namespace qm {

namespace {

// Replaces every control character below 0x20, and DEL, with a space, so a message from another
// process stays on one log line. For example, "a\nb" is logged as "a b".
std::string loggable(std::string text)
{
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

HUDRequestHandler::HUDRequestHandler(Services services, std::function<bool()> isQuietWindowActive,
                                     ShowHUD show)
    : services_(services), isQuietWindowActive_(std::move(isQuietWindowActive)), show_(std::move(show))
{
    // show_ is later called without a check, so an empty callback fails construction here instead.
    if (!show_) {
        throw std::invalid_argument("HUDRequestHandler: no HUD to show messages on");
    }
    observer_ = services_.notificationCenter.addObserver(
        ShellNotifications::showHUDMessage, nullptr, [this](const Notification& notification) {
            onMainThread([this, userInfo = notification.userInfo] { showRequested(userInfo); });
        });
    distributedObserver_ = services_.distributedNotificationCenter.addObserver(
        ShellNotifications::distributedHUDShow, std::nullopt,
        [this](const DistributedNotificationCenter::Notification& notification) {
            // A distributed notification without an object carries no message and is dropped.
            if (notification.object) {
                onMainThread([this, message = *notification.object] { showFromAnotherProcess(message); });
            }
        });
}

HUDRequestHandler::~HUDRequestHandler()
{
    services_.distributedNotificationCenter.removeObserver(distributedObserver_);
    services_.notificationCenter.removeObserver(observer_);
}

void HUDRequestHandler::onMainThread(std::function<void()> work)
{
    if (services_.mainLoop.isMainThread()) {
        work();
    } else {
        services_.mainLoop.post(alive_.guard(std::move(work)));
    }
}

void HUDRequestHandler::showRequested(const UserInfo& userInfo)
{
    // Requests are dropped while the quiet window is active. A missing predicate counts as never
    // quiet. A request without a string "message" is dropped as well.
    if (isQuietWindowActive_ && isQuietWindowActive_()) {
        return;
    }
    const auto message = userInfo.get<std::string>("message");
    if (!message) {
        return;
    }
    show_(*message, userInfo.get<std::string>("systemImage"));
}

void HUDRequestHandler::showFromAnotherProcess(const std::string& message)
{
    Log::log(fmt::format("💬 HUDRequestHandler: message from another process: {}", loggable(message)));
    // Another process can send only text, so no system image is passed.
    show_(message, std::nullopt);
}

}  // namespace qm
