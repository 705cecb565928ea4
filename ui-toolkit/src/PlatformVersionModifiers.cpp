/*
 * Applies view modifiers that depend on the platform version, so callers need no version checks of
 * their own. The checks run each time a view is built, against version 26 for the bar and 15 for
 * the scroll anchor and toolbar. Below those versions the content gets an older modifier or comes
 * back unchanged.
 */
#include "nvk/PlatformVersionModifiers.h"

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/PlatformVersion.h"

namespace nvk {

ui::View SafeAreaBarIfAvailableViewModifier::body(ui::ViewContext& ctx, ui::View content) const {
    const ui::Alignment barAlignment{alignment, ui::VerticalAlignment::center};
    // Read where the modifier sits and captured by value, so the bar's environment transform can
    // restore this scheme whatever one reaches the bar.
    const ui::ColorScheme here = ctx.environment<ui::ColorSchemeKey>();
    // Below version 26 forceSystemColorScheme has no effect: the bar keeps the scheme it inherits.
    if (!ui::platformVersionAtLeast(26)) {
        return std::move(content) | ui::safeAreaInset(edge, safeAreaBarContent, barAlignment, spacing);
    }
    // The glass design's bar is laid out as an inset too; the layer draws
    // no scroll-edge effect under it.
    const bool force = forceSystemColorScheme;
    auto bar = safeAreaBarContent | ui::transformEnvironment<ui::ColorSchemeKey>([force, here](ui::ColorScheme& scheme) {
                   if (force) scheme = here;
               });
    return ui::AnyView(std::move(content) | ui::safeAreaInset(edge, std::move(bar), barAlignment, spacing));
}

ui::View ScrollEdgeEffectHiddenAtTopOfScrollModifier::body(ui::ViewContext& ctx, ui::View content) const {
    // Whether the content is scrolled; nothing here reads it.
    [[maybe_unused]] auto isScrolled = ctx.state(false);
    return content;
}

ui::View defaultScrollAnchorIfAvailable(ui::View content, bool anchorAtBottom) {
    if (!ui::platformVersionAtLeast(15)) return content;
    // With anchorAtBottom false the modifier is still applied, with no anchor for size changes.
    return ui::AnyView(std::move(content) |
                       ui::defaultScrollAnchor(anchorAtBottom ? std::optional(ui::UnitPoint::bottom()) : std::nullopt,
                                               ui::ScrollAnchorRole::sizeChanges));
}

ui::View toolbarVisibilityIfAvailable(ui::View content, ui::Visibility visibility, ui::ToolbarPlacement placement) {
    if (ui::platformVersionAtLeast(15)) return ui::AnyView(std::move(content) | ui::toolbarVisibility(visibility, {placement}));
    return std::move(content) | ui::toolbar(visibility, {placement});
}

}  // namespace nvk
