/*
 * Converts durations to seconds and wraps text in the shimmering view, the string form going
 * through the attributed one with a 1800 ms interval.
 */
#include "nvk/ShimmeringTextView.h"

#include "nvk/AttributableText.h"
#include "nvk/LabelStyles.h"

namespace nvk {

// An attosecond is 1e-18 s, so 1800 ms, held as 1 s and 8e17 attoseconds, gives 1.8.
double durationSeconds(Duration d) {
    return static_cast<double>(d.wholeSeconds()) + static_cast<double>(d.attoseconds()) * 1e-18;
}

ui::View shimmeringTextView(const AttributableText& text, bool enabled, bool interruptShimmerWhenDisabled,
                            Duration updateInterval, ui::Color shimmerColor) {
    return ui::View(ShimmeringTextView<AttributableText>{
        text, enabled, interruptShimmerWhenDisabled, updateInterval, shimmerColor,
        [](const AttributableText& t) { return ui::View(AttributableTextView{t}); }});
}

ui::View shimmeringTextView(std::string text, bool enabled, ui::Color shimmerColor) {
    return shimmeringTextView(AttributableText::text(std::move(text)), enabled, false, Duration::milliseconds(1800),
                              shimmerColor);
}

}  // namespace nvk
