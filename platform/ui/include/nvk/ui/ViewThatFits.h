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

}  // namespace nvk::ui
