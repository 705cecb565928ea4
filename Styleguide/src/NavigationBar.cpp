/*
 * Builds a one-row bar from an optional leading button, a centre view and a trailing view, with
 * font, colour and spacing read from a style in the environment. The leading button is the one
 * given or, when none is given and the flag asks for it, a dismiss button made while the body is
 * measured. The padding helper looks at the same two facts, so the space below the bar follows the
 * choice of button.
 */
#include "nvk/NavigationBar.h"

#include "nvk/ActionReferences.h"
#include "nvk/AssetTokens.h"
#include "nvk/MacToolbarButtonStyle.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk {

NavigationBarStyle NavigationBarStyle::standard() {
    using namespace ui;
    // The two empty values leave the vertical paddings to navigationBarPaddings, which picks them
    // for each bar.
    return {Assets::Color::OneOff::appForeground(), NorvIKFont::body().weight(nvk::Font::Weight::semibold()), std::nullopt,
            std::nullopt};
}

NavigationBarStyle NavigationBarStyle::compact() {
    using namespace ui;
    auto style = standard();
    style.titleFont = NorvIKFont::subheadline().weight(nvk::Font::Weight::semibold());
    // A value set here beats the fallbacks in navigationBarPaddings, so a compact bar has 6 below
    // it with or without the default dismiss button.
    style.topPadding = 6;
    style.bottomPadding = 6;
    return style;
}

NavigationBarPaddings navigationBarPaddings(const NavigationBarStyle& style, bool hasLeadingButton,
                                            bool leadingButtonDefaultsToDismiss) {
    using namespace ui;
    const bool showsDefaultDismiss = !hasLeadingButton && leadingButtonDefaultsToDismiss;
    // With no values in the style, a bar with the default dismiss button gets 2 above and 4 below;
    // one with its own leading button, or with none at all, gets 2 and 0.
    return {style.topPadding.value_or(2), style.bottomPadding.value_or(showsDefaultDismiss ? 4 : 0)};
}

NavigationBar::NavigationBar(std::string title, std::optional<NavigationBarLeadingButtonConfiguration> leading,
                             bool defaultsToDismiss, ui::View trailingView)
    : NavigationBar(std::move(leading), defaultsToDismiss, ui::Text(std::move(title)), std::move(trailingView)) {}

ui::View NavigationBar::measuredBody(ui::ViewContext& ctx) const {
    using namespace ui;
    const NavigationBarStyle style = ctx.environment<NavigationBarStyleKey>();
    std::optional<NavigationBarLeadingButtonConfiguration> effective = leadingButton;
    if (!effective && leadingButtonDefaultsToDismiss) {
        // Read at press time, so a reference installed later still runs.
        auto reference = dismissActionReference(ctx);
        effective = NavigationBarLeadingButtonConfiguration::dismiss([reference] { (*reference)(); });
    }
    std::vector<View> row;
    if (effective) row.push_back(View(NavigationBarButtonPart::from(*effective)));
    row.push_back(Spacer(style.minHorizontalSpacing));
    row.push_back(center | nvk::font(style.titleFont) | lineLimit(1));
    row.push_back(Spacer(style.minHorizontalSpacing));
    row.push_back(trailing);
    // Passes the member leadingButton and not effective: effective is also filled for the default
    // dismiss button, which would count as a given button and lose the 4 points below.
    const auto paddings = navigationBarPaddings(style, leadingButton.has_value(), leadingButtonDefaultsToDismiss);
    return HStack({.alignment = VerticalAlignment::center}, std::move(row)) |
           buttonStyle(MacToolbarButtonStyle(true, true)) | frame(FlexibleFrame{.minHeight = style.minHeight}) |
           padding(EdgeInsets{0, style.horizontalPadding, 0, style.horizontalPadding}) |
           padding(EdgeInsets{paddings.top, 0, 0, 0}) | padding(EdgeInsets{0, 0, paddings.bottom, 0}) |
           foregroundStyle(style.foregroundColor);
}

}  // namespace nvk
