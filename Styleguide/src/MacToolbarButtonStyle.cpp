/*
 * Styles toolbar buttons as a label over an optional rounded plate, both tinted with one
 * foreground colour. The size in the environment picks the metrics, and these feed the label font,
 * the plate and the focus ring, so the three agree. Enabled, window, press and hover flags are
 * gathered into one state value, which two pure functions turn into opacities.
 */
#include "nvk/MacToolbarButtonStyle.h"

#include <algorithm>

#include "nvk/AssetTokens.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/WindowAppearsActive.h"
#include "nvk/ui/ControlEnvironment.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/GeometryReader.h"

namespace nvk {

MacToolbarButtonMetrics MacToolbarButtonMetrics::of(MacToolbarButtonSize size) {
    using namespace ui;
    if (size == MacToolbarButtonSize::compact) return {16, {28, 24}, 6, NorvIKFont::subheadline().bold()};
    return {20, {34, 28}, 4, NorvIKFont::headline()};
}

double macToolbarLabelOpacity(const MacToolbarButtonState& s) {
    using namespace ui;
    // Being disabled or in an inactive window wins over a press: such a label stays at 0.25 even
    // while pressed.
    if (!s.isEnabled || s.forcesDisabled || !s.appearsActive) return 0.25;
    return s.isPressed ? 0.77 : 0.6;
}

double macToolbarPlateOpacity(const MacToolbarButtonState& s) {
    using namespace ui;
    // Unlike the label, the plate ignores appearsActive, so hovering in an inactive window still
    // shows it at 0.06.
    if (!s.isEnabled || s.forcesDisabled) return 0;
    if (s.isPressed) return 0.1;
    return s.isHovered ? 0.06 : 0;
}

namespace {

struct LabelContent {
    ui::View content;
    ui::View body(ui::ViewContext& ctx) const {
        using namespace ui;
        auto m = MacToolbarButtonMetrics::of(ctx.environment<MacToolbarButtonSizeKey>());
        return content | nvk::font(m.labelFont) | contentShape(Rectangle{}) | firstTextBaselineOffset(-1);
    }
};

}  // namespace

ui::View macToolbarButtonLabelContent(ui::View content) { return ui::View(LabelContent{std::move(content)}); }

ui::View MacToolbarButtonStyle::makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    auto hovered = ctx.state(false);
    const auto m = MacToolbarButtonMetrics::of(ctx.environment<MacToolbarButtonSizeKey>());
    const MacToolbarButtonState state{ctx.environment<IsEnabledKey>(), forcesDisabled, windowAppearsActive(ctx),
                                      configuration.isPressed, hovered.get()};
    const ui::Color foreground = Assets::Color::OneOff::appForeground();
    View body = macToolbarButtonLabelContent(configuration.label) |
                foregroundStyle(foreground.opacity(macToolbarLabelOpacity(state))) | aspectRatio() |
                frame(FrameSize{.height = m.labelHeight});
    if (drawsBackground)
        body = std::move(body) |
               background(RoundedRectangle(m.plateCornerRadius, RoundedCornerStyle::continuous)
                              .fill(foreground.opacity(macToolbarPlateOpacity(state))) |
                          frame(m.plateSize.width, m.plateSize.height));
    // The handler holds a copy of the state handle, so a hover change reaches the next
    // evaluation's plate opacity.
    return std::move(body) | onHover([hovered](bool h) { hovered.set(h); });
}

ui::Rect MacToolbarButtonStyle::focusRingFrame(const ui::EnvironmentValues& env, ui::Rect frame) const {
    if (!drawsBackground) return frame;
    const auto plate = MacToolbarButtonMetrics::of(env.get<MacToolbarButtonSizeKey>()).plateSize;
    // Takes the larger extent on each axis around the same centre: at regular size a 50 by 20
    // frame gives a 50 by 28 ring, since the plate is 34 by 28.
    const double width = std::max(frame.width(), plate.width), height = std::max(frame.height(), plate.height);
    return {frame.midX() - width / 2, frame.midY() - height / 2, width, height};
}

}  // namespace nvk
