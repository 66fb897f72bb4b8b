#include "app/views/StandInSession.h"

#include "app/linux/LinuxPlatform.h"
#include "base/Log.h"

namespace qm {

StandInSession::StandInSession(LinuxPlatform& platform)
    : desktop_(platform.loop), workspace_(desktop_.workspace(), platform.documents),
      privacySettings_(platform.loop, platform.alerts, desktop_.workspace(), desktop_.trust(),
                       SimPrivacySettings::EventStoreAccess{
                           .setPromptPresenter = nullptr,
                           .setAuthorizationStatus =
                               [stores = platform.eventStores](EventStoreEntityType type,
                                                               EventStoreAuthorizationStatus status) {
                                   // The lambda holds its own copy of the eventStores handle, so
                                   // privacy answers reach the platform's stores without going
                                   // back through `platform`.
                                   stores->setAuthorizationStatus(type, status);
                               },
                       })
{
    // Nobody reads the stand-in keyboard's log of delivered keys in the
    // program: it would hold the user's last few thousand keystrokes.
    desktop_.eventTaps().setDeliveryLogLimit(0);
    // Trusted from the start, so Accessibility checks pass without anyone granting it.
    desktop_.trust().setTrusted(true);
    // The frontmost check captures `this`, so the platform may call it only while this session
    // exists.
    platform.useDesktop(LinuxPlatform::OtherDesktop{
        .workspace = workspace_,
        .accessibility = desktop_.accessibility(),
        .accessibilityTrust = desktop_.trust(),
        .eventTaps = desktop_.eventTaps(),
        .syntheticEvents = desktop_.syntheticEvents(),
        .secureInput = desktop_.secureInput(),
        .mouse = desktop_.mouse(),
        .isOwnApplicationFrontmost = [this] { return desktop_.ownApplication().isFrontmost(); },
    });
    Log::print("🔍 LinuxPlatform: Accessibility stays on the stand-in desktop");
}

}  // namespace qm
