#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/accessibility/AccessibilityTrust.h"

namespace qm {

class GnomeInputSources;

// The permission to capture on GNOME Wayland: the keyboard engine hears keys
// while its engines are the input sources, so the process is trusted exactly
// then. The person agrees once, in the privacy pane (`askPerson` opens it);
// `consentFile` remembers it, so that a later start puts the engines back
// without asking again after quitting gave the person's own sources back.
// Any thread, as GnomeInputSources is.
class GnomeInputSourcesTrust final : public AccessibilityTrust {
public:
    // `sources` must outlive this object. `askPerson` empty: no question can be shown.
    GnomeInputSourcesTrust(GnomeInputSources& sources, std::filesystem::path consentFile,
                           std::function<void()> askPerson);

    bool isProcessTrusted() const override;
    // Prompting opens the pane, which asks; it is not waited for.
    bool isProcessTrustedWithOptions(bool prompt) override;
    // The grant is the input sources, not the desktop's accessibility support.
    std::optional<AccessibilityGrantWords> grantWords() const override;

    // The person agreed: the engines take their layouts' places, and the
    // agreement is kept. Throws GnomeInputSourcesError when the sources did
    // not change (nothing is kept then).
    void grant();
    // Whether the person agreed on an earlier start.
    bool agreed() const;
    // At start: the engines back in place if the person agreed before. True
    // when they are. Engines found in place are what a crash left: the
    // desktop lost its engine with the process and uses none until the
    // source changes, so `takeUp` is given the current source's engine, to
    // have the desktop use it again.
    bool resume(const std::function<void(const std::string& engine)>& takeUp = {});
    // Capture ends (the program quits): the person's own sources come back
    // if this object put the engines there (or found them there on resuming);
    // the agreement stays for the next start.
    void suspend();

    GnomeInputSources& sources() { return sources_; }

private:
    GnomeInputSources& sources_;
    const std::filesystem::path consentFile_;
    const std::function<void()> askPerson_;
    std::atomic<bool> active_{false};
};

}  // namespace qm
