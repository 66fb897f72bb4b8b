#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/qt/display/DisplayLoss.h"
#include "platform/workspace/RunningApplication.h"

namespace qm {

class LinuxPlatform;
class OwnWindowKeyboardGuard;

// What every desktop is opened with: the platform it runs on, the guard of
// the program's own windows that take the keyboard (the overlay's), and
// where Qt draws them, which the desktop factory alone works out.
struct DesktopContext {
    LinuxPlatform& platform;
    OwnWindowKeyboardGuard& guard;
    // Qt's windows are on an X server: when it goes, so does the program.
    bool qtOnXServer = false;

    // This program as an application of the session.
    static RunningApplication ownApplication();
    // The end of the program when Qt's X server goes away, armed; none where
    // Qt is not on one.
    std::unique_ptr<DisplayLoss> watchDisplay(std::function<std::string()> keep) const;
};

}  // namespace qm
