#pragma once
// The standard outer layout of a banner (18 points of horizontal and 12 of
// vertical padding, at most 384 points wide unless the width is compact,
// text no larger than xxLarge) and swipe to dismiss: the view follows an
// upward flick with rubber-band resistance and slides off the top once the
// predicted end of the flick clears its own height.

#include <functional>

#include <optional>

#include "nvk/LayoutValueTypes.h"
#include "nvk/ui/View.h"

namespace nvk {

// The environment's horizontal size class; none when unknown (a desktop
// window says nothing, which counts as regular).
struct HorizontalSizeClassKey {
    using Value = std::optional<UserInterfaceSizeClass>;
    static Value defaultValue() { return std::nullopt; }
};

// The offset shown for a vertical drag translation of a view of that
// height: free between −height and 10 points, resisted beyond (at most 30
// points further).
double swipeToDismissOffset(double translation, double contentHeight);

struct SwipeToDismissModifier {
    bool enabled;
    // Kept as given; the decision compares the flick with the view's height.
    double threshold;
    std::function<void(double)> onDrag;
    std::function<void()> onDismiss;
    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};

inline auto swipeToDismiss(bool enabled, double threshold, std::function<void(double)> onDrag,
                           std::function<void()> onDismiss) {
    return SwipeToDismissModifier{enabled, threshold, std::move(onDrag), std::move(onDismiss)};
}

struct StandardBannerModifier {
    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};
inline auto standardBanner() { return StandardBannerModifier{}; }

}  // namespace nvk
