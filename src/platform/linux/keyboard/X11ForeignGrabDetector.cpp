/*
 * Decides from each focus change whether a keyboard grab belongs to another application and keeps
 * the answer in an atomic flag. focusChanged ends that state on any ungrab or normal focus change.
 * It starts it only on a focus-out with mode NotifyGrab that is not ours. A grab is ours when
 * noteOurGrab recorded its serial, when a key press is already queued on the root, or when
 * ourWindowOnTop finds an override-redirect window of this process among the topmost viewable
 * windows.
 */
#include "platform/linux/keyboard/X11ForeignGrabDetector.h"

#include <algorithm>

#include <X11/Xatom.h>

#include "base/Log.h"

namespace qm {

namespace {

// A menu sits in the first few windows from the top.
constexpr int windowsLookedAt = 4;

}  // namespace

X11ForeignGrabDetector::X11ForeignGrabDetector(Display* display, long ownPid)
    : display_(display), root_(DefaultRootWindow(display)), ownPid_(ownPid),
      netWmPid_(XInternAtom(display, "_NET_WM_PID", False))
{
}

void X11ForeignGrabDetector::noteOurGrab(unsigned long serial)
{
    // Only the last eight serials are kept; a focus event of an older grab no longer matches.
    grabbedSerials_.push_back(serial);
    if (grabbedSerials_.size() > 8) {
        grabbedSerials_.pop_front();
    }
}

X11ForeignGrabDetector::Change X11ForeignGrabDetector::focusChanged(const XFocusChangeEvent& focus)
{
    if (focus.mode == NotifyUngrab || focus.mode == NotifyNormal) {
        // The grab ended, or (a focus change not made while grabbed) there is none:
        // wherever the focus went, whichever window we hear it from.
        if (foreignGrab_.exchange(false)) {
            Log::log("🔓 X11 keyboard: secure input off, the keyboard is free again.");
            return Change::ended;
        }
        return Change::none;
    }
    // Focus-in, the other modes, and a grab heard while one is already active change nothing, so
    // started is never reported twice in a row.
    if (focus.type != FocusOut || focus.mode != NotifyGrab || foreignGrab_.load()) {
        return Change::none;
    }
    bool ours =
        std::find(grabbedSerials_.begin(), grabbedSerials_.end(), focus.serial) != grabbedSerials_.end();
    XEvent next;
    // A press already queued on the root is taken as the grab's own. Putting it back leaves it for
    // the normal event loop.
    if (!ours && XCheckTypedWindowEvent(display_, root_, KeyPress, &next)) {
        XPutBackEvent(display_, &next);
        ours = true;
    }
    if (!ours && ourWindowOnTop()) {
        Log::log(
            "⌨️ X11 keyboard: one of our own windows holds the keyboard (a menu); secure input stays "
            "off.");
        return Change::none;
    }
    if (ours) {
        return Change::none;
    }
    Log::log("🔒 X11 keyboard: secure input on, another application holds the keyboard.");
    foreignGrab_.store(true);
    return Change::started;
}

bool X11ForeignGrabDetector::ourWindowOnTop() const
{
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // If the tree cannot be read, no window counts as ours, so the grab is taken as foreign.
    if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count) == 0) {
        return false;
    }
    bool ours = false;
    int looked = 0;
    // Bottom to top: the grabbing popup is among the last.
    for (unsigned int i = count; i > 0 && looked < windowsLookedAt && !ours; --i) {
        XWindowAttributes attributes;
        // Unmapped or hidden windows are skipped and do not count toward the windows looked at.
        if (XGetWindowAttributes(display_, children[i - 1], &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        ++looked;
        // A viewable managed window still uses up one of the looks, but only override-redirect
        // windows are checked for the process id.
        if (!attributes.override_redirect) {
            continue;
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, children[i - 1], netWmPid_, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr) {
            // A window without a single 32-bit _NET_WM_PID equal to ours is not ours.
            ours = items == 1 && format == 32 &&
                   *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(ownPid_);
            XFree(data);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return ours;
}

}  // namespace qm
