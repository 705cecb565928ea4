#pragma once
// Ready-made placeholders for content that has not arrived: a block that
// fills the space offered, one line of text of a relative width, and a
// paragraph of such lines. Each is a loading view (nvk/View+Loading.h)
// around a shape filled with the loading background.

#include <optional>
#include <vector>

#include "nvk/ui/View.h"

namespace nvk {

struct Shimmer {
    Shimmer() = delete;
    static ui::View rectangle();
    // A bar `proportionalWidth` of the width offered, one line of the
    // current font tall (88 %, bottom kept), at the edge the environment's
    // text alignment names.
    static ui::View text(double proportionalWidth);
    // One such line per width; rows are told apart by width and index.
    static ui::View multilineText(std::vector<double> proportionalLineWidths,
                                  std::optional<double> spacing = std::nullopt);
};

}  // namespace nvk
