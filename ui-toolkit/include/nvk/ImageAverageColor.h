#pragma once
// One colour for an image: the image shrunk to one pixel (premultiplied,
// so transparent parts darken it), optionally pulled into a brightness and
// a saturation range. Runs on the shared concurrent executor.

#include <memory>
#include <optional>
#include <utility>

#include "nvk/Async.h"
#include "nvk/NSColor.h"
#include "nvk/NSImage.h"

namespace nvk {

using ClosedRange = std::pair<double, double>;

// None when the image has no bitmap. A bitmap in any Cairo image format
// is read (formats other than ARGB32 are drawn as ARGB32 first: an A8
// image is black, its coverage taken as alpha).
Async<std::optional<NSColor>> averageColor(std::shared_ptr<const NSImage> image,
                                           std::optional<ClosedRange> brightness = std::nullopt,
                                           std::optional<ClosedRange> saturation = std::nullopt);

}  // namespace nvk
