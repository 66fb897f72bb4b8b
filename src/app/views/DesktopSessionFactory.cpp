#include "app/views/DesktopSessionFactory.h"

#include <cstdlib>

#include <QGuiApplication>

#include "app/linux/DesktopContext.h"
#include "app/linux/fcitx5/Fcitx5DesktopSession.h"
#include "app/linux/gnome/GnomeDesktopSession.h"
#include "app/linux/x11/X11DesktopSession.h"
#include "app/views/standin/StandInSession.h"
#include "base/Log.h"
#include "platform/linux/display/XDisplayError.h"

namespace qm {

namespace {

using Environment = DesktopSessionFactory::Environment;

bool waylandSession(const Environment& environment)
{
    // A "wayland" session type with an empty WAYLAND_DISPLAY counts as not Wayland, so the X11
    // entry fits it instead.
    return environment.sessionType == "wayland" && !environment.waylandDisplay.empty();
}

// Whether XDG_CURRENT_DESKTOP (a colon-separated list) names `desktop`.
bool currentDesktopIs(const Environment& environment, std::string_view desktop)
{
    // Example: "KDE:plasma" against "plasma". The first pass compares "KDE", then keeps "plasma".
    // find then returns npos, substr(0, npos) is the whole "plasma", and it matches.
    std::string_view list = environment.currentDesktop;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        if (list.substr(0, colon) == desktop) {
            return true;
        }
        // With no colon left the list is emptied, which ends the loop after the last name.
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    return false;
}

// A session's own desktop: its name, the rest of the line that says it runs,
// whether the environment is this desktop's, and how it opens (throwing
// XDisplayError, which says why, when it cannot).
struct SessionDesktop {
    std::string_view name;
    std::string_view detail;
    // Plain function pointers, so the captureless lambdas below convert to them and the table can
    // be constexpr.
    bool (*fits)(const Environment&);
    std::unique_ptr<DesktopSession> (*open)(const DesktopContext&);
};

// Asked in this order; the first that fits is the one. A Wayland session's
// desktop is the input method engine, never the X11 keyboard against
// XWayland, which sees only X11 windows.
constexpr SessionDesktop sessionDesktops[] = {
#ifdef QM_FCITX5_ADDON
    {"KDE Plasma desktop", ", keys through Quillmarker's module in fcitx5",
     [](const Environment& environment) {
         return waylandSession(environment) && currentDesktopIs(environment, "KDE");
     },
     [](const DesktopContext& context) -> std::unique_ptr<DesktopSession> {
         return std::make_unique<Fcitx5DesktopSession>(context, Fcitx5AddonTrust::Desktop::kdePlasma);
     }},
    {"wlroots desktop", ", keys through Quillmarker's module in fcitx5",
     [](const Environment& environment) {
         return waylandSession(environment) &&
                (currentDesktopIs(environment, "sway") || currentDesktopIs(environment, "wlroots"));
     },
     [](const DesktopContext& context) -> std::unique_ptr<DesktopSession> {
         return std::make_unique<Fcitx5DesktopSession>(context, Fcitx5AddonTrust::Desktop::wlroots);
     }},
#endif
    {"Wayland desktop", ", keys through the input method engine (IBus)", waylandSession,
     [](const DesktopContext& context) -> std::unique_ptr<DesktopSession> {
         return std::make_unique<GnomeDesktopSession>(context);
     }},
    {"X11 desktop", "", [](const Environment& environment) { return !waylandSession(environment); },
     [](const DesktopContext& context) -> std::unique_ptr<DesktopSession> {
         return X11DesktopSession::open(context);
     }},
};

bool qtOnSessionDisplay(const Environment& environment)
{
    // Any other plugin ("offscreen" and the like) puts our windows off the session's display, so
    // the session's keys cannot reach them.
    return environment.qtPlatform == "xcb" || environment.qtPlatform == "wayland";
}

const SessionDesktop* sessionDesktopFor(const Environment& environment)
{
    if (environment.standInAsked || !qtOnSessionDisplay(environment)) {
        return nullptr;
    }
    // The fcitx5 entries precede the generic Wayland one, so KDE and sway/wlroots Wayland sessions
    // take fcitx5 rather than IBus.
    for (const SessionDesktop& desktop : sessionDesktops) {
        if (desktop.fits(environment)) {
            return &desktop;
        }
    }
    return nullptr;
}

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable reads as empty, the same as one set to "", for every predicate above.
    return value != nullptr ? value : "";
}

}  // namespace

DesktopSessionFactory::Environment DesktopSessionFactory::Environment::current(bool standInAsked)
{
    // Designated initializers must follow the struct's declaration order, which is why
    // currentDesktop comes last here.
    return Environment{
        .sessionType = variable("XDG_SESSION_TYPE"),
        .waylandDisplay = variable("WAYLAND_DISPLAY"),
        .qtPlatform = QGuiApplication::platformName().toStdString(),
        .standInAsked = standInAsked,
        .currentDesktop = variable("XDG_CURRENT_DESKTOP"),
    };
}

std::string_view DesktopSessionFactory::choice(const Environment& environment)
{
    const SessionDesktop* desktop = sessionDesktopFor(environment);
    return desktop != nullptr ? desktop->name : "stand-in desktop";
}

std::unique_ptr<DesktopSession> DesktopSessionFactory::open(const Environment& environment,
                                                            LinuxPlatform& platform,
                                                            OwnWindowKeyboardGuard& guard,
                                                            const HostWindow::Spec& hostWindow)
{
    const DesktopContext context{
        .platform = platform,
        .guard = guard,
        .qtOnXServer = environment.qtPlatform == "xcb",
    };
    if (const SessionDesktop* desktop = sessionDesktopFor(environment)) {
        try {
            // Only XDisplayError is caught; any other exception leaves open unhandled.
            auto opened = desktop->open(context);
            Log::print("🖥️ Quillmarker: running on the " + std::string(desktop->name) +
                       std::string(desktop->detail));
            return opened;
        } catch (const XDisplayError& error) {
            Log::print("🖥️ Quillmarker: no " + std::string(desktop->name) + " here (" + error.what() +
                       "); running on the stand-in desktop");
        }
    } else {
        Log::print("🖥️ Quillmarker: running on the stand-in desktop (" +
                   (environment.standInAsked ? std::string("as asked")
                                             : "Qt draws on \"" + environment.qtPlatform + "\"") +
                   ")");
    }
    // Reached both when no session desktop was chosen and after one failed to open; only this path
    // uses `hostWindow`.
    return std::make_unique<StandInSession>(context, hostWindow);
}

}  // namespace qm
