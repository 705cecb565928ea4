#include "nvk/DesktopStart.h"

#include "nvk/DeviceConditions.h"
#include "nvk/ui/GtkHost.h"

namespace nvk {

bool startDesktop() {
    static const bool started = [] {
        if (!ui::initializeGtk()) return false;
        // Its changes arrive through the GLib main loop the program runs.
        DeviceConditions::setShared(makePowerProfilesDeviceConditions());
        return true;
    }();
    return started;
}

}  // namespace nvk
