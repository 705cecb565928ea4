#include "nvk/ShineEffect.h"

#include <cmath>
#include <numbers>

#include "nvk/GeometryExtensions.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Gradient.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

double shineProgress(double animatableData) {
    return static_cast<double>(std::fmod(static_cast<float>(animatableData), 1.0f));
}

double sineAmplitude(double progress) { return std::sin(progress); }

ShineModifier::Band ShineModifier::band(ui::Size size, double p) const {
    Band b;
    b.angle = angle ? *angle : std::atan2(size.height, size.width);
    b.bounds = rotatedBoundingRect(ui::Rect(0, 0, size.width, size.height), b.angle);
    double a = amplitude ? amplitude(p) : 1;
    // 0, s, 2s, ... through pi, each point i × s (an end a step lands on
    // exactly is kept).
    for (int i = 0;; ++i) {
        double x = i * gradientStride;
        if (x > std::numbers::pi || !(gradientStride > 0)) break;
        b.opacities.push_back(std::pow(std::sin(x), pulseIntensity) * a);
    }
    const ui::Rect& r = b.bounds;
    b.center = {r.minX() - 0.5 * r.width() + 2 * r.width() * p, r.midY()};
    b.opacity = 1 - std::pow(p, 8);
    return b;
}

namespace {

// The band as one linear gradient over the whole view: along the rotated
// axis through the band's rotated centre, from its leading to its trailing
// end. Beyond the ends the gradient pads with its end colours, which are
// transparent, and across the axis the rotated bounds cover the view, so
// this paints exactly the rotated, framed band.
ui::View bandView(const ShineModifier& shine, ui::Size size, double p) {
    auto band = shine.band(size, p);

    if (size.width <= 0 || size.height <= 0 || band.opacities.empty()) return ui::View(ui::Color::clear);
    ui::Point pivot{size.width / 2, size.height / 2};
    double c = std::cos(band.angle), s = std::sin(band.angle);
    ui::Point rel{band.center.x - pivot.x, band.center.y - pivot.y};
    ui::Point centre{pivot.x + rel.x * c - rel.y * s, pivot.y + rel.x * s + rel.y * c};
    double half = band.bounds.width();  // the band is 2 × R.width long
    ui::Point start{centre.x - c * half, centre.y - s * half};
    ui::Point end{centre.x + c * half, centre.y + s * half};
    std::vector<ui::Color> colors;
    colors.reserve(band.opacities.size());
    for (double o : band.opacities) colors.push_back(shine.color.opacity(o));
    ui::LinearGradient gradient{ui::Gradient::colors(std::move(colors)),
                                ui::UnitPoint{start.x / size.width, start.y / size.height},
                                ui::UnitPoint{end.x / size.width, end.y / size.height}};
    return ui::Rectangle{}.fill(gradient) | ui::opacity(band.opacity);
}

}  // namespace

ui::View ShineModifier::body(ui::View content) const {
    ShineModifier self = *this;
    return ui::animatableValue(animatableData, [self, content = std::move(content)](double value) {
        double p = shineProgress(value);
        auto overlay = ui::GeometryReader([self, p](const ui::GeometryProxy& proxy) {
                           return bandView(self, proxy.size, p);
                       }) |
                       ui::allowsHitTesting(false) |
                       // Outermost: a group inside (the opacity's) would blend onto nothing.
                       ui::blendMode(ui::BlendMode::sourceAtop);
        return content | ui::overlay(std::move(overlay)) | ui::compositingGroup() | ui::animation(std::nullopt, p);
    });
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
