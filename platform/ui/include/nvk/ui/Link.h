#pragma once
// Link: a label in the tint (else accent) colour that opens a URL through
// the environment's open-URL action when clicked.

#include <string>

#include "nvk/ui/OpenURL.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

View Link(View label, std::string url);
View Link(std::string title, std::string url);

}  // namespace nvk::ui
