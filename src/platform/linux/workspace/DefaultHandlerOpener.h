#pragma once

#include <string>
#include <string_view>

namespace qm {

// Opens a file, folder or link with the desktop's default handler: the
// application that mimeapps.list (in the XDG config and data folders) names
// for the file's type or the link's scheme, as xdg-open, `gio open` and the
// desktops' own launchers choose it. The answer says whether a handler was
// found and started, which xdg-open cannot say without waiting for the
// handler to exit on a bare desktop. Any thread.
class DefaultHandlerOpener {
public:
    struct Result {
        bool opened = false;
        // Why not, for the log: the desktop's own sentence.
        std::string error;
    };

    // `uri` is a full URI: "file:///home/me/Quick%20Capture.md", "https://…".
    static Result open(std::string_view uri);
};

}  // namespace qm
