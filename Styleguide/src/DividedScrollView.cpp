/*
 * Draws divider lines at the top and bottom of a scroll view while content extends past those
 * edges. From platform version 15 the scroll view's own geometry drives the lines. Before that,
 * the content publishes anchors for its edges as preferences, and readers laid over the scroll
 * view compare them with their own bounds. Hence the two public functions belong together: one
 * goes on the scroll view, the other on the content inside it, with the same edges. Both make the
 * same version check, so publisher and reader agree.
 */
#include "nvk/DividedScrollView.h"

#include <optional>

#include "nvk/NavigationButton.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/Preferences.h"

namespace nvk {

// The top line needs more than one point of scrolling past the rest position. With a top inset of
// 20 the content rests at offset -20, and the line appears once the offset exceeds -19. An edge
// that isn't wanted stays false whatever the geometry.
DividerVisibilities dividerVisibilities(DividerEdges wanted, const ui::ScrollGeometry& g) {
    return {wanted.top && (1 - g.contentInsets.top) < g.contentOffset.y,
            wanted.bottom && g.contentOffset.y + g.containerSize.height < g.contentSize.height - g.contentInsets.top};
}

// anchorY is the content's top in the reader's space, so scrolling down makes it negative: -5
// shows the line, -1 doesn't. A missing anchor counts as 0, which hides it.
bool topDividerShown(std::optional<double> anchorY) { return anchorY.value_or(0) < -1; }

// A missing anchor falls back to the reader's own height, and the strict comparison then gives
// false. The line therefore stays hidden until the content has published its bottom edge.
bool bottomDividerShown(std::optional<double> anchorY, double readerHeight) {
    return readerHeight < anchorY.value_or(readerHeight);
}

namespace {

bool versionWithScrollGeometry() { return ui::platformVersionAtLeast(15); }

// Before 15: where the content's top and bottom edges are, published by the
// content (the later publisher wins).
struct ScrollViewContentTopPreferenceKey {
    using Value = std::optional<ui::Anchor<ui::Point>>;
    static Value defaultValue() { return std::nullopt; }
    static void reduce(Value& value, const auto& next) { value = next(); }
};
struct ScrollViewContentBottomPreferenceKey {
    using Value = std::optional<ui::Anchor<ui::Point>>;
    static Value defaultValue() { return std::nullopt; }
    static void reduce(Value& value, const auto& next) { value = next(); }
};

// The middle of the top edge in global coordinates; the readers use only its y.
ui::Anchor<ui::Point> topAnchor(ui::Anchor<ui::Rect> bounds) {
    return {{bounds.global.origin.x + bounds.global.size.width / 2, bounds.global.origin.y}};
}
ui::Anchor<ui::Point> bottomAnchor(ui::Anchor<ui::Rect> bounds) {
    return {{bounds.global.origin.x + bounds.global.size.width / 2, bounds.global.origin.y + bounds.global.size.height}};
}

// Only the opacity follows the spring.
ui::View fading(ui::View divider, bool shown) {
    // The divider stays in the tree and only turns transparent, so it can fade both ways.
    return std::move(divider) | ui::animation(ui::Animation::spring(0.15, 0.85, 0.25), [shown](ui::View v) {
               return std::move(v) | ui::opacity(shown ? 1 : 0);
           });
}

struct DividedScrollViewGeometryModifier {
    DividerEdges edges;
    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        // Starts with the default visibilities; the observer below replaces them as the geometry
        // changes, and the state change rebuilds the overlays.
        auto visibilities = ctx.state(DividerVisibilities{});
        const auto v = visibilities.get();
        const DividerEdges wanted = edges;
        // The observer goes on the scroll view itself, the dividers over it.
        return std::move(content) |
               ui::onScrollGeometryChange([wanted](const ui::ScrollGeometry& g) { return dividerVisibilities(wanted, g); },
                                          [visibilities](const DividerVisibilities&, const DividerVisibilities& now) {
                                              visibilities.set(now);
                                          }) |
               ui::overlay(ui::If(wanted.top, ui::View(NavigationBarDivider{}) | ui::opacity(v.top ? 1 : 0), ui::View()),
                           ui::Alignment::top) |
               ui::overlay(ui::If(wanted.bottom, ui::View(NavigationBarDivider{}) | ui::opacity(v.bottom ? 1 : 0), ui::View()),
                           ui::Alignment::bottom);
    }
};

// Readers of the intrinsic height (10 points) at each edge resolve the
// content's anchors in their own space.
struct DividedScrollViewPreferenceModifier {
    DividerEdges edges;
    ui::View body(ui::View content) const {
        const DividerEdges wanted = edges;
        return std::move(content) |
               ui::overlayPreferenceValue<ScrollViewContentTopPreferenceKey>(
                   [wanted](const ScrollViewContentTopPreferenceKey::Value& anchor) {
                       // An unwanted edge gets an empty view, so no reader is laid out for it.
                       if (!wanted.top) return ui::View();
                       return ui::GeometryReader([anchor](const ui::GeometryProxy& proxy) {
                                  // Stays empty when the content published no anchor. Otherwise
                                  // the proxy converts the global point to this reader's space,
                                  // whose zero is the scroll view's top edge.
                                  std::optional<double> y;
                                  if (anchor) y = proxy[*anchor].y;
                                  return fading(ui::View(NavigationBarDivider{}), topDividerShown(y));
                              }) |
                              ui::fixedSize(false, true);
                   },
                   ui::Alignment::top) |
               ui::overlayPreferenceValue<ScrollViewContentBottomPreferenceKey>(
                   [wanted](const ScrollViewContentBottomPreferenceKey::Value& anchor) {
                       if (!wanted.bottom) return ui::View();
                       // The line sits on the reader's bottom edge, the scroll
                       // view's, rather than 10 points above it.
                       return ui::GeometryReader([anchor](const ui::GeometryProxy& proxy) {
                                  // Here y is measured from the top of a reader 10 points high at
                                  // the scroll view's bottom. Content ending 250 points below that
                                  // edge gives y = 260, and 10 < 260 shows the line; scrolled to
                                  // the end, y = 10 and it hides.
                                  std::optional<double> y;
                                  if (anchor) y = proxy[*anchor].y;
                                  return fading(ui::View(NavigationBarDivider{}), bottomDividerShown(y, proxy.size.height)) |
                                         ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity,
                                                                     .maxHeight = ui::kInfinity,
                                                                     .alignment = ui::Alignment::bottom});
                              }) |
                              ui::fixedSize(false, true);
                   },
                   ui::Alignment::bottom);
    }
};

// Picks the mechanism for the scroll view; DividedScrollViewContentModifier makes the matching
// choice for the content.
struct DividedScrollViewModifier {
    DividerEdges edges;
    ui::View body(ui::View content) const {
        if (versionWithScrollGeometry()) return std::move(content) | DividedScrollViewGeometryModifier{edges};
        return std::move(content) | DividedScrollViewPreferenceModifier{edges};
    }
};

struct DividedScrollViewContentModifier {
    DividerEdges edges;
    ui::View body(ui::View content) const {
        // With scroll geometry available nothing reads the anchors, so the content passes through
        // untouched.
        if (versionWithScrollGeometry()) return content;
        // Each wanted edge publishes under its own key, so the top and bottom anchors can't
        // overwrite each other.
        if (edges.top)
            content = std::move(content) | ui::anchorPreference<ScrollViewContentTopPreferenceKey>(
                                               [](ui::Anchor<ui::Rect> b) { return std::optional(topAnchor(b)); });
        if (edges.bottom)
            content = std::move(content) | ui::anchorPreference<ScrollViewContentBottomPreferenceKey>(
                                               [](ui::Anchor<ui::Rect> b) { return std::optional(bottomAnchor(b)); });
        return content;
    }
};

}  // namespace

ui::View dividedScrollView(ui::View scrollView, DividerEdges edges) {
    return std::move(scrollView) | DividedScrollViewModifier{edges};
}

// Must be applied to the content inside the scroll view. Before version 15, an edge asked for
// there but omitted here has no anchor, and its divider stays hidden.
ui::View dividedScrollViewContent(ui::View content, DividerEdges edges) {
    return std::move(content) | DividedScrollViewContentModifier{edges};
}

}  // namespace nvk
