#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/workspace/Pasteboard.h"

namespace qm {

// The clipboard of a GNOME Wayland session, written while another
// application has the focus. The compositor takes a Wayland client's
// clipboard only with an input event of the client's own focused window,
// which this program has none of while a person types elsewhere; but it
// takes the CLIPBOARD selection of an X client of its XWayland server at
// any time and offers it to the Wayland applications. So this owns that
// selection over an X connection of its own, on a thread of its own that
// answers the applications that paste.
//
// A write returns once the X server made this program the selection's
// owner (false, with the content as it was, when it did not within a
// second or two). A copy made in another application, Wayland or X, becomes
// the content (as text), and counts as a change of ownership.
//
// Types: as QtPasteboard's; plain text also answers the X names for text
// (UTF8_STRING, TEXT, text/plain;charset=utf-8). Any thread.
class XWaylandClipboard final : public Pasteboard {
public:
    // Connects to the X server `display` names (empty: DISPLAY). Throws
    // XDisplayError when there is none or it lacks XFIXES.
    static std::unique_ptr<XWaylandClipboard> open(const std::string& display = {});
    ~XWaylandClipboard() override;
    XWaylandClipboard(const XWaylandClipboard&) = delete;
    XWaylandClipboard& operator=(const XWaylandClipboard&) = delete;

    long clearContents() override;
    long declareTypes(const std::vector<std::string>& types) override;
    [[nodiscard]] bool setString(std::string_view value, std::string_view type) override;
    std::optional<std::string> string(std::string_view type) const override;
    std::vector<std::string> types() const override;
    long changeCount() const override;

    // How long a write waits for the X server to make this the owner.
    static constexpr std::chrono::milliseconds ownershipWait{2000};

private:
    class Impl;
    explicit XWaylandClipboard(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

}  // namespace qm
