/*
 * Builds the suggestion services from the platform bundle and the application's shared objects,
 * and routes each suggestion the display has chosen to the inserter.
 */
#include "app/SuggestionServices.h"

namespace qm {

// Members are built in declaration order, and placeholders_ comes first because the inserter holds
// a reference to it. The display's callback reaches inserter_ through this, so the display must
// not outlive this object.
SuggestionServices::SuggestionServices(const PlatformBundle& platform, Services services,
                                       SuggestionDisplay::Provider provider,
                                       std::function<void()> countersChanged)
    : placeholders_(
          {platform.mainLoop, platform.notificationCenter, platform.accessibility, services.typingContext}),
      inserter_({platform.accessibility, platform.focusedField, platform.workspace, platform.defaults,
                 platform.alerts, platform.syntheticEvents, services.typingContext, services.panel,
                 placeholders_},
                std::move(countersChanged)),
      display_({platform.mainLoop, platform.notificationCenter, platform.accessibility, services.permissions,
                platform.workspace, platform.screens, services.typingContext, services.captureRouter,
                services.panel, platform.clock, &platform.focusedField.get(), &platform.eventTaps.get()},
               std::move(provider),
               [this](const SuggestionModel& suggestion) { inserter_.accept(suggestion); }),
      aiText_({platform.notificationCenter, platform.focusedField, platform.syntheticEvents,
               services.typingContext, services.panel})
{
}

}  // namespace qm
