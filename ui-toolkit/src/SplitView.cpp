#include "nvk/SplitView.h"

#include <algorithm>
#include <cmath>

#include "nvk/ColorUtilities.h"
#include "nvk/NSColor.h"
#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

using ui::CoordinateSpace;
using ui::DragGesture;
using ui::DragValue;
using ui::FrameSize;
using ui::GeometryProxy;
using ui::HoverPhase;
using ui::View;
using ui::ViewContext;

double splitViewClampedReferenceSize(std::optional<ui::Size> container, SplitViewVisibility visibility, double proposed,
                                     double minimum, std::optional<double> flexibleFixedSize, bool horizontal,
                                     double dividerSize) {
    if (!container || visibility == SplitViewVisibility::referenceOnly) return proposed;
    double total = horizontal ? container->width : container->height;
    // Never below zero: a window narrower than the fixed pane would give a
    // negative length otherwise.
    if (flexibleFixedSize && minimum <= *flexibleFixedSize) return std::max(0.0, total - *flexibleFixedSize - dividerSize);
    if (total > 2 * minimum) return std::min(std::max(proposed, minimum), total - minimum);
    if (total > minimum) return std::max(proposed, minimum);
    return proposed;
}

SplitViewLengthRange splitViewReferenceRange(double total, double minimum, double dividerSize) {
    const double whole = std::max(0.0, total - dividerSize);
    if (total > 2 * minimum) return {minimum, total - minimum};
    if (total > minimum) return {minimum, std::max(minimum, whole)};
    return {0, whole};
}

ui::Edge SplitView::flexibleViewEdge() const {
    switch (referenceEdge) {
        case ui::Edge::leading: return ui::Edge::trailing;
        case ui::Edge::trailing: return ui::Edge::leading;
        case ui::Edge::top: return ui::Edge::bottom;
        case ui::Edge::bottom: return ui::Edge::top;
    }
    return ui::Edge::trailing;
}

namespace {

// Writes the bound value clamped for a container size and visibility.
void applyClamp(const SplitView& split, std::optional<ui::Size> container, SplitViewVisibility visibility) {
    const auto& binding = split.sizingBehavior.value;
    double value = binding.get();
    if (split.sizingBehavior.kind == SplitViewSizingBehavior::Kind::exact) {
        binding.set(split.clampedReferenceSize(container, visibility, value));
        return;
    }
    if (!container) return;
    double total = split.primaryAxisLength(*container);
    // No fraction of nothing: 0/0 would stay NaN through every later clamp.
    if (!(total > 0)) return;
    binding.set(split.clampedReferenceSize(container, visibility, value * total) / total);
}

// The divider's place from the leading (top) edge, as GTK's paned
// separator reports it, and the range of that place.
struct DividerPlace {
    double total = 0;
    double position = 0;
    double minimum = 0;
    double maximum = 0;
};

std::optional<DividerPlace> dividerPlace(const SplitView& split, std::optional<ui::Size> container) {
    if (!container) return std::nullopt;
    DividerPlace p;
    p.total = split.primaryAxisLength(*container);
    if (!(p.total > 0)) return std::nullopt;
    const bool proportional = split.sizingBehavior.kind == SplitViewSizingBehavior::Kind::proportional;
    const double length = proportional ? split.sizingBehavior.value.get() * p.total : split.sizingBehavior.value.get();
    const auto range = splitViewReferenceRange(p.total, split.minimumPrimaryAxisSize, split.dividerSize);
    const double end = p.total - split.dividerSize;
    if (split.isReferenceViewFirst()) {
        p.position = length, p.minimum = range.minimum, p.maximum = range.maximum;
    } else {
        p.position = end - length, p.minimum = end - range.maximum, p.maximum = end - range.minimum;
    }
    return p;
}

// Puts the divider at `position` from the leading (top) edge, within the
// limits of a drag, as a drag would write it.
void placeDivider(const SplitView& split, std::optional<ui::Size> container, double position) {
    const auto place = dividerPlace(split, container);
    if (!place || !std::isfinite(position)) return;
    position = std::clamp(position, place->minimum, place->maximum);
    double length = split.isReferenceViewFirst() ? position : place->total - split.dividerSize - position;
    length = split.clampedReferenceSize(container, split.viewVisibility, length);
    if (split.sizingBehavior.kind == SplitViewSizingBehavior::Kind::exact) split.sizingBehavior.value.set(length);
    else split.sizingBehavior.value.set(length / place->total);
}

// Arrow keys move the divider a step on the screen (left and right as
// seen, up and down towards the top and bottom edges, or the leading and
// trailing ones); Home and End put it at its limits.
bool dividerKey(const SplitView& split, std::optional<ui::Size> container, bool mirrored, const ui::KeyPressEvent& key) {
    if (key.modifiers != ui::EventModifiers::none) return false;
    const auto place = dividerPlace(split, container);
    if (!place) return false;
    const double step = split.keyboardStep;
    const double across = mirrored && split.isHorizontal() ? -step : step;
    double target = place->position;
    if (key.key.key == "left") target -= across;
    else if (key.key.key == "right") target += across;
    else if (key.key.key == "up") target -= step;
    else if (key.key.key == "down") target += step;
    else if (key.key.key == "home") target = place->minimum;
    else if (key.key.key == "end") target = place->maximum;
    else return false;
    placeDivider(split, container, target);
    return true;
}

}  // namespace

View SplitView::body(ViewContext& ctx) const {
    auto containerSize = ctx.state<std::optional<ui::Size>>(std::nullopt);
    auto dragStart = ctx.state<std::optional<double>>(std::nullopt);
    const auto& setCursor = ctx.environment<ui::CursorKey>();
    // Right to left the panes are mirrored but the drag's window points are
    // not: a drag away from the reference edge runs the other way.
    const bool mirrored = ctx.environment<ui::LayoutDirectionKey>() == ui::LayoutDirection::rightToLeft;
    const bool horizontal = isHorizontal();
    const bool proportional = sizingBehavior.kind == SplitViewSizingBehavior::Kind::proportional;
    const double value = sizingBehavior.value.get();
    const auto container = *containerSize;
    auto self = *this;

    std::string resizeCursor = horizontal ? "ew-resize" : "ns-resize";
    auto setResize = [setCursor, resizeCursor] { setCursor(resizeCursor); };
    auto setArrow = [setCursor] { setCursor("default"); };

    // The reference pane's frame along the primary axis.
    std::optional<double> length;
    if (viewVisibility == ViewVisibility::all) {
        if (!proportional) length = value;
        else if (container) length = primaryAxisLength(*container) * value;
    }
    // Each pane is a layer of the keyboard: Return and Escape act in the
    // pane that holds it.
    View reference = referenceView | ui::keyboardLayer() | ui::frame(FrameSize{horizontal ? length : std::nullopt, horizontal ? std::nullopt : length});

    // Explicit ids keep each pane's identity (and state) when the flexible
    // pane comes and goes in front of a trailing reference pane.
    std::vector<View> panes{reference | ui::id(ui::ViewId("reference"))};
    if (viewVisibility == ViewVisibility::all) {
        View handle;
        if (!flexibleViewFixedSize) {
            auto changed = [self, dragStart, containerSize, setResize, mirrored](const DragValue& v) {
                const auto& binding = self.sizingBehavior.value;
                bool prop = self.sizingBehavior.kind == SplitViewSizingBehavior::Kind::proportional;
                auto c = *containerSize;
                if (!*dragStart) {
                    if (!prop) dragStart.set(binding.get());
                    else if (c) dragStart.set(binding.get() * self.primaryAxisLength(*c));
                } else {
                    double start = **dragStart;
                    double translation = self.primaryAxisLength(ui::Size{v.location.x - v.startLocation.x, v.location.y - v.startLocation.y});
                    if (mirrored && self.isHorizontal()) translation = -translation;
                    double proposed = self.isReferenceViewFirst() ? start + translation : start - translation;
                    double clamped = self.clampedReferenceSize(c, self.viewVisibility, proposed);
                    if (!prop) binding.set(clamped);
                    else if (c && self.primaryAxisLength(*c) > 0) binding.set(clamped / self.primaryAxisLength(*c));
                }
                setResize();
            };
            auto ended = [dragStart, setArrow](const DragValue&) {
                dragStart.set(std::nullopt);
                setArrow();
            };
            handle = ui::Color::clear | ui::frame(FrameSize{horizontal ? std::optional(6.0) : std::nullopt, horizontal ? std::nullopt : std::optional(6.0)}) |
                     ui::contentShape(ui::Rectangle{}) |
                     ui::gesture(DragGesture{.minimumDistance = 0, .coordinateSpace = CoordinateSpace::global}.onChanged(changed).onEnded(ended)) |
                     ui::onContinuousHover(CoordinateSpace::global, [setResize, setArrow](HoverPhase p) {
                         if (p.active) setResize();
                         else setArrow();
                     });
            // Known once measured: the divider's place and range.
            if (const auto place = dividerPlace(*this, container)) {
                handle = std::move(handle) | ui::accessibilityAdjustableValue({
                                                 .role = ui::AccessibilityRole::splitter,
                                                 .label = dividerAccessibilityLabel.empty() ? "Divider"
                                                                                            : dividerAccessibilityLabel,
                                                 .range = {place->position, place->minimum, place->maximum},
                                                 .valueText = {},
                                                 .adjust = [self, containerSize](double position) {
                                                     placeDivider(self, *containerSize, position);
                                                 },
                                             });
            }
            handle = std::move(handle) | ui::focusable() |
                     ui::onKeyPress([self, containerSize, mirrored](const ui::KeyPressEvent& key) {
                         return dividerKey(self, *containerSize, mirrored, key);
                     });
        }
        View divider = colorFromNSColor(NSColor::separatorColor()) |
                       ui::frame(FrameSize{horizontal ? std::optional(dividerSize) : std::nullopt, horizontal ? std::nullopt : std::optional(dividerSize)}) |
                       ui::zIndex(1) | ui::overlay(handle);
        std::vector<View> inner{divider, flexibleView | ui::keyboardLayer()};
        if (!isReferenceViewFirst()) std::reverse(inner.begin(), inner.end());
        View innerStack = horizontal ? ui::HStack(ui::HStackOptions{.spacing = 0}, inner) : ui::VStack(ui::VStackOptions{.spacing = 0}, inner);
        // Hidden or shown inside an animation, the flexible pane and its
        // divider leave towards (and come in from) the flexible pane's edge.
        panes.push_back(innerStack | ui::zIndex(1) | ui::transition(ui::AnyTransition::move(flexibleViewEdge())) |
                        ui::id(ui::ViewId("flexible")));
    }
    if (!isReferenceViewFirst()) std::reverse(panes.begin(), panes.end());
    View stack = horizontal ? ui::HStack(ui::HStackOptions{.spacing = 0}, panes) : ui::VStack(ui::VStackOptions{.spacing = 0}, panes);

    return stack | ui::onGeometryChange([](const GeometryProxy& g) { return g.size; },
                                    [containerSize](const ui::Size& s) { containerSize.set(s); }) |
           ui::onChange<std::optional<ui::Size>>(container, [self](const std::optional<ui::Size>&, const std::optional<ui::Size>& now) {
               applyClamp(self, now, self.viewVisibility);
           }) |
           ui::onChange<SplitViewVisibility>(viewVisibility, [self, containerSize](const SplitViewVisibility&, const SplitViewVisibility& now) {
               applyClamp(self, *containerSize, now);
           });
}

}  // namespace nvk
