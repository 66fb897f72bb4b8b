#pragma once

#include "platform/workspace/Workspace.h"

namespace qm {

class DesktopDocuments;

// A workspace whose running applications come from another one (the stand-in
// desktop's) and whose files, folders and links open on the Linux desktop
// (`documents`). The System Settings links name panes only `applications`
// knows, and go there.
class DesktopWorkspace final : public Workspace {
public:
    // Both must outlive this workspace.
    DesktopWorkspace(Workspace& applications, DesktopDocuments& documents);

    NotificationCenter& notificationCenter() override;
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<std::int32_t> frontmostProcessIdentifier() const override;
    std::uint64_t frontmostWindowIdentifier() const override
    {
        return applications_.frontmostWindowIdentifier();
    }
    bool announcesWindowTitles() const override { return applications_.announcesWindowTitles(); }
    std::string frontmostWindowTitle() const override { return applications_.frontmostWindowTitle(); }
    RunningApplication currentApplication() const override;
    bool activate(std::int32_t processIdentifier) override;

    bool openURL(std::string_view url) override;
    bool openFile(std::string_view path) override;
    void activateFileViewerSelecting(const std::vector<std::string>& paths) override;

private:
    Workspace& applications_;
    DesktopDocuments& documents_;
};

}  // namespace qm
