#include "nvk/ui/PlatformVersion.h"

namespace nvk::ui {

namespace {
// Main thread only, like every view body that reads it.
PlatformVersion currentPlatformVersion = kDefaultPlatformVersion;
}  // namespace

PlatformVersion platformVersion() { return currentPlatformVersion; }
void setPlatformVersion(PlatformVersion version) { currentPlatformVersion = version; }

}  // namespace nvk::ui
