/*
 * Makes Xlib's fatal connection error quiet and, instead of ending the process, sets an atomic
 * flag the caller owns.
 */
#include "platform/linux/display/XlibConnectionLoss.h"

#include <X11/Xlib.h>

namespace qm {

namespace {

int sayNothing(Display*)
{
    return 0;
}

void markLost(Display*, void* lost)
{
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

}  // namespace

void noteXlibConnectionLoss(Display* display, std::atomic<bool>& lost)
{
    XSetIOErrorHandler(sayNothing);
    XSetIOErrorExitHandler(display, markLost, &lost);
}

}  // namespace qm
