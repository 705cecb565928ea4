#pragma once
// Drawn effect views: the scrolling audio level strip and the agent pointer
// overlay.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/ui/Color.h"
#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk {

// The caller's latest window of sample levels; a new object announces new
// data (equal only to itself).
using SampleWindow = std::shared_ptr<const std::vector<float>>;

struct AudioWaveformView {
    SampleWindow samples;
    bool sampling = false;
    double velocity = 30;
    double spacing = 2;
    double minHeight = 2;
    double maskWidth = 12;
    ui::Color presentSampleColor = ui::Color::primary;
    ui::Color missingSampleColor = ui::Color::secondary;
    ui::StrokeStyle strokeStyle{2, ui::StrokeStyle::Cap::round};
    std::function<float(float)> normalizeSample = [](float s) { return s; };

    ui::View body(ui::ViewContext& ctx) const;
};

struct AgentArrowheadStaticOverlayView {
    ui::Point target;
    ui::Size nativeSize;
    std::optional<std::string> thoughtText;
    double arrowheadSize = 35;
    double accessoryOffset = 4;

    ui::View body() const;
};

}  // namespace nvk
