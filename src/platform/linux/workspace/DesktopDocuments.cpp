/*
 * Routes opening requests on the Linux desktop. Settings links go to the settings-pane callback,
 * other links and files go to the default handler, and reveals go to the FileManagerRevealer. Each
 * failure of the default handler is logged under a description the caller chooses, then returned
 * as false.
 */
#include "platform/linux/workspace/DesktopDocuments.h"

#include "base/Log.h"
#include "platform/linux/workspace/DefaultHandlerOpener.h"
#include "platform/workspace/SystemSettingsLink.h"

namespace qm {

namespace {

bool openWithDefaultHandler(const std::string& uri, std::string_view what)
{
    const auto result = DefaultHandlerOpener::open(uri);
    if (!result.opened) {
        Log::log("❌ DesktopDocuments: could not open " + std::string(what) + ": " + result.error);
    }
    return result.opened;
}

}  // namespace

DesktopDocuments::DesktopDocuments(QDBusConnection bus)
    : revealer_(std::move(bus), [](const std::string& folder) {
          // This is the revealer's fallback: a folder becomes a file URI and opens with the
          // default handler, and is logged under its path.
          return openWithDefaultHandler(FileManagerRevealer::fileURI(folder), "the folder " + folder);
      })
{
}

bool DesktopDocuments::openURL(std::string_view url)
{
    if (SystemSettingsLink::parse(url)) {
        // No desktop has a handler of these links: they name our own settings.
        if (!settingsPanes_) {
            Log::log("❌ DesktopDocuments: no privacy settings to show " + std::string(url));
            return false;
        }
        settingsPanes_(url);
        return true;
    }
    // The link itself may carry what a person would not want in a log: name
    // only its scheme.
    const auto colon = url.find(':');
    const std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
    return openWithDefaultHandler(std::string(url), "a \"" + scheme + ":\" link");
}

void DesktopDocuments::setApplicationFolder(std::string applicationPath, std::string folder)
{
    applicationFolders_[std::move(applicationPath)] = std::move(folder);
}

bool DesktopDocuments::openFile(std::string_view path)
{
    const auto folder = applicationFolders_.find(path);
    // A path registered through setApplicationFolder opens its folder instead, and any other path
    // opens as it is. The map's transparent comparator lets the string_view be looked up without
    // building a key.
    const std::string file = folder != applicationFolders_.end() ? folder->second : std::string(path);
    return openWithDefaultHandler(FileManagerRevealer::fileURI(file), file);
}

void DesktopDocuments::reveal(const std::vector<std::string>& paths)
{
    revealer_.reveal(paths);
}

}  // namespace qm
