#pragma once
// `View.tracedIfEnabled(viewName:)`: the content unchanged, or wrapped in
// the crash-reporting client's traced view, as the stored tracing
// configuration says, read each time the body is built. The traced view
// records one transaction (operation "ui.view", named after the view) from
// its appearance to its disappearance.
//
// View code only (main thread).

#include "nvk/ui/View.h"

#include <string>

namespace nvk {

// True when the stored configuration has a sample rate above 0 and view
// tracing on.
bool isSentryViewTracingEnabled();

ui::View tracedIfEnabled(ui::View content, const std::string& viewName);

// The client's traced-view wrapper.
ui::View sentryTracedView(ui::View content, const std::string& viewName);

}  // namespace nvk
