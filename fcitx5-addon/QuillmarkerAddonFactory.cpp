#include <fcitx/addonfactory.h>
#include <fcitx/addonmanager.h>

#include "QuillmarkerAddon.h"

namespace qm {

// What fcitx5 loads the module through.
class QuillmarkerAddonFactory final : public fcitx::AddonFactory {
public:
    fcitx::AddonInstance* create(fcitx::AddonManager* manager) override
    {
        return new QuillmarkerAddon(manager->instance());
    }
};

}  // namespace qm

FCITX_ADDON_FACTORY(qm::QuillmarkerAddonFactory);
