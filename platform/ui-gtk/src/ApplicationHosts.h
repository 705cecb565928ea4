#pragma once
// What initializeGtk() installs for the whole process once GTK runs; see
// initializeGtk() in GtkHost.h.

namespace nvk::ui {

void installApplicationHosts();

}  // namespace nvk::ui
