#include "nvk/ShineEffect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nvk/GeometryExtensions.h"
#include "nvk/ui/DrawingEffect.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/LayoutDirection.h"
#include "nvk/ui/Gradient.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

double shineProgress(double animatableData) {
    return static_cast<double>(std::fmod(static_cast<float>(animatableData), 1.0f));
}

double sineAmplitude(double progress) { return std::sin(progress); }

namespace {

// sin(x)^intensity at 0, s, 2s, ... through pi (an end a step lands on
// exactly is kept), each times `factor`.
std::vector<double> stopOpacities(double stride, double intensity, double factor) {
    std::vector<double> out;
    for (int i = 0;; ++i) {
        double x = i * stride;
        if (x > std::numbers::pi || !(stride > 0)) break;
        out.push_back(std::pow(std::sin(x), intensity) * factor);
    }
    return out;
}

}  // namespace

ShineModifier::Band ShineModifier::band(ui::Size size, double p) const {
    Band b;
    b.angle = angle ? *angle : std::atan2(size.height, size.width);
    b.bounds = rotatedBoundingRect(ui::Rect(0, 0, size.width, size.height), b.angle);
    b.opacities = stopOpacities(gradientStride, pulseIntensity, amplitude ? amplitude(p) : 1);
    const ui::Rect& r = b.bounds;
    b.center = {r.minX() - 0.5 * r.width() + 2 * r.width() * p, r.midY()};
    b.opacity = 1 - std::pow(p, 8);
    return b;
}

namespace {

// The band at progress 0 as one linear gradient along the rotated axis,
// from its leading to its trailing end (2 × R.width long; beyond the ends
// it pads with its end colours, which are transparent). Later progress only
// moves the band along the axis, by 2 × R.width × progress: the gradient
// fills an upright rectangle that covers the view wherever the move takes
// it, and the drawing effect moves it. So a frame of the sweep draws again
// under a new translation and opacity without evaluating or laying out
// anything, and the fill stays an upright box (a rotated one costs a
// coverage mask per frame).
struct BandFrame {
    ui::Rect cover;   // the rectangle, in the view's coordinates at progress 0
    ui::Point start;  // the gradient's ends at progress 0
    ui::Point end;
    ui::Point travel;  // the move from progress 0 to 1
};

BandFrame bandFrame(const ShineModifier& shine, ui::Size size) {
    const double angle = shine.angle ? *shine.angle : std::atan2(size.height, size.width);
    const double length = rotatedBoundingRect(ui::Rect(0, 0, size.width, size.height), angle).width();
    const ui::Point axis{std::cos(angle), std::sin(angle)};
    const ui::Point pivot{size.width / 2, size.height / 2};
    BandFrame f;
    // The band's centre at progress p is pivot + axis × R.width × (2p − 1).
    f.start = {pivot.x - 2 * length * axis.x, pivot.y - 2 * length * axis.y};
    f.end = pivot;
    f.travel = {2 * length * axis.x, 2 * length * axis.y};
    const double x0 = std::min(0.0, -f.travel.x), x1 = std::max(size.width, size.width - f.travel.x);
    const double y0 = std::min(0.0, -f.travel.y), y1 = std::max(size.height, size.height - f.travel.y);
    f.cover = ui::Rect(x0, y0, x1 - x0, y1 - y0);
    return f;
}

ui::View bandAtStart(const ShineModifier& shine, ui::Size size) {
    std::vector<ui::Color> colors;
    for (double o : stopOpacities(shine.gradientStride, shine.pulseIntensity, 1)) colors.push_back(shine.color.opacity(o));
    if (!(size.width > 0) || !(size.height > 0) || colors.empty()) return ui::View(ui::Color::clear);
    const BandFrame f = bandFrame(shine, size);
    const ui::Rect& c = f.cover;
    auto unit = [&c](ui::Point p) { return ui::UnitPoint{(p.x - c.minX()) / c.width(), (p.y - c.minY()) / c.height()}; };
    return ui::View(ui::Rectangle{}.fill(
               ui::LinearGradient{ui::Gradient::colors(std::move(colors)), unit(f.start), unit(f.end)})) |
           ui::frame(c.width(), c.height()) | ui::offset(c.minX(), c.minY());
}

// The amplitude, a factor of every stop, is the band's opacity.
ui::DrawingEffect bandPlacement(const ShineModifier& shine, double value, ui::Size size) {
    if (!(size.width > 0) || !(size.height > 0)) return {{}, 0};
    const double p = shineProgress(value);
    const double a = shine.amplitude ? shine.amplitude(p) : 1;
    const double opacity = std::clamp((1 - std::pow(p, 8)) * a, 0.0, 1.0);
    if (!(opacity > 0)) return {{}, 0};
    const BandFrame f = bandFrame(shine, size);
    return {ui::Affine::translation(f.travel.x * p, f.travel.y * p), opacity};
}

}  // namespace

ui::View ShineModifier::body(ui::View content) const {
    ShineModifier self = *this;
    auto placement = [self](const std::vector<double>& v, ui::Size size) { return bandPlacement(self, v[0], size); };
    // Built again only when the view's size changes. The band is placed in
    // the view's own terms whatever the layout direction, as before.
    auto band = ui::GeometryReader([self](const ui::GeometryProxy& proxy) { return bandAtStart(self, proxy.size); }) |
                ui::environment<ui::LayoutDirectionKey>(ui::LayoutDirection::leftToRight);
    // The effect's layer blends source-atop at the band's opacity; the
    // moved rectangle reaches beyond the view, so it is clipped to it.
    auto overlay = std::move(band) |
                   ui::drawingEffect({animatableData}, std::move(placement), ui::BlendMode::sourceAtop) |
                   ui::clipped() | ui::allowsHitTesting(false);
    return std::move(content) | ui::overlay(std::move(overlay)) | ui::compositingGroup();
}

AnyChangeEffect shineEffect(bool animated, ui::Color color, std::optional<double> angle,
                            std::function<double(double)> amplitude, double duration) {
    return AnyChangeEffect::makeModifier<ShineModifier>(
        animated, ui::Animation::easeInOut(duration),
        [color, angle, amplitude = std::move(amplitude)](std::int64_t n) {
            return ShineModifier{color, angle, 0.2, 10, amplitude, static_cast<double>(n)};
        },
        0.33);
}

}  // namespace nvk
