#include "platform/linux/keyboard/X11XtestDevice.h"

#include <cstring>

#include <X11/extensions/XInput2.h>

namespace qm {

void X11XtestDevice::find()
{
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    device_ = -1;
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST") != nullptr) {
            device_ = devices[i].deviceid;
        }
    }
    XIFreeDeviceInfo(devices);
}

}  // namespace qm
