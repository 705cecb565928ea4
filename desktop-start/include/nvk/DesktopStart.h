#pragma once
// Where every program with a window starts: GTK (initializeGtk(), which
// installs the window host's screens, alerts, preview panel, activation,
// pointer and modifier reports, clipboard and scroller style), then what
// the modules above the window host provide: the device conditions follow
// the power-profiles daemon (DeviceConditions::shared()). Once per process,
// on the main thread; false without a display, and then nothing is
// installed.

namespace nvk {

bool startDesktop();

}  // namespace nvk
