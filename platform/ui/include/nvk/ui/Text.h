#pragma once
// Text: a string drawn verbatim with the environment's font (FontKey),
// family (FontFamilyKey), foreground (ForegroundStyleKey), line limit,
// alignment and tightening. It wraps at word boundaries to the width it is
// offered and answers its unwrapped size when offered none.

#include <string>

#include "nvk/ui/View.h"

namespace nvk::ui {

View Text(std::string text);

}  // namespace nvk::ui
