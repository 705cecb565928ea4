#pragma once
// Row layouts.
//
// EqualWidthHStack gives every subview the width of the widest one. A
// subview marked `equalWidthHStackIgnored(true)` keeps its own width and
// does not count towards the common size; `equalWidthHStackAlignment` sets
// where a subview sits inside the width it gets (centre by default). When
// the proposal is narrower than the natural row, four bisection probes look
// for a narrower common width that fits; the one found is kept per proposed
// width for the placement. Flexible ignored subviews share width left over.
// When the search range is empty (the widest counted subview is narrower
// than 1 point, or none counts), the natural size is reported.
//
// MaxWidthHStack offers every subview at most a width, measures them once
// when they change, and reports that natural row whatever it is proposed.
//
// FullWidthScaledHeightLayout gives one subview the full proposed width and
// the height that width has at an aspect ratio. With no subview and no
// proposed width it is 0 by 0.

#include <optional>
#include <unordered_map>
#include <vector>

#include "nvk/ui/Layout.h"

namespace nvk {

struct EqualWidthHStackIgnoredKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};
struct EqualWidthHStackAlignmentKey {
    using Value = std::optional<ui::HorizontalAlignment>;
    static Value defaultValue() { return std::nullopt; }
};
inline auto equalWidthHStackIgnored(bool ignored) { return ui::layoutValue<EqualWidthHStackIgnoredKey>(ignored); }
inline auto equalWidthHStackAlignment(std::optional<ui::HorizontalAlignment> a) {
    return ui::layoutValue<EqualWidthHStackAlignmentKey>(a);
}

class EqualWidthHStack final : public ui::Layout {
public:
    struct Entry {
        ui::Size maxSize;
        std::vector<ui::Size> proposedSizes;
        std::vector<bool> flexibleWidths;
        std::vector<double> spacings;
        ui::Size sizeThatFits;
    };
    struct Cache {
        Entry unspecified;
        std::unordered_map<double, Entry> byProposedWidth;
    };

    explicit EqualWidthHStack(ui::VerticalAlignment alignment = ui::VerticalAlignment::center,
                              std::optional<double> spacing = std::nullopt)
        : spacing_(spacing), verticalAlignment_(alignment) {}

    static double spacingAfter(const ui::LayoutSubviews& subviews, std::size_t index, std::optional<double> spacing);
    Entry makeEntry(const ui::LayoutSubviews& subviews, ui::ProposedViewSize proposal) const;
    static bool isIgnoredAndFlexible(std::size_t index, const ui::LayoutSubviews& subviews, const Entry& entry);
    static std::optional<double> flexibleExtraWidth(ui::ProposedViewSize proposal, const ui::LayoutSubviews& subviews,
                                                    const Entry& entry);

    ui::Size sizeThatFits(ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    void placeSubviews(ui::Rect, ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    std::any makeCache(const ui::LayoutSubviews& s) const override;
    ui::LayoutProperties properties() const override { return {ui::Axis::horizontal}; }
    bool equalTo(const ui::Layout& o) const override;

private:
    std::optional<double> spacing_;
    ui::VerticalAlignment verticalAlignment_;
};

class MaxWidthHStack final : public ui::Layout {
public:
    struct Cache {
        double maxHeight = 0;
        std::vector<ui::Size> sizes;
        std::vector<double> spacings;
        ui::Size sizeThatFits;
    };
    explicit MaxWidthHStack(std::optional<double> spacing = std::nullopt, std::optional<double> maxWidth = std::nullopt)
        : maxWidth_(maxWidth), spacing_(spacing) {}

    ui::Size sizeThatFits(ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    void placeSubviews(ui::Rect, ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    std::any makeCache(const ui::LayoutSubviews& s) const override;
    ui::LayoutProperties properties() const override { return {ui::Axis::horizontal}; }
    bool equalTo(const ui::Layout& o) const override;

private:
    std::optional<double> maxWidth_;
    std::optional<double> spacing_;
};

class FullWidthScaledHeightLayout final : public ui::Layout {
public:
    explicit FullWidthScaledHeightLayout(double aspectRatio) : aspectRatio_(aspectRatio > 0 ? aspectRatio : 1) {}
    double aspectRatio() const { return aspectRatio_; }

    ui::Size sizeThatFits(ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    void placeSubviews(ui::Rect, ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    bool equalTo(const ui::Layout& o) const override;

private:
    double aspectRatio_;
};

}  // namespace nvk
