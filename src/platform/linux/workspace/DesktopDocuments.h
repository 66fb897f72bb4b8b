#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <QDBusConnection>

#include "platform/linux/workspace/FileManagerRevealer.h"

namespace qm {

// Opening and revealing on the Linux desktop: files, folders and links open
// with the desktop's default handler (DefaultHandlerOpener), and files are
// revealed in the file manager (FileManagerRevealer). The program's links to
// its privacy settings go to whoever shows them here (`setSettingsPanes`).
// A failure to open is logged and answered as a failure. Main thread only.
class DesktopDocuments {
public:
    // Shows the privacy setting a System Settings link names.
    using SettingsPanes = std::function<void(std::string_view url)>;

    explicit DesktopDocuments(QDBusConnection bus);

    // False when nothing could open it; a System Settings link opens when
    // someone shows the settings it names.
    bool openURL(std::string_view url);
    bool openFile(std::string_view path);
    // Asynchronous: the file manager answers later; see FileManagerRevealer.
    void reveal(const std::vector<std::string>& paths);

    // Opening `applicationPath` (an application of the system the program was
    // designed for, "/System/Applications/Calendar.app") opens `folder`, where
    // its items are kept here.
    void setApplicationFolder(std::string applicationPath, std::string folder);
    void setSettingsPanes(SettingsPanes panes) { settingsPanes_ = std::move(panes); }

private:
    std::map<std::string, std::string, std::less<>> applicationFolders_;
    SettingsPanes settingsPanes_;
    FileManagerRevealer revealer_;
};

}  // namespace qm
