#pragma once
// Two small readers of one length. ScaledEnvironmentMetric reads a length
// from the environment, declared relative to a text style; the platform has
// no text-size setting, so the metric is the plain environment value.
// ScrollOffsetReader takes no space, draws nothing and reports the top of
// its frame in the nearest scroll view's visible area (0 at the top at
// rest, negative by the scrolled distance, positive when pulled down).

#include <optional>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

enum class TextStyle { largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2 };

template <ui::EnvironmentKey K>
struct ScaledEnvironmentMetric {
    std::optional<TextStyle> relativeTextStyle;
    double wrappedValue(ui::ViewContext& ctx) const { return ctx.environment<K>(); }
};

struct ScrollOffsetReader {
    ui::Binding<double> _offset;
    double offset() const { return _offset.get(); }
    const ui::Binding<double>& projectedValue() const { return _offset; }
    ui::View body() const;
};

}  // namespace nvk
