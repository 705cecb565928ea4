#pragma once
// The first of several candidates whose ideal size fits the space offered
// along the chosen axes (the last one when none fits). Only the chosen
// candidate is drawn and hit; all of them keep their state.

#include <vector>

#include "nvk/ui/ScrollView.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

View ViewThatFits(ScrollAxes axes, std::vector<View> candidates);
inline View ViewThatFits(std::vector<View> candidates) { return ViewThatFits(ScrollAxes::both(), std::move(candidates)); }

// The first candidate that keeps to the space offered when laid out in it
// (it is no larger there along the chosen axes), the last when none does:
// content with a minimum larger than its room can fall back to a scroll
// view, while content that shrinks to fit stays as it is. Offered no
// room along an axis (asked for its least size), it is the first.
View FirstThatKeepsToOffer(ScrollAxes axes, std::vector<View> candidates);

}  // namespace nvk::ui
