/*
 * Asks the X server for its devices within one call and keeps nothing between calls; the list is
 * empty when the display cannot be opened or XInput2 is not available.
 */
#include "Platform/KeyMapping/X11KeyboardList.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "Platform/DisplayConnection/X11DisplayLoss.hpp"

namespace quillbox {

std::vector<AttachedKeyboard> X11KeyboardList::keyboards() {
    std::vector<AttachedKeyboard> found;
    Display* display = X11DisplayLoss::open(display_);
    if (!display) return found;
    int opcode = 0, event = 0, error = 0;
    // XIQueryVersion() takes the version wanted here and overwrites it with the one the server
    // supports.
    int major = 2, minor = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
        XIQueryVersion(display, &major, &minor) == Success) {
        int count = 0;
        if (XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count)) {
            for (int i = 0; i < count; ++i) {
                const XIDeviceInfo& device = devices[i];
                if (device.use != XISlaveKeyboard || !device.name) continue;
                // Copied, because XIFreeDeviceInfo() below frees the names with the array.
                const std::string name = device.name;
                if (name.find("XTEST") != std::string::npos) continue;
                found.push_back({name, name == "AT Translated Set 2 keyboard"});
            }
            XIFreeDeviceInfo(devices);
        }
    }
    XCloseDisplay(display);
    return found;
}

}  // namespace quillbox
