#include "app/views/standin/StandInSession.h"

#include "app/linux/LinuxPlatform.h"
#include "base/Log.h"

namespace qm {

// Members are built in declaration order: desktop_ comes before workspace_, field_,
// privacySettings_ and faces_, which all take its parts.
StandInSession::StandInSession(const DesktopContext& context, HostWindow::Spec hostWindow)
    : context_(context), hostWindowSpec_(std::move(hostWindow)), desktop_(context.platform.loop),
      workspace_(desktop_.workspace(), context.platform.documents),
      privacySettings_(context.platform.loop, context.platform.alerts, desktop_.workspace(), desktop_.trust(),
                       SimPrivacySettings::EventStoreAccess{
                           .setPromptPresenter = nullptr,
                           .setAuthorizationStatus =
                               [stores = context.platform.eventStores](EventStoreEntityType type,
                                                                       EventStoreAuthorizationStatus status) {
                                   stores->setAuthorizationStatus(type, status);
                               },
                       }),
      faces_(context.platform, context.guard, workspace_)
{
    // Nobody reads the stand-in keyboard's log of delivered keys in the
    // program: it would hold the user's last few thousand keystrokes.
    desktop_.eventTaps().setDeliveryLogLimit(0);
    desktop_.trust().setTrusted(true);
    Log::print("🔍 LinuxPlatform: Accessibility stays on the stand-in desktop");
}

StandInSession::~StandInSession() = default;

Pasteboard& StandInSession::pasteboard()
{
    return context_.platform.pasteboard;
}

bool StandInSession::isOwnApplicationFrontmost()
{
    return desktop_.ownApplication().isFrontmost();
}

void StandInSession::attach(Program program)
{
    // A second attach replaces both the host window and the display watch.
    host_ = std::make_unique<HostWindow>(desktop_, hostWindowSpec_);
    host_->setGeometry(120, 160, 520, 120);
    // The watch lasts as long as displayLoss_ holds it, and detach resets it to stop.
    displayLoss_ = context_.watchDisplay(std::move(program.keepOnDisplayLoss));
}

void StandInSession::launch()
{
    host_->show();
    host_->activateWindow();
    // The faces are prepared only after the host window is shown and has the keyboard.
    faces_.prepare();
}

}  // namespace qm
