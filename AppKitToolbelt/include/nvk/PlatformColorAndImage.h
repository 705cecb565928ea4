#pragma once
// AppKit colours and images in the declarative views' and image
// processing's terms (Color(platformColor:), Image(platformImage:),
// CIColor(platformColor:)):
//
// - colorFromPlatformColor: a colour with the AppKit colour's light and
//   dark values (a catalogue colour keeps both; clear for a pattern).
// - imageFromPlatformImage: the image's largest bitmap as an image view, at
//   the scale its pixel size gives; an empty view without a bitmap.
// - ciColorFromPlatformColor: the Core Image colour (CIColor::withColor);
//   none for a pattern.
//
// Colours resolve under each appearance, so main thread for the first.

#include "nvk/CIColor.h"
#include "nvk/NSColor.h"
#include "nvk/NSImage.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/View.h"

#include <memory>
#include <optional>

namespace nvk {

ui::Color colorFromPlatformColor(const NSColor& platformColor);
ui::View imageFromPlatformImage(std::shared_ptr<const NSImage> platformImage);
std::optional<CIColor> ciColorFromPlatformColor(const NSColor& platformColor);

}  // namespace nvk
