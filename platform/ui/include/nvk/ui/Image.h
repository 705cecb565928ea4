#pragma once
// Images: a bitmap drawn at its point size, or stretched to the space
// offered once made resizable:  Image(icon) | resizable() | frame(64, 64)

#include <memory>

#include "nvk/ui/Bitmap.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

View Image(std::shared_ptr<const Bitmap> bitmap);
// On an Image: stretch to the offered size. Other views are unchanged.
View makeResizable(View image);
inline auto resizable() {
    return decorator([](View v) { return makeResizable(std::move(v)); });
}

}  // namespace nvk::ui
