#pragma once

// Pictures of the whole X screen (popups and tooltips included, which a
// widget snapshot leaves out) and how two of them differ.

#include <optional>
#include <string>

#include "nvk/ui/Geometry.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace nvk::test {

// ImageMagick's "import" is installed.
bool screenPictureAvailable();

// The root window saved at `path` and read back; null when either fails.
// The caller owns the picture (g_object_unref).
GdkPixbuf* screenPicture(const std::string& path);

// Pixels inside `area` (screen coordinates), outside `except`, whose colour
// differs between the two pictures by more than a rendering wobble.
int differingPixels(GdkPixbuf* a, GdkPixbuf* b, const ui::Rect& area, std::optional<ui::Rect> except = std::nullopt);

}  // namespace nvk::test
