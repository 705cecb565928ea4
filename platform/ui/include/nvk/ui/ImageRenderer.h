#pragma once
// Renders a view to a bitmap without a window, at its ideal size (or the
// proposed size) and a scale, on a transparent background. Main thread.

#include <memory>
#include <optional>

#include "nvk/ui/Bitmap.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

class ImageRenderer {
public:
    explicit ImageRenderer(View content) : content_(std::move(content)) {}

    const View& content() const { return content_; }
    double scale = 1;
    // Absent: the content's ideal size.
    std::optional<Size> proposedSize;
    ColorScheme colorScheme = ColorScheme::light;
    // Empty: the environment's default family.
    std::string fontFamily;

    // None when the content lays out to less than a pixel either way.
    std::shared_ptr<Bitmap> render() const;

private:
    View content_;
};

}  // namespace nvk::ui
