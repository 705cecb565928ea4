#include "nvk/NSScrollView.h"

#include "nvk/NotificationCenter.h"

#include <cairo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace nvk {

namespace {
NSScrollerStyle preferredStyle = NSScrollerStyle::overlay;
// The knob never gets shorter than this, however long the document.
constexpr double kMinimumKnobLength = 18;
constexpr double kKnobInset = 2;

void roundedRect(cairo_t* cr, Rect r, double radius) {
    radius = std::min({radius, r.width() / 2, r.height() / 2});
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
    preferredStyle = style;
    NotificationCenter::defaultCenter().post(std::string(preferredScrollerStyleDidChangeNotification));
}

double NSScroller::scrollerWidth(NSControlSize size, NSScrollerStyle style) {
    if (style == NSScrollerStyle::overlay) return 0;
    return size == NSControlSize::small || size == NSControlSize::mini ? 11 : 15;
}

bool NSScroller::isCompatibleWithOverlayScrollers() const { return typeid(*this) == typeid(NSScroller); }

void NSScroller::setDoubleValue(double value) {
    value = std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
    if (value == value_) return;
    value_ = value;
    setNeedsDisplay(true);
}

void NSScroller::setKnobProportion(double proportion) {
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

Rect NSScroller::rectForPart(NSScrollerPart part) const {
    const Rect b = bounds();
    const bool vertical = isVertical();
    const double length = vertical ? b.height() : b.width();
    const double slot = std::max(0.0, length - 2 * kKnobInset);
    const bool hasKnob = enabled_ && proportion_ < 1 && slot > 0;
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

ScrollerStyleSetting::ScrollerStyleSetting(const std::string& schemaId, std::string key) : key_(std::move(key)) {
    // Looked up first: g_settings_new() aborts the process on a missing schema.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
    if (!schema) return;
    if (g_settings_schema_has_key(schema, key_.c_str())) {
        settings_ = g_settings_new_full(schema, nullptr, nullptr);
        const std::string signal = "changed::" + key_;
        handler_ = g_signal_connect(settings_, signal.c_str(), G_CALLBACK(&ScrollerStyleSetting::changed), this);
        apply();
    }
    g_settings_schema_unref(schema);
}

ScrollerStyleSetting::~ScrollerStyleSetting() {
    if (!settings_) return;
    g_signal_handler_disconnect(settings_, handler_);
    g_object_unref(settings_);
}

void ScrollerStyleSetting::apply() {
    NSScroller::setPreferredScrollerStyle(g_settings_get_boolean(settings_, key_.c_str()) ? NSScrollerStyle::overlay
                                                                                        : NSScrollerStyle::legacy);
}

void ScrollerStyleSetting::changed(GSettings*, const char*, void* self) { static_cast<ScrollerStyleSetting*>(self)->apply(); }

}  // namespace nvk
