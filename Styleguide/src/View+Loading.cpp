/*
 * Turns content into a shining, disabled placeholder while it loads. loadingView puts IsLoadingKey
 * into the environment of the content it wraps; LoadingShape and the two modifiers read that key
 * to draw a filled shape, to drop their content or to make it transparent. Outside a loading view
 * they depend on whatever value the environment holds.
 */
#include "nvk/View+Loading.h"

#include "nvk/AssetTokens.h"
#include "nvk/Localized.h"
#include "nvk/ShineEffect.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Redaction.h"

namespace nvk {

ui::View loadingView(ui::View content, bool isLoading, std::optional<ui::View> overlayView,
                     std::optional<ui::Color> overlayColor, ui::Color shineColor, bool redacted,
                     bool preserveViewIdentity) {
    ui::View inner;
    if (isLoading) {
        ui::View overlay = overlayView ? *overlayView | ui::blendMode(ui::BlendMode::sourceAtop)
                           : overlayColor ? ui::View(*overlayColor) | ui::blendMode(ui::BlendMode::sourceAtop)
                                          : ui::EmptyView();
        // The warning of a stuck placeholder names this place, not the caller's.
        static const SourceLocation here =
            NVK_HERE("loading(_:overlayView:overlayColor:shineColor:redacted:preserveViewIdentity:)");
        // The order matters. The tint is blended source-atop and then grouped, so it colours what
        // the content draws and not what lies behind it. The clear overlay comes after
        // accessibilityHidden, so its loading label stays readable while the placeholder is
        // hidden.
        inner = std::move(content) | ui::disabled(true) | ui::overlay(std::move(overlay)) | ui::compositingGroup() |
                shineWhileLoading(shineColor, Duration::seconds(60), sineAmplitude, here) |
                ui::environment<IsLoadingKey>(true) |
                ui::redacted(redacted ? ui::RedactionReasons::placeholder() : ui::RedactionReasons{}) |
                ui::accessibilityHidden(true) |
                ui::overlay(ui::View(ui::Color::clear) | ui::accessibilityLabel(Localized::Label::loading()));
    }
    // Both arguments of If are evaluated, so the branch not taken gets an empty view and content
    // is moved from just once.
    ui::View group = ui::Group({ui::If(isLoading, isLoading ? std::move(inner) : ui::View(),
                                       isLoading ? ui::View() : std::move(content))});
    return ui::If(preserveViewIdentity, preserveViewIdentity ? ui::ZStack({group}) : ui::View(),
                  preserveViewIdentity ? ui::View() : group);
}

ui::View LoadingShape::body(ui::ViewContext& ctx) const {
    bool loading = ctx.environment<IsLoadingKey>();
    return ui::If(loading, loading ? shape.fill(Assets::Color::OneOff::loadingBackground()) : ui::View());
}
LoadingShape LoadingShape::circle() { return {ui::Circle{}}; }
LoadingShape LoadingShape::rectangle() { return {ui::Rectangle{}}; }
LoadingShape LoadingShape::capsule() { return {ui::Capsule{ui::RoundedCornerStyle::continuous}}; }

ui::View EmptyIfLoadingModifier::body(ui::ViewContext& ctx, ui::View content) const {
    bool loading = ctx.environment<IsLoadingKey>();
    return ui::If(loading, ui::EmptyView(), loading ? ui::View() : std::move(content));
}

ui::View HiddenIfLoadingModifier::body(ui::ViewContext& ctx, ui::View content) const {
    // Zero opacity keeps the content's place in the layout, whereas EmptyIfLoadingModifier takes
    // the content out.
    return std::move(content) | ui::opacity(ctx.environment<IsLoadingKey>() ? 0 : 1);
}

}  // namespace nvk
