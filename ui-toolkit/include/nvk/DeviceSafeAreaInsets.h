#pragma once
// The insets the device's hardware imposes on the whole screen. Desktops
// have none: the value is always zero, and the provider exists so shared
// view code reads the same on every platform.

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Geometry.h"

namespace nvk {

struct DeviceSafeAreaInsetsKey {
    using Value = ui::EdgeInsets;
    static Value defaultValue() { return {}; }
};

ui::View providingDeviceSafeAreaInsets(ui::View content);
inline auto provideDeviceSafeAreaInsets() {
    return ui::decorator([](ui::View c) { return providingDeviceSafeAreaInsets(std::move(c)); });
}

}  // namespace nvk
