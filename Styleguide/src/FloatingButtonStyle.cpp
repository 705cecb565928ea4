/*
 * Draws a button's label on a capsule of glass, sized by a sizing mode and coloured by the
 * environment. The constructor resolves the mode to metrics once, while makeBody reads the
 * background prominence and enabled state each time it runs. The same prominence picks both the
 * label colour and the glass tint, so the two must be changed together. A separate label style
 * sets an icon and a title in a row.
 */
#include "nvk/FloatingButtonStyle.h"

#include "nvk/AssetTokens.h"
#include "nvk/AvailabilityModifiers.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Effects.h"

namespace nvk {

FloatingButtonStyle::LegacyStyle FloatingButtonStyle::LegacyStyle::inverted() {
    using namespace ui;
    return {Assets::Color::QuorREL::Text::inverted(), Assets::Color::OneOff::appForeground(), 0.75, 0.5};
}
FloatingButtonStyle::LegacyStyle FloatingButtonStyle::LegacyStyle::surface() {
    using namespace ui;
    return {Assets::Color::QuorREL::Text::primary(), Assets::Color::OneOff::mainSurfacePrimary(), 0.85, 0.75};
}

FloatingButtonStyle::Metrics FloatingButtonStyle::metrics(SizingMode mode) {
    using namespace ui;
    return mode == SizingMode::standard ? Metrics{54, 0, 20} : Metrics{44, 44, 0};
}

ui::Color FloatingButtonStyle::labelColor(ui::BackgroundProminence prominence) {
    using namespace ui;
    return prominence == BackgroundProminence::increased ? Assets::Color::QuorREL::Text::inverted()
                                                         : Assets::Color::QuorREL::Text::primary();
}

// Without increased prominence there is no tint at all, which is not the same as a clear one. With
// it the glass takes the primary text colour, at half opacity when disabled, and labelColor
// switches to the inverted text colour to stand out against it.
std::optional<ui::Color> FloatingButtonStyle::glassTint(ui::BackgroundProminence prominence, bool isEnabled) {
    using namespace ui;
    if (prominence != BackgroundProminence::increased) return std::nullopt;
    return Assets::Color::QuorREL::Text::primary().opacity(isEnabled ? 1.0 : 0.5);
}

FloatingButtonStyle::FloatingButtonStyle(bool highlightEnabled, SizingMode sizingMode)
    : FloatingButtonStyle(highlightEnabled, sizingMode, LegacyStyle::inverted()) {}

FloatingButtonStyle::FloatingButtonStyle(bool highlightEnabled, SizingMode sizingMode, LegacyStyle legacy)
    : gestureHighlightEnabled(highlightEnabled), legacyStyle(std::move(legacy)), metricsValue(metrics(sizingMode)) {}

ui::View FloatingButtonStyle::makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    // The drag that would highlight the button is added for subviews only,
    // so it never runs on the button itself: the pressed look is the
    // configuration's.
    const bool pressed = configuration.isPressed;
    const auto prominence = ctx.environment<BackgroundProminenceKey>();
    const bool isEnabled = ctx.environment<IsEnabledKey>();
    const Metrics m = metricsValue;
    FlexibleFrame f;
    // Zero means that no minimum is set for that dimension, leaving it to the label. These are
    // minimums, so a longer label can still grow past them.
    if (m.minWidth > 0) f.minWidth = m.minWidth;
    if (m.height > 0) f.minHeight = m.height;
    GlassIfAvailable glass = GlassIfAvailable::regular;
    glass.tint = glassTint(prominence, isEnabled);
    // The order matters: the padding comes after the frame, so it adds to the minimum width, and
    // the content shape comes after the padding, so the capsule covers the padded area too.
    return configuration.label | nvk::font(NorvIKFont::headline().weight(nvk::Font::Weight::medium())) | frame(f) |
           padding(EdgeInsets{0, m.horizontalPadding, 0, m.horizontalPadding}) |
           foregroundStyle(labelColor(prominence)) | contentShape(Capsule(RoundedCornerStyle::continuous)) |
           ui::animation(Animation::spring(0.2, 0.85, 0), [glass, pressed](View content) {
               // The compositing group joins label and glass into one layer before the shadow
               // modifiers, which then apply to the whole. Pressing takes their radii from 30 and
               // 12, and their offsets from 10 and 4, down to 0.
               return glassEffectIfAvailable(std::move(content), glass, AnyShape(Capsule(RoundedCornerStyle::continuous))) |
                      compositingGroup() | shadow(ui::Color::clear, pressed ? 0 : 30, 0, pressed ? 0 : 10) |
                      shadow(ui::Color::clear, pressed ? 0 : 12, 0, pressed ? 0 : 4);
           });
}

ui::View FloatingButtonLabelStyle::makeBody(ui::ViewContext&, const ui::LabelStyleConfiguration& configuration) const {
    using namespace ui;
    // The icon is fitted into a square frame, and the line limit applies to the title alone.
    return HStack({.alignment = VerticalAlignment::center, .spacing = 4},
                  {configuration.icon | aspectRatio() | frame(iconFrameSize, iconFrameSize),
                   configuration.title | ui::lineLimit(lineLimit)});
}

}  // namespace nvk
