#pragma once

#include <atomic>

struct _XDisplay;

namespace qm {

// Xlib ends the process (exit(), on whichever thread made the call) when a
// connection to the X server breaks, after printing two lines of its own. A
// connection of ours going away (a logout, a killed server) instead sets
// `lost`, and the calls on it return without effect; the thread that owns the
// connection sees the flag and stops. The process-wide I/O error handler is
// made quiet too, so that the program says once that the display is gone.
// `lost` must outlive the connection.
void noteXlibConnectionLoss(_XDisplay* display, std::atomic<bool>& lost);

}  // namespace qm
