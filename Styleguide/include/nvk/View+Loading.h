#pragma once
// Content that is still loading shown as a placeholder: the view (or a
// substitute of its shape) keeps its place, becomes inert, is tinted and
// redacted, shines, and is announced to accessibility as "Loading".
//
//   Text(title) | loading(isLoading, std::nullopt, std::nullopt, loadingForeground, false, false)
//
// `LoadingShape` paints a filled shape only while the environment says
// loading; `emptyIfLoading` and `hiddenIfLoading` blank or hide content
// meanwhile.

#include <memory>
#include <optional>

#include "nvk/View+ShineWhileLoading.h"
#include "nvk/ui/Alignment.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

// The loading modifier. Loading: the content is disabled, overlaid with
// `overlayView` (else `overlayColor`) blended source-atop, flattened,
// shining, in an environment that says loading, redacted as a placeholder
// when `redacted`, hidden from accessibility and labelled "Loading".
// Not loading: the content unchanged. The two are the branches of one
// conditional in a group, placed in a centred ZStack when
// `preserveViewIdentity`.
ui::View loadingView(ui::View content, bool isLoading, std::optional<ui::View> overlayView,
                     std::optional<ui::Color> overlayColor, ui::Color shineColor, bool redacted,
                     bool preserveViewIdentity);
inline auto loading(bool isLoading, std::optional<ui::View> overlayView, std::optional<ui::Color> overlayColor,
                    ui::Color shineColor, bool redacted, bool preserveViewIdentity) {
    // Shared, not copied: GCC 12 reports copies of an optional view held in
    // a lambda as maybe uninitialised.
    auto overlay = std::make_shared<const std::optional<ui::View>>(std::move(overlayView));
    return ui::decorator([=](ui::View c) {
        return loadingView(std::move(c), isLoading, *overlay, overlayColor, shineColor, redacted, preserveViewIdentity);
    });
}

// The shape filled with the loading background while loading; nothing
// otherwise.
struct LoadingShape {
    ui::AnyShape shape;
    ui::View body(ui::ViewContext& ctx) const;
    static LoadingShape circle();
    static LoadingShape rectangle();
    static LoadingShape capsule();
};
// A LoadingShape of `shape` laid over the view.
inline auto loadingShape(ui::AnyShape shape, ui::Alignment alignment = ui::Alignment::center) {
    return ui::overlay(ui::View(LoadingShape{std::move(shape)}), alignment);
}

struct EmptyIfLoadingModifier {
    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};
struct HiddenIfLoadingModifier {
    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};
inline EmptyIfLoadingModifier emptyIfLoading() { return {}; }
inline HiddenIfLoadingModifier hiddenIfLoading() { return {}; }

}  // namespace nvk
