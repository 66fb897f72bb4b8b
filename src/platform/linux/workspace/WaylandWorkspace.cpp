/*
 * Follows the frontmost application of a Wayland session from the focus events that the
 * accessibility bus delivers to applicationFocused. Those events are recorded in a
 * FrontmostApplicationRecord built on the main loop and the workspace's own notification center.
 * Queries read that record. activate only reports whether the process is already in front, and
 * links and files go to DesktopDocuments.
 */
#include "platform/linux/workspace/WaylandWorkspace.h"

#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/workspace/DesktopDocuments.h"

namespace qm {

WaylandWorkspace::WaylandWorkspace(MainLoop& mainLoop, DesktopDocuments& documents,
                                   RunningApplication current, AtSpiAccessibility* focusBus)
    : documents_(documents), current_(std::move(current)), focusBus_(focusBus), frontmost_(mainLoop, center_)
{
    if (focusBus_ != nullptr) {
        focusBus_->setFocusedApplicationListener(
            [this](std::int32_t pid, const std::string& name) { applicationFocused(pid, name); });
    }
}

WaylandWorkspace::~WaylandWorkspace()
{
    if (focusBus_ != nullptr) {
        // The empty listener keeps the bus from calling into the destroyed workspace.
        focusBus_->setFocusedApplicationListener({});
    }
}

void WaylandWorkspace::applicationFocused(std::int32_t pid, const std::string& name)
{
    // A pid of zero or below clears the record and leaves announcedPid_ as it was.
    if (pid <= 0) {
        frontmost_.set(std::nullopt);
        return;
    }
    // For example, focus to pid 42 and then to another window of 42 sets the record with announce
    // false, and 43 then sets it with true. Focus leaving to none and returning to 42 is not
    // announced again.
    const bool announce = pid != announcedPid_;
    announcedPid_ = pid;
    if (pid == current_.processIdentifier) {
        frontmost_.set(current_, announce);
    } else if (name.empty()) {
        // An empty bus name leaves the identifier and the name unset rather than setting them to
        // empty strings.
        frontmost_.set(RunningApplication{pid, std::nullopt, std::nullopt}, announce);
    } else {
        frontmost_.set(RunningApplication{pid, name, name}, announce);
    }
}

std::vector<RunningApplication> WaylandWorkspace::runningApplications() const
{
    // Only this program and the frontmost application are known. The frontmost one is added unless
    // it is this program.
    std::vector<RunningApplication> applications{current_};
    if (auto frontmost = frontmostApplication();
        frontmost && frontmost->processIdentifier != current_.processIdentifier) {
        applications.push_back(std::move(*frontmost));
    }
    return applications;
}

std::optional<RunningApplication> WaylandWorkspace::frontmostApplication() const
{
    return frontmost_.application();
}

std::optional<std::int32_t> WaylandWorkspace::frontmostProcessIdentifier() const
{
    return frontmost_.processIdentifier();
}

bool WaylandWorkspace::activate(std::int32_t processIdentifier)
{
    return frontmostProcessIdentifier() == processIdentifier;
}

bool WaylandWorkspace::openURL(std::string_view url)
{
    return documents_.openURL(url);
}

bool WaylandWorkspace::openFile(std::string_view path)
{
    return documents_.openFile(path);
}

void WaylandWorkspace::activateFileViewerSelecting(const std::vector<std::string>& paths)
{
    documents_.reveal(paths);
}

}  // namespace qm
