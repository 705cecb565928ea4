#pragma once
// Small conveniences over single platform calls: a renderer's output as an
// AppKit image, and a toolbar placement passed through unchanged. Main
// thread only.

#include <memory>

#include "nvk/NSImage.h"
#include "nvk/ui/ImageRenderer.h"
#include "nvk/ui/Toolbar.h"

namespace nvk {

// The renderer's current output as an image of the output's size in
// points, holding its pixels at the renderer's scale; none when the
// content renders to nothing (an empty size).
std::shared_ptr<NSImage> platformImage(const ui::ImageRenderer& renderer);

// The placement given, unchanged.
constexpr ui::ToolbarItemPlacement passthrough(ui::ToolbarItemPlacement placement) { return placement; }

}  // namespace nvk
