#pragma once

#include <string>

namespace qm {

// How a person grants the Accessibility permission on a desktop whose grant
// is not its accessibility support (GNOME on Wayland: the input sources taken
// over by the program's engines), in the words onboarding and the alert after
// a refusal use there.
struct AccessibilityGrantWords {
    // Beside the onboarding step's card, what to know beyond the grant.
    std::string cardHelp;
    // The alert's advice: what Open Settings leads to and what to do there.
    std::string alertAdvice;
};

}  // namespace qm
