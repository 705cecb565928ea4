/*
 * Draws progress as a ring or as a labelled horizontal bar. The ring shows a spinning, fading arc
 * while no fraction is known and an animated fill once there is one, both built on the same
 * polyline arc. The bar stacks track, fill and label, with its text formatted for the locale
 * through ICU. The progress fraction is clamped to 0 to 1 before it is drawn or reported as the
 * accessible range, while the text is made from the value as given.
 */
#include "nvk/ProgressStyles.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nvk/AssetTokens.h"
#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/Locale.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Path.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk {

// The view layer's names this file uses (declarations, not a directive:
// a directive would reach the other files of a unity batch).
using ui::Alignment;
using ui::Animation;
using ui::AnyTransition;
using ui::FillRule;
using ui::FlexibleFrame;
using ui::FrameSize;
using ui::GeometryProxy;
using ui::GeometryReader;
using ui::HStack;
using ui::If;
using ui::Path;
using ui::Point;
using ui::ProgressViewStyleConfiguration;
using ui::Rect;
using ui::RoundedRectangle;
using ui::ShapePaint;
using ui::StrokeStyle;
using ui::Text;
using ui::VerticalAlignment;
using ui::View;
using ui::ViewContext;
using ui::ZStack;
using ui::animatableValue;
using ui::animation;
using ui::animationsDisabledByBuild;
using ui::fixedSize;
using ui::foregroundStyle;
using ui::frame;
using ui::kInfinity;
using ui::onAppear;
using ui::onDisappear;
using ui::opacity;
using ui::padding;
using ui::shapeView;
using ui::transition;
using ui::withAnimation;

namespace {

constexpr double kTau = 2 * std::numbers::pi;

// NaN is tested first because std::clamp would hand it back: each comparison with it is false. So
// NaN counts as 0, 1.3 as 1 and -0.2 as 0.
double clamp01(double f) { return std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0); }

// The arc of the circle inscribed in r and inset by `inset`, from `from` to
// `to` (fractions of a turn, clockwise from the top), turned by `rotation`
// radians.
Path arc(Rect r, double inset, double from, double to, double rotation) {
    Path p;
    const double radius = std::min(r.width(), r.height()) / 2 - inset;
    // An empty path covers a rectangle too small for the inset as well as an arc of no length, so
    // progress 0 draws nothing, not even a round cap.
    if (radius <= 0 || to <= from) return p;
    const Point c = r.center();
    // A full turn takes 96 line segments and a quarter takes 24; a very short arc still gets 2.
    const int steps = std::max(2, static_cast<int>(std::ceil(96 * (to - from))));
    for (int i = 0; i <= steps; ++i) {
        // Angle 0 points to the right, so a quarter turn is taken off to start at the top. As y
        // grows downwards, a rising angle runs clockwise: at 0.25 of a turn with no rotation, a is
        // 0 and the point lies at the right.
        const double a = -std::numbers::pi / 2 + rotation + kTau * (from + (to - from) * i / steps);
        const Point point{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
        i == 0 ? p.moveTo(point) : p.lineTo(point);
    }
    return p;
}

View strokedArc(double inset, double from, double to, double rotation, ui::Color color, StrokeStyle stroke) {
    // Only the address of this static is passed on, so the arcs made here share one key whatever
    // their parameters are.
    static const char key = 0;
    return shapeView([=](Rect r) { return arc(r, inset, from, to, rotation); },
                     ShapePaint{false, color, FillRule::nonZero, std::move(stroke)}, &key);
}

// The indeterminate arc: three quarters, fading from its head back to its
// tail, in segments (the layer strokes with one colour at a time).
View spinnerArc(const NorvIKCircularProgressStyle& s, double rotation) {
    constexpr int kSegments = 24;
    constexpr double kLength = 0.75;
    std::vector<View> segments;
    StrokeStyle butt = s.stroke;
    // Flat ends keep neighbouring segments from running into each other; with round caps on each,
    // the translucent colours would add up to darker spots at the joints. Only the last segment,
    // the head, keeps the cap of the style.
    butt.lineCap = StrokeStyle::Cap::butt;
    for (int i = 0; i < kSegments; ++i) {
        // A segment spans 0.75 / 24 = 0.03125 of a turn. Its opacity is taken at its middle, from
        // 0.5 / 24, about 0.02, at the tail to 23.5 / 24, about 0.98, at the head.
        const double from = kLength * i / kSegments, to = kLength * (i + 1) / kSegments;
        const bool head = i == kSegments - 1;
        segments.push_back(strokedArc(s.stroke.lineWidth / 2, from, to, rotation,
                                      s.indeterminateColor.opacity((i + 0.5) / kSegments), head ? s.stroke : butt));
    }
    return ZStack(std::move(segments));
}

struct IndeterminateSpinner {
    NorvIKCircularProgressStyle style;
    View body(ViewContext& ctx) const {
        // Holds just the end that the rotation is heading for. Disappearing sets it back to false
        // with no animation, so the next appearance again has a change to animate.
        auto isAnimating = ctx.state(false);
        auto s = style;
        const bool disabled = animationsDisabledByBuild();
        // Rotation 0 and a full turn look the same, so each repeat joins up with the last without
        // a visible jump.
        return animatableValue(isAnimating.get() ? kTau : 0.0, [s](double rotation) { return spinnerArc(s, rotation); }) |
               frame(style.size, style.size) | onAppear([isAnimating, s, disabled] {
                   // With animations disabled the state is set directly, and the arc stands still
                   // at a full turn.
                   if (disabled) {
                       isAnimating.set(true);
                       return;
                   }
                   // Passing false turns autoreverse off; otherwise the arc would spin back after
                   // each turn.
                   withAnimation(s.indeterminateAnimation.repeatForever(false), [&] { isAnimating.set(true); });
               }) |
               onDisappear([isAnimating] { withAnimation(std::nullopt, [&] { isAnimating.set(false); }); });
    }
};

View determinateRing(const NorvIKCircularProgressStyle& s, double fraction) {
    // The track takes only the line width from the style, not its caps or joins, since it runs the
    // whole way round.
    StrokeStyle track;
    track.lineWidth = s.stroke.lineWidth;
    // Clamped before it serves as the animation's trigger, so a step from 1.2 to 1.5 is no change
    // and starts nothing.
    const double f = clamp01(fraction);
    auto fill = animatableValue(f, [s](double presented) {
                    return strokedArc(s.stroke.lineWidth / 2, 0, presented, 0, s.determinateFill, s.stroke);
                }) |
                animation(s.determinateAnimation, f);
    return ZStack({strokedArc(s.stroke.lineWidth / 2, 0, 1, 0, s.determinateBackground, track), fill}) |
           frame(s.size, s.size);
}

}  // namespace

StrokeStyle NorvIKCircularProgressStyle::defaultStroke() {
    StrokeStyle s;
    s.lineWidth = 4;
    s.lineCap = StrokeStyle::Cap::round;
    s.lineJoin = StrokeStyle::Join::miter;
    s.miterLimit = 10;
    return s;
}

View NorvIKCircularProgressStyle::makeBody(ViewContext&, const ProgressViewStyleConfiguration& c) const {
    auto fade = transition(AnyTransition::opacity().animation(Animation::easeInOut()));
    // The spinner sits in the true branch and the ring in the false branch of the same
    // conditional, so going from one to the other swaps branches and lets the fade run. Changing
    // the fraction alone stays within the ring's branch.
    if (!c.fractionCompleted) return If(true, View(IndeterminateSpinner{*this}) | fade, View());
    return If(false, View(), determinateRing(*this, *c.fractionCompleted) | fade);
}

std::string percentText(double value, const std::string& localeIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeIdentifier.c_str());
    // The percent unit only adds the sign, with the placing and spacing of the locale; the scale
    // of ten to the power 2 is what turns 0.42 into 42. Integer precision then rounds away the
    // decimals, so 0.423 also reads as 42.
    const auto formatter = icu::number::NumberFormatter::withLocale(locale)
                               .unit(icu::NoUnit::percent())
                               .scale(icu::number::Scale::powerOfTen(2))
                               .precision(icu::number::Precision::integer());
    std::string text;
    // One status runs through both steps. ICU functions do nothing when handed a status that has
    // already failed, so a single test afterwards covers the whole chain.
    formatter.formatDouble(value, status).toString(status).toUTF8String(text);
    if (U_FAILURE(status) || text.empty()) {
        std::string plain = std::to_string(value);
        return plain + "%";
    }
    return text;
}

PercentProgressBar PercentProgressBar::bordered(float value, ui::Color accentColor, ui::Color backgroundColor,
                                                double borderWidth, std::optional<View> icon) {
    // What is not set here, such as corner radii, paddings and fonts, keeps the defaults of the
    // class.
    PercentProgressBar bar;
    bar.value = value;
    bar.accentColor = accentColor;
    bar.backgroundColor = backgroundColor;
    bar.borderWidth = borderWidth;
    bar.icon = std::move(icon);
    // The fill is a faint tint of the accent colour, so the label, drawn in the full accent
    // colour, still stands out on it.
    bar.fillColor = accentColor.opacity(0.16);
    return bar;
}

PercentProgressBar PercentProgressBar::filled(float value, ui::Color accentColor, ui::Color fillColor, ui::Color backgroundColor,
                                              std::optional<View> icon) {
    const auto semibold = nvk::Font::Weight::semibold();
    const auto standard = NorvIKFont::SizeDesign::defaultDesign();
    PercentProgressBar bar;
    bar.value = value;
    bar.accentColor = accentColor;
    bar.backgroundColor = backgroundColor;
    bar.borderWidth = 0;
    bar.icon = std::move(icon);
    bar.fillColor = fillColor;
    bar.cornerRadius = 10;
    // The fill has no overlay padding and reaches the edge of the track, so it needs the same
    // radius of 10 for their corners to coincide.
    bar.fillCornerRadius = 10;
    bar.contentPadding = {8, 12, 8, 12};
    bar.overlayPadding = 0;
    bar.textFont = NorvIKFont::size(17, semibold, standard);
    bar.iconFont = NorvIKFont::size(20, semibold, standard);
    bar.iconSize = 20;
    return bar;
}

std::string PercentProgressBar::labelString(double value, const std::string& localeIdentifier) {
    // The two arguments describe the pieces added below: five literal characters in " full" and
    // one inserted string. The percentage goes in as an argument and not as literal text, so one
    // key serves all values.
    CustomLocalizedStringKey::StringInterpolation key(5, 1);
    key.appendLiteral("");
    key.appendString(percentText(value, localeIdentifier));
    key.appendLiteral(" full");
    return CustomLocalizedStringKey(std::move(key)).localizedString();
}

std::string PercentProgressBar::labelString(double value) { return labelString(value, Locale::current().identifier()); }

View PercentProgressBar::body() const {
    const ui::Color border = Assets::Color::OneOff::appForeground().opacity(0.1);
    View track = ZStack({RoundedRectangle(cornerRadius).fill(backgroundColor),
                         RoundedRectangle(cornerRadius).strokeBorder(border, borderWidth)});
    const double fraction = clamp01(value);
    // Local copies let the closure below hold its own values; naming the members there would need
    // a pointer to this bar, which may be gone when the closure runs.
    const ui::Color fillColor_ = fillColor;
    const double radius = fillCornerRadius;
    // The reader sits inside the overlay padding, so its width is what the padding leaves: with
    // 200 points and a fraction of 0.25 the fill is 50 wide.
    View fill = GeometryReader([fraction, fillColor_, radius](const GeometryProxy& proxy) {
                    return RoundedRectangle(radius).fill(fillColor_) | animation(Animation::linear(), fraction) |
                           frame(FrameSize{.width = fraction * proxy.size.width});
                }) |
                padding(overlayPadding);
    std::vector<View> row;
    if (icon) {
        // The font is set on the icon itself, so it holds against the text font put round the
        // whole row later. With no icon font, the icon takes the text font.
        View i = *icon | nvk::font(iconFont.value_or(textFont));
        if (iconSize) i = std::move(i) | frame(*iconSize, *iconSize);
        row.push_back(std::move(i));
    }
    row.push_back(Text(labelString(value)));
    // The unbounded width stretches the label across the bar, and the leading alignment keeps icon
    // and text at its start.
    View label = HStack({.alignment = VerticalAlignment::center, .spacing = 4}, std::move(row)) | nvk::font(textFont) |
                 foregroundStyle(accentColor) | padding(contentPadding) |
                 frame(FlexibleFrame{.maxWidth = kInfinity, .alignment = Alignment::leading});
    // One progress display for a reader: named by its label, its fraction
    // within bounds.
    ui::AccessibilityAttributes a{.label = labelString(value), .value = percentText(value, Locale::current().identifier()),
                                  .role = ui::AccessibilityRole::progressIndicator};
    a.range = ui::AccessibilityRange{fraction, 0, 1};
    // Stacked from back to front, so the label lies over the fill. The height is fixed to the
    // ideal one while the width stays flexible; without that, the track and the geometry reader
    // would take all the height on offer.
    return ZStack(Alignment::leading, {track, fill, label}) | fixedSize(false, true) | ui::accessibilityElement(std::move(a));
}

}  // namespace nvk
