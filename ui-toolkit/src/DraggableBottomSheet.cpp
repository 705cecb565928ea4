/*
 * Draws a sheet pinned to the bottom of its space, whose height follows drags, keys and
 * accessibility adjustments. A drag moves only a temporary translation, and the visible height is
 * worked out from the committed height and that translation. On release the model picks a resting
 * height to commit or asks for dismissal. Keys and adjustments skip the translation and write the
 * committed height directly.
 */
#include "nvk/DraggableBottomSheet.h"

#include "nvk/ui/TextInputCover.h"

#include <algorithm>
#include <cmath>

#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Keyboard.h"

#include "nvk/ui/Animatable.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

// Returns the distinct resting heights in ascending order, as the binary searches below need. The
// ideal and upper heights always go in, so callers may take front() and back().
std::vector<double> bottomSheetRestingHeights(const DraggableBottomSheetLimits& limits, double availableHeight) {
    std::vector<double> heights;
    if (limits.minHeight) heights.push_back(*limits.minHeight);
    heights.push_back(limits.idealHeight);
    heights.push_back(limits.upper(availableHeight));
    std::sort(heights.begin(), heights.end());
    // unique drops only neighbouring equals, hence the sort first: 300, 600, 600 becomes 300, 600.
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    return heights;
}

namespace {

// The committed height after a key on the sheet's control: the next
// resting height up or down, or the lowest or highest one.
std::optional<double> sheetHeightForKey(const std::vector<double>& heights, double committed, const ui::KeyPressEvent& key) {
    // An empty result means the key is not handled here, which includes any press with a modifier
    // held.
    if (key.modifiers != ui::EventModifiers::none || heights.empty()) return std::nullopt;
    const std::string& k = key.key.key;
    if (k == "home") return heights.front();
    if (k == "end") return heights.back();
    if (k == "up" || k == "right") {
        // Takes the first height strictly above the committed one, which may lie between resting
        // heights: with 100, 300, 600, both 300 and 350 step up to 600.
        auto above = std::upper_bound(heights.begin(), heights.end(), committed);
        return above == heights.end() ? heights.back() : *above;
    }
    if (k == "down" || k == "left") {
        // lower_bound stops at the first height not below the committed one, so its predecessor is
        // strictly lower: 350 steps to 300, and 300 to 100.
        auto below = std::lower_bound(heights.begin(), heights.end(), committed);
        return below == heights.begin() ? heights.front() : *std::prev(below);
    }
    return std::nullopt;
}

}  // namespace

ui::View DraggableBottomSheet::body(ui::ViewContext& ctx) const {
    // The live translation: a gesture state, back to 0 when the drag ends.
    auto translationState = ctx.state(0.0);
    auto translation = translationState.binding();
    const DraggableBottomSheetLimits limits{minHeight, idealHeight, maxHeight};
    const auto self = *this;
    // This snapshot drives the layout and is passed on to currentDragOffset by the onChange at the
    // end; the gesture's update reads the live binding instead.
    const double t = translation.get();
    return ui::GeometryReader([self, limits, translation, t](const ui::GeometryProxy& proxy) {
               const double H = proxy.size.height;
               const double committed = self.currentHeight.get();
               const double height = limits.sheetHeight(committed, t, H);
               // Uses the same inputs as the height, so the sheet's look can switch in the middle
               // of a drag, before anything is committed.
               const bool atMax = limits.isAtMaxHeight(committed, t, H);
               const auto spring = ui::Animation::spring(0.3, 0.85, 0.25);

               auto sample = [](const ui::DragValue& v) {
                   return DragSample{v.translation.width, v.translation.height, v.location.y, v.predictedEndLocation.y};
               };
               ui::DragGesture drag{.minimumDistance = 20, .coordinateSpace = ui::CoordinateSpace::local};
               drag.update = [translation](const ui::DragValue* v) {
                   // Starting from the stored value means a mostly sideways sample leaves the
                   // sheet where the last vertical one put it.
                   double next = translation.get();
                   if (!v) {
                       next = 0;
                   } else if (std::abs(v->translation.width) < std::abs(v->translation.height)) {
                       next = v->translation.height;
                   }
                   if (next != translation.get()) translation.set(next);
               };
               drag.changed = [self, limits, H, sample](const ui::DragValue& v) {
                   self.isDragging.set(bottomSheetIsDragging(limits, self.currentHeight.get(), sample(v), H));
               };
               // A drag the window lost springs back: the translation resets
               // and nothing is committed.
               drag.cancelled = [self] {
                   if (self.isDragging.get()) self.isDragging.set(false);
               };
               drag.ended = [self, limits, H, sample](const ui::DragValue& v) {
                   // The drag itself does not write currentHeight, so the release translation is
                   // still measured from the committed height.
                   const auto release = bottomSheetRelease(limits, self.currentHeight.get(), sample(v), H);
                   if (release.writesIsDragging) self.isDragging.set(false);
                   if (release.newHeight) self.currentHeight.set(*release.newHeight);
                   // Calling an empty std::function throws, so a sheet without a dismiss callback
                   // skips this.
                   if (release.dismiss && self.dismiss) self.dismiss();
               };

               // The drag indicator's place as a control. An outline takes
               // no pointer: presses there are the sheet's drag.
               const auto heights = bottomSheetRestingHeights(limits, H);
               auto commit = [self, heights](double h) {
                   // NaN would pass through std::clamp and compare unequal to the current height,
                   // and so would be committed.
                   if (!std::isfinite(h)) return;
                   h = std::clamp(h, heights.front(), heights.back());
                   if (h != self.currentHeight.get()) self.currentHeight.set(h);
               };
               ui::View handle = ui::Rectangle().stroke(ui::Color::clear, 0) | ui::frame(48, 20) |
                                 ui::accessibilityAdjustableValue({
                                     .role = ui::AccessibilityRole::slider,
                                     .label = self.accessibilityLabel.empty() ? "Sheet height" : self.accessibilityLabel,
                                     .range = {committed, heights.front(), heights.back()},
                                     .valueText = {},
                                     .adjust = commit,
                                 }) |
                                 ui::focusable() | ui::onKeyPress([self, heights, commit](const ui::KeyPressEvent& key) {
                                     // Reads the height at the time of the press, not the one
                                     // captured at layout. Up at the highest height still returns
                                     // a value, so the key counts as handled though commit writes
                                     // nothing.
                                     auto h = sheetHeightForKey(heights, self.currentHeight.get(), key);
                                     if (h) commit(*h);
                                     return h.has_value();
                                 });
               ui::View indicator = atMax ? ui::View() : ui::View(ui::Capsule(ui::RoundedCornerStyle::continuous).fill(self.dragIndicatorColor) |
                                                                  ui::frame(36, 4) | ui::padding(ui::EdgeSet(ui::Edge::top), 6));
               // At the maximum height the corners turn square and the shadow's opacity drops to
               // 0.
               ui::View background = ui::RoundedRectangle(atMax ? 0 : 24).fill(self.backgroundColor) |
                                     ui::shadow(ui::Color::black.opacity(self.shouldHaveBackgroundShadow && !atMax ? 0.2 : 0), 8, 0, -2);
               if (atMax) background = std::move(background) | ui::ignoresSafeArea();
               // The real text widgets of views beneath the sheet must not show through it.
               background = std::move(background) | ui::coversTextInput();
               // Modifier order matters here. The inner frame fixes the height whatever the
               // content needs, the background then fills that frame, and the outer frame pins the
               // result to the bottom: with H 800 and height 300, the top 500 stay empty. The 1e9
               // width stands for no limit.
               return ui::VStack({self.content | ui::padding(ui::EdgeSet(ui::Edge::bottom), 16)}) |
                      ui::background(std::move(handle), ui::Alignment::top) |
                      ui::overlay(std::move(indicator), ui::Alignment::top) |
                      ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .minHeight = height, .maxHeight = height}) |
                      ui::background(std::move(background)) |
                      ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .minHeight = H, .maxHeight = H, .alignment = ui::Alignment::bottom}) |
                      ui::animation(spring, t) | ui::animation(spring, committed) | ui::animation(spring, atMax) |
                      ui::simultaneousGesture(drag, self.dragGestureMask) |
                      // Escape does what a drag down past the lowest height does.
                      ui::accessibilityAction(ui::AccessibilityActionKind::escape,
                                              self.minHeight || !self.dismiss ? std::function<void()>() : self.dismiss) |
                      ui::onAppear([self] { self.currentHeight.set(self.idealHeight); }) |
                      // Its default and cancel actions are its own, not the page's beneath.
                      ui::keyboardLayer();
           }) |
           ui::ignoresSafeArea(ui::SafeAreaRegions::all, ui::EdgeSet(ui::Edge::bottom)) |
           ui::onChange<double>(t, [offset = currentDragOffset](const double&, const double& now) { offset.set(now); });
}

}  // namespace nvk
