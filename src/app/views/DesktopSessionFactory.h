#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/DesktopSession.h"
#include "platform/sim/views/HostWindow.h"

namespace qm {

class LinuxPlatform;
class OwnWindowKeyboardGuard;

// Chooses the desktop the program runs on, once, at start, and opens it: the
// session's own desktop where the session has one that can be opened and
// Qt's windows are on it, else the stand-in desktop. The only place that
// looks at the session's kind, its displays and Qt's platform.
class DesktopSessionFactory {
public:
    // What the choice goes by.
    struct Environment {
        // XDG_SESSION_TYPE and WAYLAND_DISPLAY.
        std::string sessionType;
        std::string waylandDisplay;
        // Qt's platform plugin ("xcb", "wayland", "offscreen" …): our windows
        // must be on the desktop whose keys we take.
        std::string qtPlatform;
        // The stand-in desktop whatever the session (--stand-in, headless
        // runs, standard input typed into our own windows).
        bool standInAsked = false;
        // XDG_CURRENT_DESKTOP: the desktops whose input method is fcitx5.
        std::string currentDesktop = {};

        // This process's. Needs the QApplication.
        static Environment current(bool standInAsked);
    };

    // The desktop `environment` calls for ("X11 desktop", "Wayland desktop",
    // "stand-in desktop"), before anything is opened.
    static std::string_view choice(const Environment& environment);

    // Opens the desktop `environment` calls for, or the stand-in's when that
    // one cannot be opened; one log line says which, and why not the other.
    // `hostWindow`: the application and field the stand-in's host window shows.
    // `platform` and `guard` must outlive the desktop.
    static std::unique_ptr<DesktopSession> open(const Environment& environment, LinuxPlatform& platform,
                                                OwnWindowKeyboardGuard& guard,
                                                const HostWindow::Spec& hostWindow = {});
};

}  // namespace qm
