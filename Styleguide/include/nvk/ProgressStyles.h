#pragma once
// Two ways the design system shows progress. NorvIKCircularProgressStyle is
// a progress-view style: a ring that fills clockwise from the top when the
// fraction is known (clamped to 0...1), and a turning three-quarter arc
// fading along its length when it is not (standing still when the build
// disables animations). PercentProgressBar is a rounded track with a fill
// in proportion to the value (clamped) and a label row with an optional
// icon and the percentage (not clamped) followed by the localized " full".

#include <optional>
#include <string>

#include "nvk/NorvIKFont.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/View.h"

namespace nvk {

struct NorvIKCircularProgressStyle final : ui::CustomProgressViewStyle {
    double size = 32;
    ui::StrokeStyle stroke = defaultStroke();
    ui::Color determinateFill = ui::Color::white;
    ui::Color determinateBackground = ui::Color::white.opacity(0.4);
    ui::Animation determinateAnimation = ui::Animation::easeOut();
    ui::Animation indeterminateAnimation = ui::Animation::linear(0.8);
    // The arc's paint from its tail to its head.
    ui::Color indeterminateColor = ui::Color::white;

    static ui::StrokeStyle defaultStroke();
    ui::View makeBody(ui::ViewContext& ctx, const ui::ProgressViewStyleConfiguration& configuration) const override;
};

// progressViewStyle(norvIKCircular())
inline NorvIKCircularProgressStyle norvIKCircular() { return {}; }

// The percentage in the locale ("en_US", "de_DE"...): no fraction digits,
// not clamped; the value's decimal text and "%" when the formatter gives
// nothing.
std::string percentText(double value, const std::string& localeIdentifier);

struct PercentProgressBar {
    double value = 0;
    ui::Color accentColor{};
    ui::Color backgroundColor{};
    double borderWidth = 0;
    std::optional<ui::View> icon{};
    ui::Color fillColor{};
    double cornerRadius = 8;
    double fillCornerRadius = 4;
    ui::EdgeInsets contentPadding{10, 12, 10, 12};
    double overlayPadding = 4;
    NorvIKFont textFont = NorvIKFont::subheadline().weight(Font::Weight::semibold());
    std::optional<NorvIKFont> iconFont{};
    std::optional<double> iconSize{};

    // The bordered bar: fill of the accent at 0.16.
    static PercentProgressBar bordered(float value, ui::Color accentColor, ui::Color backgroundColor, double borderWidth,
                                       std::optional<ui::View> icon);
    // The filled bar: larger type, no border, an icon frame of 20.
    static PercentProgressBar filled(float value, ui::Color accentColor, ui::Color fillColor, ui::Color backgroundColor,
                                     std::optional<ui::View> icon);

    // "42% full" in the current locale, through the localized key "%@ full".
    static std::string labelString(double value);
    static std::string labelString(double value, const std::string& localeIdentifier);

    ui::View body() const;
};

}  // namespace nvk
