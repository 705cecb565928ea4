/*
 * Draws a row of overlapping circular images, where a covered image has a gap cut out around the
 * neighbour that covers it. The row uses negative spacing, and each image gets a mask and a
 * z-index. The spacing, the cut offset and the z-order must agree on which neighbour lies on top
 * and how far apart the centres are, or the gaps miss the overlaps.
 */
#include "nvk/RemoteImageStack.h"

#include "nvk/AssetTokens.h"
#include "nvk/RemoteImagePart.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

// With imageSize 24, imageOverlapSpacing 8 and imageOverlapClip 2, centres sit 16 apart and the
// cut radius is 12 + 2 = 14. The offset is -16 when the left neighbour covers this image and +16
// when the right one does.
std::optional<RemoteImageStack::Cut> RemoteImageStack::overlapCut(std::size_t index) const {
    const std::size_t count = imageURLs.size();
    // Written as count - index because count - 1 would wrap on an empty list.
    const bool covered = stackOrder == StackOrder::firstOnTop ? index > 0 : count - index > 1;
    if (!covered) return std::nullopt;
    const double d = imageSize - imageOverlapSpacing;
    return Cut{stackOrder == StackOrder::firstOnTop ? -d : d, imageSize / 2 + imageOverlapClip};
}

double RemoteImageStack::zIndex(std::size_t index) const {
    const auto count = static_cast<double>(imageURLs.size());
    return stackOrder == StackOrder::firstOnTop ? count - static_cast<double>(index) : static_cast<double>(index);
}

ui::View RemoteImageStack::overlapClipMask(std::size_t index) const {
    ui::View circle = ui::Circle{}.fill(ui::Color::black);
    auto cut = overlapCut(index);
    if (!cut) return circle;
    // 24 and 2 give 28 / 24, which matches the radius of 14 from overlapCut. Scaling precedes the
    // offset, so the shift itself is not scaled.
    const double scale = (imageSize + 2 * imageOverlapClip) / imageSize;
    ui::View removed = ui::Circle{}.fill(ui::Color::black) | ui::scaleEffect(scale) | ui::offset(cut->offset, 0) |
                       ui::blendMode(ui::BlendMode::destinationOut);
    // The group confines destinationOut to these two circles; without it the blend could also
    // erase what is drawn behind them.
    return ui::ZStack({std::move(circle), std::move(removed)}) | ui::compositingGroup();
}

ui::View RemoteImageStack::body() const {
    std::vector<std::size_t> indices(imageURLs.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    const bool noAnimation = disableAnimation;
    auto images = ui::ForEach(
        indices, [this](std::size_t i) { return imageURLs[i].absoluteString(); },
        [this, noAnimation](std::size_t i) {
            RemoteImagePart part;
            part.url = imageURLs[i];
            part.fallbackImage = fallbackImage;
            part.size = RemoteImagePart::SizeConstraint::fixed({imageSize, imageSize}, ui::ContentMode::fill);
            part.fadeInDuration = 0.1;
            // The border is overlaid before the mask, so the gap cuts through it as well.
            return ui::View(std::move(part)) |
                   ui::overlay(ui::RoundedRectangle(12, ui::RoundedCornerStyle::continuous)
                                   .inset(0.5)
                                   .stroke(Assets::Color::QuorREL::Border::light(), 1)) |
                   ui::mask(overlapClipMask(i)) | ui::transaction([noAnimation](ui::Transaction& t) {
                       if (noAnimation) t.animation = std::nullopt;
                   }) |
                   ui::zIndex(zIndex(i));
        });
    return ui::ZStack({ui::HStack({.alignment = ui::VerticalAlignment::center, .spacing = -imageOverlapSpacing},
                                  {std::move(images)})}) |
           ui::accessibilityHidden(true);
}

}  // namespace nvk
