// Where a desktop's Accessibility grant is not its accessibility support
// (GNOME on Wayland: the input sources), onboarding's card says so, in the
// words the desktop's trust gives; elsewhere the catalog's words stand.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "onboarding/OnboardingCatalog.h"
#include "onboarding/OnboardingRig.h"
#include "onboarding/OnboardingViewModel.h"
#include "platform/accessibility/AccessibilityTrust.h"

namespace qm {
namespace {

// Never trusted, and supplies its own grant words; the accessibility card should show cardHelp in
// place of the catalog's text.
class InputSourceTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted() const override { return false; }
    bool isProcessTrustedWithOptions(bool) override { return false; }
    std::optional<AccessibilityGrantWords> grantWords() const override
    {
        return AccessibilityGrantWords{.cardHelp = "Quillmarker becomes your input source.",
                                       .alertAdvice = "Let Quillmarker become your input source."};
    }
};

// Help of the first accessibility card; "<no card>" differs from every expected text, so a missing
// card fails with a readable value.
std::string accessibilityHelp(const OnboardingViewModel& model)
{
    for (const auto& card : model.permissionCards()) {
        if (card.permission == OnboardingPermission::accessibility) {
            return card.help;
        }
    }
    return "<no card>";
}

TEST(AccessibilityGrantWordsTest, TheAccessibilityCardSpeaksOfTheDesktopsOwnGrant)
{
    test::OnboardingRig rig;
    // The rig's usual trust gives no grant words, so the card keeps the catalog's first card text,
    // which names the renderer flag.
    const OnboardingViewModel usual{rig.services(), [] {}};
    EXPECT_EQ(accessibilityHelp(usual), OnboardingCatalog::permissionCards().front().help);
    EXPECT_NE(accessibilityHelp(usual).find("--force-renderer-accessibility"), std::string::npos);

    InputSourceTrust trust;
    // Permissions built on the custom trust, everything else from the rig, so only the grant words
    // differ from the usual model.
    PermissionsManager permissions{trust, rig.workspace, rig.notifications, rig.events->factory()};
    const OnboardingViewModel onInputSources{OnboardingViewModel::Services{rig.loop, rig.clock, rig.defaults,
                                                                           rig.center, permissions,
                                                                           std::nullopt},
                                             [] {}};
    EXPECT_EQ(accessibilityHelp(onInputSources), "Quillmarker becomes your input source.");
    // The other cards are the catalog's.
    const auto cards = onInputSources.permissionCards();
    ASSERT_EQ(cards.size(), OnboardingCatalog::permissionCards().size());
    // Only the accessibility card changes; the card at index 1 keeps the catalog's help.
    EXPECT_EQ(cards[1].help, OnboardingCatalog::permissionCards()[1].help);
}

}  // namespace
}  // namespace qm
