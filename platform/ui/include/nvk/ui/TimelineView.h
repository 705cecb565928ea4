#pragma once
// A view rebuilt on the host's frame clock: its content is a function of
// the timeline's date (seconds on the animation clock). While the schedule
// is paused no frame is asked for and the content stays as last built, so a
// paused animation costs nothing.
//
//   TimelineView({.paused = !playing}, [](const TimelineContext& t) {
//       return Canvas([t](GraphicsContext& g, Size s) { ... t.date ... });
//   })

#include <functional>
#include <optional>

#include "nvk/ui/View.h"

namespace nvk::ui {

struct AnimationTimelineSchedule {
    // The shortest gap between two dates the content sees (0: every frame).
    double minimumInterval = 0;
    bool paused = false;
};

struct TimelineContext {
    double date = 0;
    // The date of the frame before, none on the first.
    std::optional<double> previousDate{};
};

View TimelineView(AnimationTimelineSchedule schedule, std::function<View(const TimelineContext&)> content);

}  // namespace nvk::ui
