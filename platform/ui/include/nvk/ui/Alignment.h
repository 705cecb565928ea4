/*
 * Describes the size offered to a view and the guides by which views are lined up, all as small
 * values that can be copied freely. An alignment holds a pointer to a shared guide constant, which
 * gives the axis and the default position as a fraction of the extent. Two-axis alignments pair
 * one guide per axis. Comparing alignments compares those pointers, so a guide's identity is its
 * address, not its name or fraction.
 */
#pragma once
// Alignment guides and proposals of the layout protocol.

#include <optional>

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

enum class Axis { horizontal, vertical };

// A size proposal: an absent dimension asks for the ideal size, 0 for the
// minimum and infinity for the maximum.
struct ProposedViewSize {
    std::optional<double> width{};
    std::optional<double> height{};

    constexpr ProposedViewSize() = default;
    // Passing std::nullopt for one side leaves that dimension unspecified while the other stays
    // fixed.
    constexpr ProposedViewSize(std::optional<double> w, std::optional<double> h) : width(w), height(h) {}
    // Not explicit, so a Size converts wherever a proposal is expected; the result has both
    // dimensions set.
    constexpr ProposedViewSize(Size s) : width(s.width), height(s.height) {}

    static constexpr ProposedViewSize unspecified() { return {}; }
    static constexpr ProposedViewSize zero() { return {0.0, 0.0}; }
    static constexpr ProposedViewSize infinity() { return {kInfinity, kInfinity}; }

    // Absent dimensions replaced by `fallback` (10 points by default).
    Size replacingUnspecifiedDimensions(Size fallback = {10, 10}) const {
        // Each dimension falls back on its own: a width of 30 with no height gives 30 by 10 under
        // the default. Zero and infinity count as present and pass through unchanged.
        return {width.value_or(fallback.width), height.value_or(fallback.height)};
    }
    std::optional<double> along(Axis a) const { return a == Axis::horizontal ? width : height; }
    // An absent dimension differs from 0, so unspecified() and zero() are not equal.
    friend bool operator==(const ProposedViewSize&, const ProposedViewSize&) = default;
};

// An alignment guide's identity and its default value in a view of a size.
struct AlignmentID {
    // Not unique: the horizontal and vertical center guides share the name "center".
    const char* name;
    // For example, 0.5 in a view 40 points high puts the guide at 20.
    double fraction;  // default value = fraction * extent along the axis
    Axis axis;
};

// Being inline gives each guide one address across all translation units, which the pointer
// comparison of alignments relies on.
inline constexpr AlignmentID kLeadingID{"leading", 0, Axis::horizontal};
inline constexpr AlignmentID kHCenterID{"center", 0.5, Axis::horizontal};
inline constexpr AlignmentID kTrailingID{"trailing", 1, Axis::horizontal};
inline constexpr AlignmentID kTopID{"top", 0, Axis::vertical};
inline constexpr AlignmentID kVCenterID{"center", 0.5, Axis::vertical};
inline constexpr AlignmentID kBottomID{"bottom", 1, Axis::vertical};
// Text baselines default to the bottom edge in views without text.
inline constexpr AlignmentID kFirstTextBaselineID{"firstTextBaseline", 1, Axis::vertical};
inline constexpr AlignmentID kLastTextBaselineID{"lastTextBaseline", 1, Axis::vertical};

struct HorizontalAlignment {
    // Not owned: the guide must outlive every copy of the alignment.
    const AlignmentID* id = &kHCenterID;
    // Declared here and defined below, because the type is still incomplete inside its own body.
    static const HorizontalAlignment leading, center, trailing;
    friend bool operator==(const HorizontalAlignment&, const HorizontalAlignment&) = default;
};
inline constexpr HorizontalAlignment HorizontalAlignment::leading{&kLeadingID};
inline constexpr HorizontalAlignment HorizontalAlignment::center{&kHCenterID};
inline constexpr HorizontalAlignment HorizontalAlignment::trailing{&kTrailingID};

struct VerticalAlignment {
    const AlignmentID* id = &kVCenterID;
    static const VerticalAlignment top, center, bottom, firstTextBaseline, lastTextBaseline;
    // Compares addresses, so bottom and firstTextBaseline differ although both guides have
    // fraction 1 on the vertical axis.
    friend bool operator==(const VerticalAlignment&, const VerticalAlignment&) = default;
};
inline constexpr VerticalAlignment VerticalAlignment::top{&kTopID};
inline constexpr VerticalAlignment VerticalAlignment::center{&kVCenterID};
inline constexpr VerticalAlignment VerticalAlignment::bottom{&kBottomID};
inline constexpr VerticalAlignment VerticalAlignment::firstTextBaseline{&kFirstTextBaselineID};
inline constexpr VerticalAlignment VerticalAlignment::lastTextBaseline{&kLastTextBaselineID};

// Default-constructed, it equals center, since both members default to their center guide.
struct Alignment {
    HorizontalAlignment horizontal;
    VerticalAlignment vertical;
    static const Alignment center, leading, trailing, top, bottom, topLeading, topTrailing, bottomLeading,
        bottomTrailing;
    friend bool operator==(const Alignment&, const Alignment&) = default;
};
inline constexpr Alignment Alignment::center{HorizontalAlignment::center, VerticalAlignment::center};
// A single-edge alignment centers on the other axis.
inline constexpr Alignment Alignment::leading{HorizontalAlignment::leading, VerticalAlignment::center};
inline constexpr Alignment Alignment::trailing{HorizontalAlignment::trailing, VerticalAlignment::center};
inline constexpr Alignment Alignment::top{HorizontalAlignment::center, VerticalAlignment::top};
inline constexpr Alignment Alignment::bottom{HorizontalAlignment::center, VerticalAlignment::bottom};
inline constexpr Alignment Alignment::topLeading{HorizontalAlignment::leading, VerticalAlignment::top};
inline constexpr Alignment Alignment::topTrailing{HorizontalAlignment::trailing, VerticalAlignment::top};
inline constexpr Alignment Alignment::bottomLeading{HorizontalAlignment::leading, VerticalAlignment::bottom};
inline constexpr Alignment Alignment::bottomTrailing{HorizontalAlignment::trailing, VerticalAlignment::bottom};

}  // namespace nvk::ui
