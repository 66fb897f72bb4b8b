/*
 * Reveals files by an asynchronous ShowItems call over D-Bus. When there is no connected bus, or
 * the call ends in an error, it opens each containing folder through the OpenFolder callback
 * instead. The reply is handled by a self-deleting watcher whose lambda holds its own copies of
 * the callback and the paths, so the reply needs nothing of the revealer once the call is sent.
 */
#include "platform/linux/workspace/FileManagerRevealer.h"

#include <algorithm>
#include <filesystem>

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QUrl>

#include "base/Log.h"

namespace qm {

namespace {

// Each containing folder once, in the order of the paths.
void openFolders(const FileManagerRevealer::OpenFolder& openFolder, const std::vector<std::string>& paths)
{
    // A vector searched linearly keeps first-seen order: for "/a/x", "/b/y" and "/a/z" the folders
    // are "/a", then "/b".
    std::vector<std::string> folders;
    for (const auto& path : paths) {
        std::string folder = std::filesystem::path(path).parent_path().string();
        // A bare name such as "x" has an empty parent and falls back to the root.
        if (folder.empty()) {
            folder = "/";
        }
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    for (const auto& folder : folders) {
        // An empty callback counts as a failure, as does one that returns false; each failing
        // folder gets its own log line.
        if (!openFolder || !openFolder(folder)) {
            Log::log("❌ FileManagerRevealer: could not show " + folder +
                     ": no file manager or folder handler");
        }
    }
}

// A file manager that answers with an error is there, and says why (a file
// that does not exist yet, say): the log tells that apart from nobody answering.
std::string whyNotShown(const QDBusError& error)
{
    // These error types mean nothing answered, and are logged by name only. Any other error
    // carries the file manager's message, or its name when the message is empty.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::NoNetwork:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return "no file manager answered (" + error.name().toStdString() + ")";
    default:
        return "the file manager could not show it (" +
               (error.message().isEmpty() ? error.name() : error.message()).toStdString() + ")";
    }
}

}  // namespace

FileManagerRevealer::FileManagerRevealer(QDBusConnection bus, OpenFolder openFolder,
                                         std::chrono::milliseconds replyTimeout)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder)), replyTimeout_(replyTimeout)
{
}

std::string FileManagerRevealer::fileURI(const std::string& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded().toStdString();
}

void FileManagerRevealer::reveal(const std::vector<std::string>& paths)
{
    if (paths.empty()) {
        return;
    }
    if (!bus_.isConnected()) {
        Log::log("📂 FileManagerRevealer: no session bus; opening the folder instead");
        openFolders(openFolder_, paths);
        return;
    }
    QStringList uris;
    for (const auto& path : paths) {
        uris << QString::fromStdString(fileURI(path));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ShowItems"));
    // The URI list is followed by a second string argument, which is sent empty.
    call << uris << QString();
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(call, static_cast<int>(replyTimeout_.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [openFolder = openFolder_, paths, watcher](QDBusPendingCallWatcher*) {
                         // The watcher uses deleteLater rather than delete, because it is still
                         // emitting this signal.
                         watcher->deleteLater();
                         const QDBusPendingReply<> reply = *watcher;
                         if (!reply.isError()) {
                             return;
                         }
                         Log::log("📂 FileManagerRevealer: " + whyNotShown(reply.error()) +
                                  "; opening the folder instead");
                         openFolders(openFolder, paths);
                     });
}

}  // namespace qm
