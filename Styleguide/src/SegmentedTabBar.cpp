/*
 * Draws a row of tabs bound to one selected string, in one of two ways picked by the environment.
 * When withSegmentedTabBarStyle has set a style, body hands over to customBar, which makes a
 * button for each tab and puts the indicator behind the selected one; otherwise it builds a
 * segmented picker from the tabs' plain text. Both paths write the selection inside withAnimation,
 * so the bar's animation flag acts on either. The namespace that ties the indicator's old and new
 * place together is kept as view state, so it lasts from one evaluation of body to the next.
 */
#include "nvk/SegmentedTabBar.h"

#include "nvk/AssetTokens.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/SurfaceColors.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/MatchedGeometry.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Picker.h"
#include "nvk/ui/RichText.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk {

NVKSegmentedTabBarCustomStyle::NVKSegmentedTabBarCustomStyle() : backgroundColor(systemTertiaryFillColor()) {}

ui::Color NVKSegmentedTabBarCustomStyle::indicatorFill() const {
    switch (selectedTabStyle) {
    case SelectedTabStyle::appForeground: return Assets::Color::OneOff::appForeground();
    case SelectedTabStyle::appBackground: return Assets::Color::OneOff::mainSurfacePrimary();
    case SelectedTabStyle::tabBackground: return Assets::Color::OneOff::quaternaryBackground();
    }
    // Reached only when the enum holds a value outside the listed cases; the fill is then that of
    // appBackground.
    return Assets::Color::OneOff::mainSurfacePrimary();
}

// Turns with the fill: on an appForeground indicator the selected title needs the surface colour,
// or it would be drawn in the colour behind it. The indicator takes its line, border and shadow
// from here too.
ui::Color NVKSegmentedTabBarCustomStyle::contrast() const {
    return selectedTabStyle == SelectedTabStyle::appForeground ? Assets::Color::OneOff::mainSurfacePrimary()
                                                               : Assets::Color::OneOff::appForeground();
}

// Passing no style also has a meaning: tab bars within the content then use the segmented picker.
ui::View withSegmentedTabBarStyle(ui::View content, std::optional<NVKSegmentedTabBarCustomStyle> style) {
    return std::move(content) | ui::environment<NVKSegmentedTabBarStyleKey>(std::move(style));
}

namespace {

std::optional<ui::Animation> selectionAnimation(bool animate) {
    if (!animate) return std::nullopt;
    return ui::Animation::spring(0.25, 1.0, 0);
}

ui::View indicator(const NVKSegmentedTabBarCustomStyle& style) {
    const ui::Color contrast = style.contrast();
    if (style.indicatorStyle == NVKSegmentedTabBarCustomStyle::IndicatorStyle::line) {
        // The spacer takes the height above, which pushes the 3 high line to the bottom edge of
        // the label.
        return ui::VStack({.spacing = 0}, {ui::Spacer(), ui::Rectangle{}.fill(contrast) | ui::frame({.height = 3})});
    }
    const ui::RoundedRectangle shape(7);
    return ui::ZStack({shape.fill(style.indicatorFill()), shape.stroke(contrast.opacity(0.04), 0.5)}) |
           ui::shadow(contrast.opacity(0.08), 8, 0, 3);
}

ui::View customBar(const NVKSegmentedTabBar& bar, const NVKSegmentedTabBarCustomStyle& style, const ui::Namespace& ns,
                   const Locale& locale) {
    // Tab values must differ from each other. The value decides which tab is selected and is also
    // the row's key, so two equal ones would both carry the indicator under the same id.
    const std::string selected = bar.selectedTab.get();
    // Rows keyed by the tab value.
    std::vector<std::pair<ui::ViewId, ui::View>> buttons;
    for (const auto& tab : bar.tabs) {
        const bool isSelected = tab.value == selected;
        ui::View title = ui::View(tab.title ? tab.title(locale) : NVKSegmentedTabBarTabTitle::text("")) | ui::font(uiFont(isSelected ? style.selectedFont : style.font)) |
                         ui::contentTransition(ui::ContentTransition::opacity) |
                         ui::foregroundStyle(isSelected ? style.contrast() : ui::Color::primary) | ui::lineLimit(1) |
                         ui::minimumScaleFactor(0.85) |
                         ui::padding(ui::EdgeInsets{style.labelVerticalPadding, style.labelHorizontalPadding,
                                                    style.labelVerticalPadding, style.labelHorizontalPadding});
        // With fitContent a tab is as wide as its title plus 16 on either side; without it the
        // label stretches to the space offered, so the tabs fill the row.
        ui::View label = bar.fitContent ? std::move(title) | ui::padding(ui::EdgeInsets{0, 16, 0, 16})
                                        : std::move(title) | ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity,
                                                                                         .maxHeight = ui::kInfinity});
        // Makes the padding and the stretched area around the title react to a press, not just the
        // drawn text.
        label = std::move(label) | ui::contentShape(ui::Rectangle{});
        // Only the selected label carries the indicator; under one id in the
        // bar's namespace it moves from the old tab's frame to the new one.
        label = std::move(label) |
                ui::background(isSelected ? indicator(style) | ui::matchedGeometryEffect("indicator", ns) : ui::View());
        // Copied for the button's action, which runs after this function has returned and so can't
        // rely on the bar or tab references.
        auto binding = bar.selectedTab;
        auto animation = selectionAnimation(bar.shouldAnimate);
        buttons.emplace_back(tab.value, ui::Button(std::move(label),
                                     [binding, animation, value = tab.value] {
                                         ui::withAnimation(animation, [&] { binding.set(value); });
                                     }) |
                          ui::buttonStyle(ui::PlainButtonStyle{}) | ui::accessibilityIdentifier("tab-" + tab.value));
    }
    ui::View row = ui::HStack({.alignment = ui::VerticalAlignment::center, .spacing = 0}, {ui::keyedGroup(std::move(buttons))});
    ui::View track = std::move(row) | ui::padding(style.buttonVerticalPadding) |
                     ui::background(ui::RoundedRectangle(9).fill(style.backgroundColor));
    // Stretched labels have no height limit, so the bar is held to its ideal height here; the
    // width stays flexible.
    return bar.fitContent ? std::move(track) : std::move(track) | ui::fixedSize(false, true);
}

}  // namespace

ui::View NVKSegmentedTabBarTabTitle::body() const {
    if (const auto* text = std::get_if<std::string>(&content)) return ui::Text(*text);
    const auto& make = std::get<std::function<ui::View()>>(content);
    return make ? make() : ui::View();
}

// A title built by a function has no plain text and gives an empty string, which body then uses as
// the picker's option label.
std::string NVKSegmentedTabBarTabTitle::plainText() const {
    const auto* text = std::get_if<std::string>(&content);
    return text ? *text : std::string();
}

ui::View NVKSegmentedTabBar::body(ui::ViewContext& ctx) const {
    auto ns = ctx.stateObject<ui::MatchedGeometryNamespace>([] { return std::make_shared<ui::MatchedGeometryNamespace>(); });
    const auto& style = ctx.environment<NVKSegmentedTabBarStyleKey>();
    const Locale& locale = ctx.environment<EnvironmentLocaleKey>();
    if (style) return customBar(*this, *style, ns, locale);
    std::vector<ui::PickerOption<std::string>> options;
    for (const auto& tab : tabs) options.push_back({tab.title ? tab.title(locale).plainText() : std::string(), tab.value});
    auto animation = selectionAnimation(shouldAnimate);
    auto binding = selectedTab;
    // Reads go straight through to the bar's binding; writes are wrapped, so a choice made in the
    // picker animates as a press in the custom bar does.
    ui::Binding<std::string> animated([binding] { return binding.get(); },
                                      [binding, animation](std::string v) {
                                          ui::withAnimation(animation, [&] { binding.set(std::move(v)); });
                                      });
    return ui::Picker("", animated, std::move(options)) | ui::pickerStyle(ui::PickerStyle::segmented);
}

}  // namespace nvk
