#pragma once

#include <functional>
#include <map>
#include <string>

#include <QDBusConnection>

#include "platform/linux/workspace/FileManagerRevealer.h"
#include "platform/workspace/Workspace.h"

namespace qm {

// The workspace of the Linux desktop: files, folders and links open with the
// desktop's default handler (DefaultHandlerOpener), and files are revealed
// in the file manager (FileManagerRevealer). The running applications, the
// frontmost one and its activation come from `applications`, as do the
// System Settings links, which name panes only `applications` knows.
// A failure to open is logged and answered as a failure.
class DesktopWorkspace final : public Workspace {
public:
    // `applications` must outlive this workspace.
    DesktopWorkspace(Workspace& applications, QDBusConnection bus);

    NotificationCenter& notificationCenter() override;
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<std::int32_t> frontmostProcessIdentifier() const override;
    RunningApplication currentApplication() const override;
    bool activate(std::int32_t processIdentifier) override;

    bool openURL(std::string_view url) override;
    bool openFile(std::string_view path) override;
    // Asynchronous: the file manager answers later; see FileManagerRevealer.
    void activateFileViewerSelecting(const std::vector<std::string>& paths) override;

    // Opening `applicationPath` (an application of the system the program was
    // designed for, "/System/Applications/Calendar.app") opens `folder`, where
    // its items are kept here.
    void setApplicationFolder(std::string applicationPath, std::string folder);

private:
    Workspace& applications_;
    std::map<std::string, std::string, std::less<>> applicationFolders_;
    FileManagerRevealer revealer_;
};

}  // namespace qm
