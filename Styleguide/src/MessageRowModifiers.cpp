/*
 * Wraps message rows in one of two looks: a bubble with an optional spring animation, or a
 * bordered card with an optional shadow. In both, the order of modifiers decides what a press dims
 * and what the mask cuts. Without the opaque flag, the fill and border don't show and the mask is
 * a plain rectangle.
 */
#include "nvk/MessageRowModifiers.h"

#include "nvk/AssetTokens.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

namespace {

constexpr double kMaxRowWidth = 380;

struct Bubble {
    ui::View content;
    bool pressed, compact, opaque;
    ui::EdgeInsets insets;
    std::optional<std::size_t> animationValue;

    ui::View body(ui::ViewContext& ctx) const {
        using namespace ui;
        const bool dark = ctx.environment<ColorSchemeKey>() == ColorScheme::dark;
        const RoundedRectangle shape(20, RoundedCornerStyle::continuous);
        auto animated = [&](View v) {
            // Without an animation value this stays empty and the constant 0 is watched, so no
            // spring is set.
            std::optional<Animation> a;
            if (animationValue) a = Animation::spring(0.3, 0.85, 0.25);
            return std::move(v) | ui::animation(a, animationValue.value_or(0));
        };
        View surface = shape.fill(Assets::Color::OneOff::mainSurfacePrimary());
        View bordered = shape.fill(Assets::Color::OneOff::mainSurfacePrimary()) |
                        overlay(shape.stroke(dark ? Assets::Color::QuorREL::Border::heavy() : Assets::Color::QuorREL::Border::light(), 1));
        // A compact bubble stops at 380 and is fixed to its own size below; otherwise it fills the
        // width on offer.
        FlexibleFrame f{.maxWidth = compact ? kMaxRowWidth : kInfinity, .alignment = Alignment::leading};
        // The press opacity comes before the background, so only the content dims. The bubble
        // stays in the tree and is hidden by opacity 0 when not opaque.
        return content | ui::opacity(pressed ? 0.7 : 1.0) | padding(opaque ? insets : EdgeInsets{}) | frame(f) |
               fixedSize(compact, compact) | mask(opaque ? animated(surface) : View(Rectangle{}.fill(ui::Color::white))) |
               clipped() | background(animated(std::move(bordered)) | ui::opacity(opaque ? 1.0 : 0.0));
    }
};

}  // namespace

ui::View messageRowBubble(ui::View content, bool pressed, bool compact, bool opaque, bool /*shadow*/, ui::EdgeInsets insets,
                          std::optional<std::size_t> animationValue) {
    // The bubble takes a shadow flag but draws no shadow.
    return ui::View(Bubble{std::move(content), pressed, compact, opaque, insets, animationValue});
}

ui::View messageRowCard(ui::View content, bool pressed, bool opaque, bool shadow, ui::EdgeInsets insets) {
    using namespace ui;
    // Radius 0 lets the same shape serve as a square hit area and mask when there is no card.
    const double radius = opaque ? 12 : 0;
    const RoundedRectangle shape(radius, RoundedCornerStyle::continuous);
    View body = std::move(content) | ui::opacity(pressed ? 0.7 : 1.0) | padding(insets) |
                frame(FlexibleFrame{.maxWidth = kMaxRowWidth, .alignment = Alignment::leading});
    // The fill goes under the mask, so its corners are cut together with the content.
    if (opaque) body = std::move(body) | background(shape.fill(Assets::Color::OneOff::mainSurfacePrimary()));
    body = std::move(body) | contentShape(shape) | mask(shape.fill(ui::Color::white));
    // Added after the mask, which would otherwise trim the part of the line outside the shape.
    if (opaque) body = std::move(body) | overlay(shape.stroke(Assets::Color::OneOff::toolVisualizationBorder(), 1));
    // The shadow modifier is applied either way, with a clear colour when off, so the flag changes
    // a colour and not the structure.
    return std::move(body) |
           ui::shadow(shadow ? Assets::Color::OneOff::appForeground().opacity(0.05) : ui::Color::clear, 15, 0, 12);
}

}  // namespace nvk
