#pragma once
// One name for a newer modifier and its older equivalent (or nothing):
// each checks the platform level when its body is evaluated. Some leave
// the view unchanged here but keep their arguments, so shared view code
// calls them on every level.

#include <any>
#include <optional>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Toolbar.h"
#include "nvk/ui/View.h"
#include "nvk/ui/ViewId.h"

namespace nvk {

// From 26.0 the glass design's bar along a vertical edge (the content
// makes room for it); earlier a safe-area inset with the same edge,
// alignment and spacing. With `forceSystemColorScheme` the bar's content
// keeps the colour scheme in effect where the modifier is applied.
struct SafeAreaBarIfAvailableViewModifier {
    ui::Edge edge = ui::Edge::bottom;  // top or bottom
    ui::HorizontalAlignment alignment = ui::HorizontalAlignment::center;
    std::optional<double> spacing{};
    bool forceSystemColorScheme = false;
    ui::View safeAreaBarContent;

    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};
inline auto safeAreaBarIfAvailable(ui::Edge edge, ui::HorizontalAlignment alignment, std::optional<double> spacing,
                                   bool forceSystemColorScheme, ui::View barContent) {
    return SafeAreaBarIfAvailableViewModifier{edge, alignment, spacing, forceSystemColorScheme, std::move(barContent)};
}

// The scroll-edge effects have no counterpart here: the view unchanged.
struct ScrollEdgeEffectHiddenAtTopOfScrollModifier {
    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};
inline auto scrollEdgeEffectHiddenAtTopOfScroll() { return ScrollEdgeEffectHiddenAtTopOfScrollModifier{}; }

struct ScrollEdgeEffectHiddenIfAvailableModifier {
    bool hidden = false;
    ui::View body(ui::ViewContext&, ui::View content) const { return content; }
};
inline auto scrollEdgeEffectHiddenIfAvailable(bool hidden) { return ScrollEdgeEffectHiddenIfAvailableModifier{hidden}; }

// Nor has the zoom navigation transition: the view unchanged.
struct ZoomNavigationTransitionIfAvailableModifier {
    std::optional<ui::ViewId> sourceID{};
    std::any ns{};
    ui::View body(ui::ViewContext&, ui::View content) const { return content; }
};
inline auto zoomNavigationTransitionIfAvailable(std::optional<ui::ViewId> sourceID, std::any ns) {
    return ZoomNavigationTransitionIfAvailableModifier{std::move(sourceID), std::move(ns)};
}

// From 15.0: keeps the bottom of the content in place when its size
// changes (or no anchor for that); earlier the view unchanged.
ui::View defaultScrollAnchorIfAvailable(ui::View content, bool anchorAtBottom);
inline auto defaultScrollAnchorIfAvailable(bool anchorAtBottom) {
    return ui::decorator([anchorAtBottom](ui::View c) { return defaultScrollAnchorIfAvailable(std::move(c), anchorAtBottom); });
}

// From 15.0 `toolbarVisibility`, earlier `toolbar`, for one placement.
ui::View toolbarVisibilityIfAvailable(ui::View content, ui::Visibility visibility, ui::ToolbarPlacement placement);
inline auto toolbarVisibilityIfAvailable(ui::Visibility visibility, ui::ToolbarPlacement placement) {
    return ui::decorator([visibility, placement](ui::View c) {
        return toolbarVisibilityIfAvailable(std::move(c), visibility, placement);
    });
}

inline auto disableScrollClipping() { return ui::scrollClipDisabled(true); }

enum class SafeScrollDismissesKeyboardMode { automatic, interactively, never };
inline auto safeScrollDismissesKeyboard(SafeScrollDismissesKeyboardMode mode) {
    using M = ui::ScrollDismissesKeyboardMode;
    return ui::scrollDismissesKeyboard(mode == SafeScrollDismissesKeyboardMode::automatic       ? M::automatic
                                       : mode == SafeScrollDismissesKeyboardMode::interactively ? M::interactively
                                                                                                 : M::never);
}

}  // namespace nvk
