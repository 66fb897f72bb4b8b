#include "platform/linux/workspace/DesktopWorkspace.h"

#include "base/Log.h"
#include "platform/linux/workspace/DefaultHandlerOpener.h"
#include "platform/workspace/SystemSettingsLink.h"

namespace qm {

namespace {

bool openWithDefaultHandler(const std::string& uri, std::string_view what)
{
    const auto result = DefaultHandlerOpener::open(uri);
    if (!result.opened) {
        Log::log("❌ DesktopWorkspace: could not open " + std::string(what) + ": " + result.error);
    }
    return result.opened;
}

}  // namespace

DesktopWorkspace::DesktopWorkspace(Workspace& applications, QDBusConnection bus)
    : applications_(applications), revealer_(std::move(bus), [](const std::string& folder) {
          return openWithDefaultHandler(FileManagerRevealer::fileURI(folder), "the folder " + folder);
      })
{
}

NotificationCenter& DesktopWorkspace::notificationCenter()
{
    return applications_.notificationCenter();
}

std::vector<RunningApplication> DesktopWorkspace::runningApplications() const
{
    return applications_.runningApplications();
}

std::optional<RunningApplication> DesktopWorkspace::frontmostApplication() const
{
    return applications_.frontmostApplication();
}

std::optional<std::int32_t> DesktopWorkspace::frontmostProcessIdentifier() const
{
    return applications_.frontmostProcessIdentifier();
}

RunningApplication DesktopWorkspace::currentApplication() const
{
    return applications_.currentApplication();
}

bool DesktopWorkspace::activate(std::int32_t processIdentifier)
{
    return applications_.activate(processIdentifier);
}

bool DesktopWorkspace::openURL(std::string_view url)
{
    if (SystemSettingsLink::parse(url)) {
        return applications_.openURL(url);
    }
    // The link itself may carry what a person would not want in a log: name
    // only its scheme.
    const auto colon = url.find(':');
    const std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
    return openWithDefaultHandler(std::string(url), "a \"" + scheme + ":\" link");
}

void DesktopWorkspace::setApplicationFolder(std::string applicationPath, std::string folder)
{
    applicationFolders_[std::move(applicationPath)] = std::move(folder);
}

bool DesktopWorkspace::openFile(std::string_view path)
{
    const auto folder = applicationFolders_.find(path);
    const std::string file = folder != applicationFolders_.end() ? folder->second : std::string(path);
    return openWithDefaultHandler(FileManagerRevealer::fileURI(file), file);
}

void DesktopWorkspace::activateFileViewerSelecting(const std::vector<std::string>& paths)
{
    revealer_.reveal(paths);
}

}  // namespace qm
