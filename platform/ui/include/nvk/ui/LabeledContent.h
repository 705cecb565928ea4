#pragma once
// A label and a value on one row: the label at the leading edge, the value
// at the trailing edge in the secondary colour.

#include <string>

#include "nvk/ui/View.h"

namespace nvk::ui {

View LabeledContent(View label, View content);
View LabeledContent(std::string title, std::string value);

}  // namespace nvk::ui
