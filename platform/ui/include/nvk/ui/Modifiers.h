#pragma once
// The built-in modifiers: layout, drawing, hit testing and accessibility.
// Apply them with `|`, innermost first.

#include <functional>
#include <optional>
#include <string>

#include "nvk/ui/Accessibility.h"
#include "nvk/ui/Alignment.h"
#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

// MARK: Layout

// The default padding on each edge.
inline constexpr double kDefaultPadding = 16;

View padded(View content, EdgeInsets insets);
inline auto padding(EdgeInsets insets) {
    return decorator([insets](View c) { return padded(std::move(c), insets); });
}
inline auto padding(double amount = kDefaultPadding) { return padding(EdgeInsets::all(amount)); }
inline auto padding(EdgeSet edges, double amount = kDefaultPadding) {
    return padding(EdgeInsets{edges.contains(Edge::top) ? amount : 0, edges.contains(Edge::leading) ? amount : 0,
                              edges.contains(Edge::bottom) ? amount : 0, edges.contains(Edge::trailing) ? amount : 0});
}

// A fixed frame: the given dimensions are proposed to the content and
// taken as the size; absent ones follow the content.
struct FrameSize {
    std::optional<double> width{};
    std::optional<double> height{};
    Alignment alignment = Alignment::center;
};
// A flexible frame: the proposal clamped to [min, max] per dimension; a
// missing bound follows the content's size.
struct FlexibleFrame {
    std::optional<double> minWidth{};
    std::optional<double> idealWidth{};
    std::optional<double> maxWidth{};
    std::optional<double> minHeight{};
    std::optional<double> idealHeight{};
    std::optional<double> maxHeight{};
    Alignment alignment = Alignment::center;
};
View framed(View content, FrameSize frame);
View framed(View content, FlexibleFrame frame);
inline auto frame(FrameSize f) {
    return decorator([f](View c) { return framed(std::move(c), f); });
}
inline auto frame(FlexibleFrame f) {
    return decorator([f](View c) { return framed(std::move(c), f); });
}
inline auto frame(double width, double height, Alignment alignment = Alignment::center) {
    return frame(FrameSize{width, height, alignment});
}

// Proposes the ideal size on the chosen axes, whatever is offered.
View fixedSized(View content, bool horizontal, bool vertical);
inline auto fixedSize(bool horizontal = true, bool vertical = true) {
    return decorator([=](View c) { return fixedSized(std::move(c), horizontal, vertical); });
}

// Another view laid out in the content's frame, above or below it.
View overlaid(View content, View overlay, Alignment alignment, bool behind);
inline auto overlay(View v, Alignment alignment = Alignment::center) {
    return decorator([v = std::move(v), alignment](View c) { return overlaid(std::move(c), v, alignment, false); });
}
inline auto background(View v, Alignment alignment = Alignment::center) {
    return decorator([v = std::move(v), alignment](View c) { return overlaid(std::move(c), v, alignment, true); });
}

View prioritized(View content, double priority);
inline auto layoutPriority(double priority) {
    return decorator([priority](View c) { return prioritized(std::move(c), priority); });
}

class ViewDimensions;
View withAlignmentGuide(View content, const AlignmentID& guide, std::function<double(const ViewDimensions&)> value);
inline auto alignmentGuide(HorizontalAlignment a, std::function<double(const ViewDimensions&)> value) {
    return decorator([a, value = std::move(value)](View c) { return withAlignmentGuide(std::move(c), *a.id, value); });
}
inline auto alignmentGuide(VerticalAlignment a, std::function<double(const ViewDimensions&)> value) {
    return decorator([a, value = std::move(value)](View c) { return withAlignmentGuide(std::move(c), *a.id, value); });
}

// MARK: Drawing (no effect on layout)

View withOpacity(View content, double opacity);
inline auto opacity(double value) {
    return decorator([value](View c) { return withOpacity(std::move(c), value); });
}
// Hidden content keeps its space, is not drawn, not hit and not read by
// assistive technology (see hiddenContent below).
View hiddenContent(View content);
inline auto hidden() {
    return decorator([](View c) { return hiddenContent(std::move(c)); });
}

View transformed(View content, double sx, double sy, UnitPoint anchor, Point offset);
inline auto scaleEffect(double s, UnitPoint anchor = UnitPoint::center()) {
    return decorator([=](View c) { return transformed(std::move(c), s, s, anchor, {}); });
}
inline auto scaleEffect(double sx, double sy, UnitPoint anchor) {
    return decorator([=](View c) { return transformed(std::move(c), sx, sy, anchor, {}); });
}
inline auto offset(double x, double y) {
    return decorator([=](View c) { return transformed(std::move(c), 1, 1, {}, {x, y}); });
}

// Draws the content offscreen and composites it in one piece.
View layered(View content, BlendMode blend, bool compositingGroup);
inline auto compositingGroup() {
    return decorator([](View c) { return layered(std::move(c), BlendMode::normal, true); });
}
inline auto blendMode(BlendMode mode) {
    return decorator([mode](View c) { return layered(std::move(c), mode, false); });
}
// The content drawn through the alpha of `mask`, which is laid out in the
// content's frame like an overlay.
View masked(View content, View mask, Alignment alignment);
inline auto mask(View m, Alignment alignment = Alignment::center) {
    return decorator([m = std::move(m), alignment](View c) { return masked(std::move(c), m, alignment); });
}
View clippedTo(View content);
inline auto clipped() {
    return decorator([](View c) { return clippedTo(std::move(c)); });
}

// MARK: Input

View hitTesting(View content, bool enabled);
inline auto allowsHitTesting(bool enabled) {
    return decorator([enabled](View c) { return hitTesting(std::move(c), enabled); });
}
// Called with true when the pointer enters the view's frame, false when it
// leaves (or the view stops being hit-testable).
View hoverTracked(View content, std::function<void(bool)> action);
inline auto onHover(std::function<void(bool)> action) {
    return decorator([action = std::move(action)](View c) { return hoverTracked(std::move(c), action); });
}

// MARK: Window

// The subtitle of the window or navigation context that shows the view;
// the innermost one wins (ViewGraph::navigationSubtitle).
View withNavigationSubtitle(View content, std::string subtitle);
inline auto navigationSubtitle(std::string subtitle) {
    return decorator([s = std::move(subtitle)](View c) { return withNavigationSubtitle(std::move(c), s); });
}

// MARK: Accessibility

struct AccessibilityAttributes {
    std::optional<bool> hidden{};
    std::optional<std::string> label{};
    std::optional<std::string> value{};
    std::optional<std::string> identifier{};
    std::optional<AccessibilityRole> role{};
    std::optional<std::string> hint{};
    std::optional<bool> isSelected{};
    std::optional<AccessibilityCheckedState> checked{};
    std::optional<bool> isExpanded{};
    // A value within bounds (a progress display's fraction done).
    std::optional<AccessibilityRange> range{};
    // Busy: working on something (a spinner, a control whose task runs).
    std::optional<bool> isBusy{};
    // Pressing it opens a menu.
    std::optional<bool> hasPopup{};
    // The subtree is one element: the first one it gives (or a group),
    // without the others.
    bool ignoresChildren = false;
};
View withAccessibility(View content, AccessibilityAttributes attributes);
inline auto accessibilityHidden(bool hidden) {
    return decorator([hidden](View c) { return withAccessibility(std::move(c), {.hidden = hidden}); });
}
inline auto accessibilityLabel(std::string label) {
    return decorator([l = std::move(label)](View c) { return withAccessibility(std::move(c), {.label = l}); });
}
inline auto accessibilityValue(std::string value) {
    return decorator([v = std::move(value)](View c) { return withAccessibility(std::move(c), {.value = v}); });
}
inline auto accessibilityIdentifier(std::string id) {
    return decorator([i = std::move(id)](View c) { return withAccessibility(std::move(c), {.identifier = i}); });
}
inline auto accessibilityRole(AccessibilityRole role) {
    return decorator([role](View c) { return withAccessibility(std::move(c), {.role = role}); });
}
inline auto accessibilityHint(std::string hint) {
    return decorator([h = std::move(hint)](View c) { return withAccessibility(std::move(c), {.hint = h}); });
}
inline auto accessibilityElement(AccessibilityAttributes attributes) {
    attributes.ignoresChildren = true;
    return decorator([a = std::move(attributes)](View c) { return withAccessibility(std::move(c), a); });
}

}  // namespace nvk::ui
