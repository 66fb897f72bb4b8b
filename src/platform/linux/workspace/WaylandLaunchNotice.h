#pragma once

#include <optional>
#include <string>

namespace qm {

// Leave for a window of this process to take the keyboard over another
// application's window on GNOME's Wayland compositor, where the person asked
// for it outside any window of ours (the status menu in the top bar), so no
// input event of ours could vouch for it. It is a startup id the compositor
// is told of with gtk_shell1's notify_launch, on a connection of its own, as
// a launcher announces what it starts: the compositor stamps it with the time
// it heard of it, and a window that asks for the keyboard with it gets the
// keyboard unless the person typed or clicked since (its focus-stealing
// prevention holds). Qt's xdg-shell presents it (xdg-activation-v1) when the
// window next asks for the keyboard with XDG_ACTIVATION_TOKEN set to it.
// Without it the compositor only says that the program is ready.
class WaylandLaunchNotice {
public:
    // The id, once the compositor of WAYLAND_DISPLAY has it; none where there
    // is no such compositor or it has no gtk_shell1 of version 3.
    static std::optional<std::string> announce();
};

}  // namespace qm
