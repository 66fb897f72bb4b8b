#pragma once

#include <X11/Xlib.h>

namespace qm {

// The server's XTEST keyboard, through which this process (and any other
// XTEST client) sends its synthetic keys: only a key from it can be ours.
// X thread only.
class X11XtestDevice {
public:
    explicit X11XtestDevice(Display* display) : display_(display) {}

    // Looks the device up: once the keyboard listens to keyboards coming and
    // going, and again whenever they do.
    void find();
    // Whether a raw event's source device is the XTEST keyboard.
    bool isSource(int sourceDevice) const { return sourceDevice == device_; }

private:
    Display* display_;
    int device_ = -1;
};

}  // namespace qm
