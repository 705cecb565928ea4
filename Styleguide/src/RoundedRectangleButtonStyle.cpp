/*
 * Holds button styles that turn a label and its pressed state into a finished view. The main style
 * is built from either a colour or a background function; the colour form also fills standard_,
 * which makeBody tests to choose the background view. The background and border views read the
 * enabled flag and display scale from their own environment, so makeBody hands them only the
 * pressed state and fixed settings. A separate style applies a scale and an opacity instead, and a
 * link style changes just its text colour when pressed.
 */
#include "nvk/RoundedRectangleButtonStyle.h"

#include "ControlSupport.h"
#include "nvk/AssetTokens.h"
#include "nvk/EnvironmentReader.h"
#include "nvk/NorvIKFont.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/TextDecoration.h"

namespace nvk {

ui::View NorvIKLinkButtonStyle::makeBody(ui::ViewContext&, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    // The text itself is underlined, line by line, in its own colour.
    return configuration.label | nvk::font(NorvIKFont::subheadline()) | underline() |
           foregroundStyle(configuration.isPressed ? Color::white : Color::gray);
}

// Each entry wraps the result of the one before, so lengths add up: {horizontal, 12} then
// {horizontal, 4} gives 16 a side. An entry without a length gets kDefaultPadding, and an empty
// list returns the content unpadded.
ui::View edgeInsetList(ui::View content, const EdgeInsetList& insets) {
    using namespace ui;
    for (const auto& [edges, length] : insets) content = std::move(content) | padding(edges, length.value_or(kDefaultPadding));
    return content;
}

// Points pass through, while pixels are divided by the scale, so 1 pixel at scale 2 is 0.5 points.
// A scale of zero or less counts as 1, which avoids dividing by zero.
double RoundedRectangleButtonStyle::Border::lineWidth(double displayScale) const {
    using namespace ui;
    if (auto* p = std::get_if<Points>(&width)) return p->value;
    return std::get<Pixels>(width).value / (displayScale > 0 ? displayScale : 1);
}

// With neither colour given, drawing falls back to white text on the accent colour. The infinite
// maximum width lets the button stretch to the space offered.
RoundedRectangleButtonStyle::RoundedRectangleButtonStyle()
    : RoundedRectangleButtonStyle(std::nullopt, std::optional<ui::Color>(), std::nullopt, 12, ui::FontWeight::semibold, ui::kInfinity,
                                  std::nullopt, false) {}

// The closure captures the colour and flag by value, so background can still be called by itself,
// although makeBody draws from standard_ for a style built here.
RoundedRectangleButtonStyle::RoundedRectangleButtonStyle(std::optional<ui::Color> foregroundColorValue,
                                                         std::optional<ui::Color> backgroundColorValue, std::optional<Border> borderValue,
                                                         double cornerRadiusValue, std::optional<ui::FontWeight> fontWeightValue,
                                                         std::optional<double> maxWidthValue, std::optional<double> minHeightValue,
                                                         bool fadesWhenPressedValue, EdgeInsetList insetsValue)
    : RoundedRectangleButtonStyle(
          foregroundColorValue,
          [backgroundColorValue, fadesWhenPressedValue](const ButtonState& s) {
              return standardBackground(s, backgroundColorValue, fadesWhenPressedValue);
          },
          std::move(borderValue), cornerRadiusValue, fontWeightValue, maxWidthValue, minHeightValue, std::move(insetsValue)) {
    // Assigned in the body because a delegating constructor cannot also initialise members in its
    // list. These values must match the ones the closure captured, or the two ways of drawing
    // would differ.
    standard_ = Standard{backgroundColorValue, fadesWhenPressedValue};
}

// This constructor does not set standard_ itself, which is how makeBody knows to call the supplied
// function through StateBackground.
RoundedRectangleButtonStyle::RoundedRectangleButtonStyle(std::optional<ui::Color> foregroundColorValue, Background backgroundValue,
                                                         std::optional<Border> borderValue, double cornerRadiusValue,
                                                         std::optional<ui::FontWeight> fontWeightValue,
                                                         std::optional<double> maxWidthValue, std::optional<double> minHeightValue,
                                                         EdgeInsetList insetsValue)
    : foregroundColor(foregroundColorValue), border(std::move(borderValue)), cornerRadius(cornerRadiusValue), fontWeight(fontWeightValue),
      minHeight(minHeightValue), maxWidth(maxWidthValue), insets(std::move(insetsValue)), background(std::move(backgroundValue)) {}

// With no maximum width the button is sized by its label plus insets, and pressing fades the
// background rather than darkening it. The secondary style differs only in its colours.
RoundedRectangleButtonStyle RoundedRectangleButtonStyle::primary() {
    using namespace ui;
    return RoundedRectangleButtonStyle(Assets::Color::OneOff::mainSurfacePrimary(),
                                       Assets::Color::OneOff::appForeground().opacity(0.85), std::nullopt, 8,
                                       FontWeight::semibold, std::nullopt, std::nullopt, true,
                                       {{EdgeSet::horizontal(), 12.0}, {EdgeSet::vertical(), 8.0}});
}

RoundedRectangleButtonStyle RoundedRectangleButtonStyle::secondary() {
    using namespace ui;
    return RoundedRectangleButtonStyle(Assets::Color::OneOff::appForeground(),
                                       Assets::Color::OneOff::appForeground().opacity(0.05), std::nullopt, 8,
                                       FontWeight::semibold, std::nullopt, std::nullopt, true,
                                       {{EdgeSet::horizontal(), 12.0}, {EdgeSet::vertical(), 8.0}});
}

// Gives the opacity of the colour and of a black layer over it. Enabled and pressed yields {0.5,
// 0} with fading and {1, 0.1} without. Disabled yields a base of 0.5 either way, and a press
// without fading still adds the 0.1 of black.
RoundedRectangleButtonStyle::StandardLayers RoundedRectangleButtonStyle::standardLayers(const ButtonState& s,
                                                                                        bool fadesWhenPressed) {
    using namespace ui;
    double base = !s.isEnabled || (s.isPressed && fadesWhenPressed) ? 0.5 : 1.0;
    double black = s.isPressed && !fadesWhenPressed ? 0.1 : 0.0;
    return {base, black};
}

// The black layer is kept even at opacity 0, so the stack has the same structure in each state.
ui::View RoundedRectangleButtonStyle::standardBackground(const ButtonState& s, std::optional<ui::Color> color,
                                                     bool fadesWhenPressed) {
    using namespace ui;
    auto layers = standardLayers(s, fadesWhenPressed);
    Color base = color.value_or(Assets::Color::OneOff::accent());
    return ZStack({View(base) | opacity(layers.baseOpacity), View(Color::black) | opacity(layers.blackOpacity)});
}

namespace {

// The caller's background for the state, clipped to the button's shape.
struct StateBackground {
    RoundedRectangleButtonStyle::Background background;
    bool isPressed;
    double cornerRadius;
    // The function may return any view, so the button's shape is imposed with a mask. Only the
    // mask's opacity matters, not its white.
    ui::View body(ui::ViewContext& ctx) const {
        using namespace ui;
        return background({ctx.environment<IsEnabledKey>(), isPressed}) |
               mask(RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous).fill(Color::white));
    }
};

// The standard background's two layers filling the button's shape.
struct StandardBackground {
    std::optional<ui::Color> color;
    bool fadesWhenPressed;
    bool isPressed;
    double cornerRadius;
    // Takes its opacities from standardLayers, as standardBackground does, but fills the rounded
    // shape directly and so needs no mask of its own.
    ui::View body(ui::ViewContext& ctx) const {
        using namespace ui;
        const RoundedRectangle shape(cornerRadius, RoundedCornerStyle::continuous);
        auto layers = RoundedRectangleButtonStyle::standardLayers({ctx.environment<IsEnabledKey>(), isPressed}, fadesWhenPressed);
        return ZStack({shape.fill(color.value_or(Assets::Color::OneOff::accent()).opacity(layers.baseOpacity)),
                       shape.fill(Color::black.opacity(layers.blackOpacity))});
    }
};

struct BorderLayer {
    RoundedRectangleButtonStyle::Border border;
    double cornerRadius;
    // The scale is read here because a width in pixels can be turned into points only where the
    // display is known.
    ui::View body(ui::ViewContext& ctx) const {
        using namespace ui;
        StrokeStyle style;
        style.lineWidth = border.lineWidth(ctx.environment<DisplayScaleKey>());
        return RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous).strokeBorder(border.color, style);
    }
};

}  // namespace

// Insets go on before the frame, so minHeight includes them: a 20-point label with 8 above and
// below is 36 high, and a minimum of 44 adds 8 more. The background follows the frame, so it also
// fills that extra space.
ui::View RoundedRectangleButtonStyle::makeBody(ui::ViewContext&, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    // Layers run back to front, so the border, pushed last, is drawn over the background.
    std::vector<View> layers{standard_ ? View(StandardBackground{standard_->color, standard_->fadesWhenPressed,
                                                                 configuration.isPressed, cornerRadius})
                                       : View(StateBackground{background, configuration.isPressed, cornerRadius})};
    // The border is stroked inside the edge, so it needs no clip.
    if (border) layers.push_back(View(BorderLayer{*border, cornerRadius}));
    // Setting the default button style here keeps a button nested in the label from taking on this
    // style.
    View label = configuration.label | buttonStyle(DefaultButtonStyle{}) | control_support::fontWeight(fontWeight) |
                 multilineTextAlignment(TextAlignment::center) |
                 foregroundStyle(foregroundColor.value_or(Color::white));
    // The whole button is clipped to its shape, label included.
    return edgeInsetList(std::move(label), insets) | frame(FlexibleFrame{.maxWidth = maxWidth, .minHeight = minHeight}) |
           ui::background(ZStack(std::move(layers))) |
           mask(RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous).fill(Color::white));
}

ScaleButtonStyle::ScaleButtonStyle()
    : ScaleButtonStyle(0.975, 1.0, std::nullopt, ui::Animation::spring(0.5, 1.0, 0), ui::AnyShape(ui::Rectangle{})) {}

// The two opacity factors multiply: with opacity 0.8, a pressed and disabled button in dark mode
// gets 0.8 * 0.2 = 0.16 by default. A set disabledOpacity replaces both scheme defaults, and being
// disabled does not change the scale.
ScaleButtonStyle::Look ScaleButtonStyle::look(bool isPressed, bool isEnabled, ui::ColorScheme scheme) const {
    using namespace ui;
    double pressed = isPressed ? opacity : 1.0;
    double disabled = isEnabled ? 1.0 : disabledOpacity.value_or(scheme == ColorScheme::light ? 0.12 : 0.2);
    return {isPressed ? scale : 1.0, pressed * disabled};
}

ui::View ScaleButtonStyle::makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    auto l = look(configuration.isPressed, ctx.environment<IsEnabledKey>(), ctx.environment<ColorSchemeKey>());
    // ui::opacity is qualified because the member opacity hides it. The animation is tied to
    // isPressed, so a change of enabled state alone does not trigger it.
    return configuration.label | contentShape(shape) | scaleEffect(l.scale) | ui::opacity(l.opacity) |
           ui::animation(animation, configuration.isPressed);
}

}  // namespace nvk
