#pragma once

#include <functional>
#include <string>

#include "platform/accessibility/AccessibilityTrust.h"

namespace qm {

// The permission on KDE Plasma and wlroots desktops: Quillmarker hears the
// keys exactly while fcitx5 runs as the desktop's input method with its
// module loaded and connected. Nothing can be granted from here: the steps
// (setUpSteps) are the person's, in their desktop's settings.
class Fcitx5AddonTrust final : public AccessibilityTrust {
public:
    enum class Desktop { kdePlasma, wlroots };

    // `connected` tells whether the module is connected now, `otherVersion`
    // whether the one connected is of another version of the program (any thread).
    Fcitx5AddonTrust(
        Desktop desktop, std::function<bool()> connected,
        std::function<bool()> otherVersion = [] { return false; })
        : desktop_(desktop), connected_(std::move(connected)), otherVersion_(std::move(otherVersion))
    {
    }

    bool isProcessTrusted() const override { return connected_(); }
    bool isProcessTrustedWithOptions(bool) override { return connected_(); }

    // What the person does so that the module connects, as the Accessibility
    // step tells it; empty once it is connected.
    std::string missingSteps() const;
    // The steps for `desktop` when fcitx5 is (not) running and the module's
    // description is (not) installed where fcitx5 looks, or fcitx5 runs the
    // module of another version.
    static std::string setUpSteps(Desktop desktop, bool fcitx5Running, bool addonInstalled,
                                  bool otherVersion = false);

    // Whether a process named fcitx5 runs.
    static bool fcitx5Running();
    // Whether quillmarker.conf is in an addon folder fcitx5 reads (under the
    // data folders of XDG_DATA_HOME and XDG_DATA_DIRS).
    static bool addonInstalled();

private:
    Desktop desktop_;
    std::function<bool()> connected_;
    std::function<bool()> otherVersion_;
};

}  // namespace qm
