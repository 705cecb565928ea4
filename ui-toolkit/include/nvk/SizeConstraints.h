#pragma once
// Optional minimum and maximum sizes for a view, applied as a flexible
// frame, two frame shorthands, and modifiers that make a view as tall as
// its content at a given or limited width (they measure the content after
// a layout and then fix the frame to what they measured).

#include <cstddef>
#include <functional>
#include <optional>

#include "nvk/ui/Modifiers.h"

namespace nvk {

struct SizeConstraints {
    struct Constraint {
        std::optional<double> width{};
        std::optional<double> height{};
        static Constraint size(ui::Size s) { return {s.width, s.height}; }
        static Constraint square(double side) { return {side, side}; }
        friend bool operator==(const Constraint&, const Constraint&) = default;
    };
    std::optional<Constraint> min{};
    std::optional<Constraint> max{};

    static SizeConstraints size(ui::Size s) { return {Constraint::size(s), Constraint::size(s)}; }
    friend bool operator==(const SizeConstraints&, const SizeConstraints&) = default;
    std::size_t hashValue() const;
};

ui::FlexibleFrame flexibleFrame(const std::optional<SizeConstraints>& constraints);
inline auto frameConstraints(std::optional<SizeConstraints> constraints) { return ui::frame(flexibleFrame(constraints)); }
inline auto frame(std::optional<ui::Size> size, ui::Alignment alignment = ui::Alignment::center) {
    return ui::frame(ui::FrameSize{size ? std::optional(size->width) : std::nullopt,
                                   size ? std::optional(size->height) : std::nullopt, alignment});
}
inline auto frame(std::optional<double> side, ui::Alignment alignment = ui::Alignment::center) {
    return ui::frame(ui::FrameSize{side, side, alignment});
}

// The content laid out at its ideal height at `width` (or the width it is
// offered), as tall as last measured, aligned to the top.
ui::View sizedToFitVertically(ui::View content, std::optional<double> fixedWidth);
inline auto sizeToFitVerticallyFixedWidth(std::optional<double> width) {
    return ui::decorator([width](ui::View c) { return sizedToFitVertically(std::move(c), width); });
}
// As tall as the content needs and as wide as it was last measured (sizes
// 44 points wide or narrower are ignored), at most `maxWidth` until then,
// never narrower than 44 points.
ui::View sizedToFitVerticallyWithin(ui::View content, std::optional<double> maxWidth);
inline auto sizeToFitVerticallyMaxWidth(std::optional<double> maxWidth) {
    return ui::decorator([maxWidth](ui::View c) { return sizedToFitVerticallyWithin(std::move(c), maxWidth); });
}

}  // namespace nvk

template <>
struct std::hash<nvk::SizeConstraints> {
    std::size_t operator()(const nvk::SizeConstraints& c) const noexcept { return c.hashValue(); }
};
