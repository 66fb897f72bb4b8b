/*
 * Forwards every question about running and frontmost applications, and activation, to the
 * applications workspace. Files, reveals and ordinary links go to the desktop documents.
 */
#include "platform/linux/workspace/DesktopWorkspace.h"

#include "platform/linux/workspace/DesktopDocuments.h"
#include "platform/workspace/SystemSettingsLink.h"

namespace qm {

DesktopWorkspace::DesktopWorkspace(Workspace& applications, DesktopDocuments& documents)
    : applications_(applications), documents_(documents)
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
    // System Settings links are checked here first, so they reach the applications workspace,
    // which knows the panes, and never DesktopDocuments' own settings-pane path.
    if (SystemSettingsLink::parse(url)) {
        return applications_.openURL(url);
    }
    return documents_.openURL(url);
}

bool DesktopWorkspace::openFile(std::string_view path)
{
    return documents_.openFile(path);
}

void DesktopWorkspace::activateFileViewerSelecting(const std::vector<std::string>& paths)
{
    // Returns at once; the file manager's answer, and any fallback to opening folders, come later
    // on the main thread.
    documents_.reveal(paths);
}

}  // namespace qm
