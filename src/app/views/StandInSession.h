#pragma once

#include "platform/linux/workspace/DesktopWorkspace.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/workspace/SimPrivacySettings.h"

namespace qm {

class LinuxPlatform;

// The stand-in desktop on the Linux platform, for --stand-in and wherever
// there is no X11 desktop: its applications (whose files and links open with
// the desktop's handlers), its keyboard and Accessibility, and its privacy
// panes as dialogs the person answers. Gives itself to `platform` as the
// desktop to use. Its own application is this program, trusted: there is no
// one else to grant Accessibility to it. Main thread; `platform` must outlive it.
class StandInSession {
public:
    explicit StandInSession(LinuxPlatform& platform);
    StandInSession(const StandInSession&) = delete;
    StandInSession& operator=(const StandInSession&) = delete;

    StandInDesktop& desktop() { return desktop_; }

private:
    StandInDesktop desktop_;
    DesktopWorkspace workspace_;
    SimPrivacySettings privacySettings_;
};

}  // namespace qm
