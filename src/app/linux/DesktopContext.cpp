/*
 * Names this process as a session application and arms the program's end when Qt's X server goes
 * away, but only when Qt draws on one.
 */
#include "app/linux/DesktopContext.h"

#include <cstdint>

#include <unistd.h>

#include "base/Paths.h"

namespace qm {

RunningApplication DesktopContext::ownApplication()
{
    // The process id from getpid, with the bundle identifier, names this process.
    return RunningApplication{static_cast<std::int32_t>(getpid()), std::string(paths::kBundleIdentifier),
                              "Quillmarker"};
}

std::unique_ptr<DisplayLoss> DesktopContext::watchDisplay(std::function<std::string()> keep) const
{
    if (!qtOnXServer) {
        return nullptr;
    }
    return std::make_unique<DisplayLoss>(std::move(keep));
}

}  // namespace qm
