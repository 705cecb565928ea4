#pragma once
// A scroll view faded out at both ends of its axis, and a text typed out one
// user-perceived character (grapheme cluster) every 30 ms behind a round
// cursor.

#include <string>
#include <string_view>
#include <vector>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

struct EdgeFadedScrollView {
    ui::Axis axis = ui::Axis::vertical;
    double fadeLength = 0;
    ui::View content;

    ui::View body(ui::ViewContext& ctx) const;
};

// A zero width space and a black large circle.
inline constexpr std::string_view kTypingCursor = "\u200B\u2B24";
inline constexpr double kTypingInterval = 0.03;

// The text's grapheme clusters, in order (an emoji of several scalars is one).
std::vector<std::string> graphemeClusters(std::string_view text);

struct GeneratedTextView {
    std::string text;
    // Written false when a run completes; never read.
    ui::Binding<bool> shouldAnimateChange;

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
