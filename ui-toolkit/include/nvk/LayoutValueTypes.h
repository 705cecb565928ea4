#pragma once
// Small values the layouts and views of the toolkit share: a hashable size
// proposal (the layout caches' key), vertical insets, edge-inset and
// corner-radius constructors, two unit points and size-class tests.

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Geometry.h"

namespace nvk {

// One dimension of a proposal as a key: absent equals absent, and a NaN
// equals any NaN (a key must equal itself, or each look-up adds an entry).
struct ProposedDimensionEqual {
    bool operator()(std::optional<double> a, std::optional<double> b) const noexcept {
        if (!a || !b) return !a && !b;
        return *a == *b || (std::isnan(*a) && std::isnan(*b));
    }
};
// Hashes as ProposedDimensionEqual compares: negative zero as positive
// zero, every NaN alike.
struct ProposedDimensionHash {
    std::size_t operator()(std::optional<double> v) const noexcept;
};

// A size proposal as a dictionary key: an unspecified dimension is absent;
// zero and infinity are numbers, and NaN is a number equal to itself.
struct HashableProposedSize {
    std::optional<double> width{};
    std::optional<double> height{};

    HashableProposedSize() = default;
    HashableProposedSize(std::optional<double> w, std::optional<double> h) : width(w), height(h) {}
    explicit HashableProposedSize(ui::ProposedViewSize p) : width(p.width), height(p.height) {}
    ui::ProposedViewSize proposal() const { return {width, height}; }
    friend bool operator==(const HashableProposedSize& a, const HashableProposedSize& b) {
        return ProposedDimensionEqual{}(a.width, b.width) && ProposedDimensionEqual{}(a.height, b.height);
    }
    // Feeds width then height: an absent value as the byte 0, a present one
    // as the byte 1 and the bit pattern (negative zero as positive zero,
    // every NaN as the one quiet NaN).
    std::size_t hashValue() const;
};

struct VerticalInsets {
    double top = 0;
    double bottom = 0;
    friend bool operator==(const VerticalInsets&, const VerticalInsets&) = default;
    friend VerticalInsets operator+(VerticalInsets a, VerticalInsets b) { return {a.top + b.top, a.bottom + b.bottom}; }
};

namespace unit_points {
inline constexpr ui::UnitPoint centerUpperQuarter{0.5, 0.25};
inline constexpr ui::UnitPoint centerLowerEighth{0.5, 0.875};
}  // namespace unit_points

namespace edge_insets {
inline ui::EdgeInsets all(double v) { return {v, v, v, v}; }
inline ui::EdgeInsets verticalHorizontal(double vertical, double horizontal) {
    return {vertical, horizontal, vertical, horizontal};
}
inline ui::EdgeInsets vertical(double v) { return {v, 0, v, 0}; }
inline ui::EdgeInsets horizontal(double h) { return {0, h, 0, h}; }
inline constexpr ui::EdgeInsets zero{};
inline ui::EdgeInsets negated(const ui::EdgeInsets& e) { return {-e.top, -e.leading, -e.bottom, -e.trailing}; }
inline double verticalTotal(const ui::EdgeInsets& e) { return e.top + e.bottom; }
inline double horizontalTotal(const ui::EdgeInsets& e) { return e.leading + e.trailing; }
}  // namespace edge_insets

// Corner radii in the order top-left, top-right, bottom-right, bottom-left.
struct RectangleCornerRadii {
    double topLeading = 0;
    double topTrailing = 0;
    double bottomTrailing = 0;
    double bottomLeading = 0;
    friend bool operator==(const RectangleCornerRadii&, const RectangleCornerRadii&) = default;

    static RectangleCornerRadii all(double r) { return {r, r, r, r}; }
    static RectangleCornerRadii topBottom(double top, double bottom) { return {top, top, bottom, bottom}; }
    static RectangleCornerRadii topOnly(double r) { return {r, r, 0, 0}; }
    static RectangleCornerRadii bottomOnly(double r) { return {0, 0, r, r}; }
    static RectangleCornerRadii leftRight(double left, double right) { return {left, right, right, left}; }
};

enum class UserInterfaceSizeClass { compact, regular };
inline bool isCompact(std::optional<UserInterfaceSizeClass> c) { return c == UserInterfaceSizeClass::compact; }
inline bool isNotCompact(std::optional<UserInterfaceSizeClass> c) { return !isCompact(c); }
inline bool isRightToLeft(ui::LayoutDirection d) { return d == ui::LayoutDirection::rightToLeft; }

}  // namespace nvk

template <>
struct std::hash<nvk::HashableProposedSize> {
    std::size_t operator()(const nvk::HashableProposedSize& s) const noexcept { return s.hashValue(); }
};
