/*
 * Draws a scroll bar's slot and knob with cairo and works out where its parts lie from a value and
 * a proportion, both held between 0 and 1. The setters store a changed value and ask for a redraw;
 * rectForPart turns the stored state into rectangles, and drawing reads its geometry from there.
 * One preferred style is shared by the whole process. A desktop setting writes that style, and a
 * change to it is announced through the notification centre.
 */
#include "nvk/NSScrollView.h"

#include "nvk/NotificationCenter.h"

#include <cairo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>

namespace nvk {

namespace {
NSScrollerStyle preferredStyle = NSScrollerStyle::overlay;
// The knob never gets shorter than this, however long the document.
constexpr double kMinimumKnobLength = 18;
constexpr double kKnobInset = 2;

// Only lays down the path; the caller sets the colour and fills. The radius is cut to half the
// shorter side so that opposite corners cannot overlap.
void roundedRect(cairo_t* cr, Rect r, double radius) {
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    // Keeps cairo from joining the first arc to an earlier current point with a stray line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}
}  // namespace

std::shared_ptr<NSScroller> NSScroller::make(Rect frame) { return std::make_shared<NSScroller>(frame); }

NSScrollerStyle NSScroller::preferredScrollerStyle() { return preferredStyle; }

void NSScroller::setPreferredScrollerStyle(NSScrollerStyle style) {
    if (style == preferredStyle) return;
    // Stored before posting, so an observer that asks for the preferred style gets the new one.
    preferredStyle = style;
    NotificationCenter::defaultCenter().post(std::string(preferredScrollerStyleDidChangeNotification));
}

double NSScroller::scrollerWidth(NSControlSize size, NSScrollerStyle style) {
    if (style == NSScrollerStyle::overlay) return 0;
    return size == NSControlSize::small || size == NSControlSize::mini ? 11 : 15;
}

// Compares the exact dynamic type, so an instance of a subclass gets false here.
bool NSScroller::isCompatibleWithOverlayScrollers() const { return typeid(*this) == typeid(NSScroller); }

void NSScroller::setDoubleValue(double value) {
    // NaN is caught first because clamp would let it through, and it never compares equal to the
    // stored value. Comparing after the clamp means 1.2 causes no redraw when the value is already
    // 1.
    value = std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
    if (value == value_) return;
    value_ = value;
    setNeedsDisplay(true);
}

void NSScroller::setKnobProportion(double proportion) {
    // NaN becomes 1, which rectForPart reads as nothing to scroll: no knob.
    proportion = std::isnan(proportion) ? 1 : std::clamp(proportion, 0.0, 1.0);
    if (proportion == proportion_) return;
    proportion_ = proportion;
    setNeedsDisplay(true);
}

void NSScroller::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    setNeedsDisplay(true);
}

void NSScroller::setScrollerStyle(NSScrollerStyle style) {
    if (style == style_) return;
    style_ = style;
    setNeedsDisplay(true);
}

void NSScroller::setKnobStyle(NSScrollerKnobStyle style) {
    if (style == knobStyle_) return;
    knobStyle_ = style;
    setNeedsDisplay(true);
}

// Positions run along the longer direction of travel. With a length of 104 the slot is 100; a
// proportion of 0.1 gives 10, raised to 18, and a value of 0.5 starts the knob at 2 + 82 * 0.5 =
// 43. The page parts are then 0 to 43 and 61 to 104.
Rect NSScroller::rectForPart(NSScrollerPart part) const {
    const Rect b = bounds();
    const bool vertical = isVertical();
    const double length = vertical ? b.height() : b.width();
    const double slot = std::max(0.0, length - 2 * kKnobInset);
    const bool hasKnob = enabled_ && proportion_ < 1 && slot > 0;
    // The slot length has the last word, so in a slot shorter than the minimum the knob fills it
    // and its travel is 0, not negative.
    double knobLength = std::min(slot, std::max(kMinimumKnobLength, slot * proportion_));
    double knobStart = kKnobInset + (slot - knobLength) * value_;
    auto along = [&](double start, double size) {
        return vertical ? Rect{b.minX(), b.minY() + start, b.width(), size} : Rect{b.minX() + start, b.minY(), size, b.height()};
    };
    switch (part) {
    case NSScrollerPart::knobSlot: return b;
    case NSScrollerPart::knob: {
        if (!hasKnob) return {};
        Rect k = along(knobStart, knobLength);
        // Inset across only; knobStart already holds the inset along the length.
        return vertical ? Rect{k.minX() + kKnobInset, k.minY(), std::max(0.0, k.width() - 2 * kKnobInset), k.height()}
                        : Rect{k.minX(), k.minY() + kKnobInset, k.width(), std::max(0.0, k.height() - 2 * kKnobInset)};
    }
    case NSScrollerPart::decrementPage: return hasKnob ? along(0, knobStart) : Rect{};
    case NSScrollerPart::incrementPage:
        return hasKnob ? along(knobStart + knobLength, length - knobStart - knobLength) : Rect{};
    case NSScrollerPart::noPart: return {};
    }
    return {};
}

void NSScroller::drawRect(Rect) {
    drawKnobSlotInRect(rectForPart(NSScrollerPart::knobSlot), false);
    drawKnob();
}

void NSScroller::drawKnobSlotInRect(Rect slotRect, bool) {
    cairo_t* cr = NSGraphicsContext::currentContext();
    if (!cr) return;
    const bool dark = effectiveAppearance().isDarkAppearance();
    // Overlay tracks are a faint wash over the content.
    const double alpha = style_ == NSScrollerStyle::overlay ? 0.5 : 1;
    if (dark) {
        cairo_set_source_rgba(cr, 0.17, 0.17, 0.17, alpha);
    } else {
        cairo_set_source_rgba(cr, 0.98, 0.98, 0.98, alpha);
    }
    cairo_rectangle(cr, slotRect.minX(), slotRect.minY(), slotRect.width(), slotRect.height());
    cairo_fill(cr);
}

void NSScroller::drawKnob() {
    cairo_t* cr = NSGraphicsContext::currentContext();
    Rect knob = rectForPart(NSScrollerPart::knob);
    if (!cr || knob.width() <= 0 || knob.height() <= 0) return;
    bool light = knobStyle_ == NSScrollerKnobStyle::light ||
                 (knobStyle_ == NSScrollerKnobStyle::defaultStyle && effectiveAppearance().isDarkAppearance());
    if (light) {
        cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
    } else {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    }
    roundedRect(cr, knob, std::min(knob.width(), knob.height()) / 2);
    cairo_fill(cr);
}

// MARK: - The desktop's setting

ScrollerStyleSetting::ScrollerStyleSetting(const std::string& schemaId, std::string key)
    : setting_(schemaId, std::move(key), [this] { apply(); }) {
    // The callback holds this, so the object must stay at its address. Without the setting, the
    // preferred style keeps its current value.
    if (setting_.isAvailable()) apply();
}

ScrollerStyleSetting::~ScrollerStyleSetting() = default;

void ScrollerStyleSetting::apply() {
    NSScroller::setPreferredScrollerStyle(setting_.boolValue() ? NSScrollerStyle::overlay : NSScrollerStyle::legacy);
}

}  // namespace nvk
