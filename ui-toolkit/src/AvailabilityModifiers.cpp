/*
 * Applies view modifiers that depend on the platform version or a build setting, and otherwise
 * falls back to a simpler form or to the content as it came. Both glass functions ask the same
 * test, so a background meant for older systems and the glass fill are never drawn together. Where
 * the outcomes are wrapped in a conditional, the content goes into one branch and an empty view
 * into the other.
 */
#include "nvk/AvailabilityModifiers.h"

#include "nvk/BuildInfo.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"

namespace nvk {

namespace {
bool glassAvailable() { return ui::platformVersionAtLeast(26) && !BuildInfo::disablesGlassEffect; }
}  // namespace

// A tint takes precedence over the kind: even the identity kind, which is otherwise clear, gets
// the tint at 0.35.
ui::Color glassFill(const GlassIfAvailable& glass) {
    if (glass.tint) return glass.tint->opacity(0.35);
    switch (glass.kind) {
    case GlassIfAvailable::Kind::regular: return ui::Color::white.opacity(0.6);
    case GlassIfAvailable::Kind::clear: return ui::Color::white.opacity(0.25);
    case GlassIfAvailable::Kind::identity: return ui::Color::clear;
    }
    return ui::Color::clear;
}

ui::View glassEffectIfAvailable(ui::View content, std::optional<GlassIfAvailable> glass, ui::AnyShape shape) {
    // The two outcomes are two branches: a change of outcome replaces the view.
    bool apply = glassAvailable() && glass.has_value();
    if (!apply) return ui::If(false, ui::View(), std::move(content));
    // Reading glass here relies on apply having checked has_value().
    return ui::If(true, std::move(content) | ui::background(shape.fill(glassFill(*glass))), ui::View());
}

// Counterpart of glassEffectIfAvailable: the fill appears only where glass cannot. With glass
// available the content stays bare, even if no glass is then applied to it.
ui::View shapeBackgroundBeforeGlass(ui::View content, ui::Color style, ui::AnyShape shape) {
    if (glassAvailable()) return ui::If(true, std::move(content), ui::View());
    return ui::If(false, ui::View(), std::move(content) | ui::background(shape.fill(style)));
}

ui::View labelsVisibilityIfAvailable(ui::View content, ui::Visibility visibility) {
    // The two outcomes are two branches: a change of outcome replaces the view.
    if (!ui::platformVersionAtLeast(15)) return ui::If(false, ui::View(), std::move(content));
    switch (visibility) {
        case ui::Visibility::hidden: content = std::move(content) | ui::labelStyle(ui::IconOnlyLabelStyle{}); break;
        case ui::Visibility::visible: content = std::move(content) | ui::labelStyle(ui::TitleAndIconLabelStyle{}); break;
        // Automatic sets no style, so one inherited from an enclosing view still applies.
        case ui::Visibility::automatic: break;
    }
    return ui::If(true, std::move(content), ui::View());
}

// Before version 26 the visibility is ignored and the content is returned as it is.
ui::ToolbarContent SharedBackgroundVisibility::body() const {
    if (!ui::platformVersionAtLeast(26)) return content;
    return content.sharedBackgroundVisibility(visibility);
}

// No line-height setting exists on this platform.
ui::View looseLineHeightIfAvailable(ui::View content) { return content; }

ui::View scrollTargetBehaviorAlwaysByOne(ui::View content) {
    using Limit = ui::ScrollTargetBehavior::Limit;
    // The one-item limit needs version 15; earlier versions get the plain always limit.
    auto limit = ui::platformVersionAtLeast(15) ? Limit::alwaysByOne : Limit::always;
    return std::move(content) | ui::scrollTargetBehavior(ui::ScrollTargetBehavior::viewAligned(limit));
}

ui::View scrollViewBounceIfNeeded(ui::View content) {
    return std::move(content) | ui::scrollBounceBehavior(ui::ScrollBounceBehavior::basedOnSize, ui::ScrollAxes::verticalOnly());
}

ui::View listSectionSpacingIfAvailable(ui::View content, ListSectionSpacingIfAvailable, ui::EdgeSet) { return content; }

// The source id, namespace and shape are accepted but have no effect.
ui::View matchedTransitionSourceIfAvailable(ui::View content, std::optional<ui::ViewId>, std::any,
                                            std::optional<ui::RoundedRectangle>) {
    return content;
}

}  // namespace nvk
