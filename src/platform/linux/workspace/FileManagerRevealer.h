#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QDBusConnection>

namespace qm {

// Shows files selected in the desktop's file manager: asks
// org.freedesktop.FileManager1.ShowItems on the session bus with the files'
// URIs. Where no file manager answers (no bus, nobody owns or can start the
// name, an error or no reply in time) it opens each containing folder
// instead. The answer comes later, on the main thread; a failure of both ways
// is logged, never taken for success. Main thread only.
class FileManagerRevealer {
public:
    // Opens a folder with the desktop's handler; false when that failed.
    using OpenFolder = std::function<bool(const std::string& folderPath)>;

    static constexpr const char* kService = "org.freedesktop.FileManager1";
    static constexpr const char* kPath = "/org/freedesktop/FileManager1";
    static constexpr const char* kInterface = "org.freedesktop.FileManager1";

    // A file manager started by the call may take a while: the wait is long,
    // and it blocks nothing.
    FileManagerRevealer(QDBusConnection bus, OpenFolder openFolder,
                        std::chrono::milliseconds replyTimeout = std::chrono::seconds(10));

    // `paths` are absolute; they need not exist (the folder is opened all the same).
    void reveal(const std::vector<std::string>& paths);

    // The URI the file manager is given for an absolute path ("file:///a%20b").
    static std::string fileURI(const std::string& path);

private:
    QDBusConnection bus_;
    OpenFolder openFolder_;
    std::chrono::milliseconds replyTimeout_;
};

}  // namespace qm
