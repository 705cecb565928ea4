#pragma once
// A layout of one child that proposes it a fixed fraction of the length
// offered along an axis, takes the whole offered length itself and places
// the child along the axis by an alignment (across it, at the top or
// leading edge). Sizes are kept per child proposal, first in first out,
// 32 at most; a hit does not refresh an entry. With more than one child it
// reports the proposal (10 for an unspecified dimension) and places
// nothing; with none it is 0 by 0.
//
// When the proposal leaves the length along the axis unspecified, the
// layout is as long as the child, and placement uses the bounds' length:
// there is no free space and the child sits at the start.

#include <deque>
#include <memory>
#include <unordered_map>

#include "nvk/LayoutValueTypes.h"
#include "nvk/ui/Layout.h"

namespace nvk {

class ProportionalLayout final : public ui::Layout {
public:
    static constexpr std::size_t kCacheLimit = 32;

    struct Cache {
        std::unordered_map<HashableProposedSize, ui::Size> sizesByProposal;
        std::deque<HashableProposedSize> orderedProposals;
        void insert(const HashableProposedSize& key, ui::Size size);
    };

    ProportionalLayout(double fraction, ui::Axis axis, ui::Alignment alignment)
        : fraction_(fraction), axis_(axis), alignment_(alignment) {}

    static ui::View makeView(ui::View content, double fraction, ui::Axis axis, ui::Alignment alignment);

    ui::ProposedViewSize childProposal(ui::ProposedViewSize p) const;
    ui::Size sizeThatFits(ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    void placeSubviews(ui::Rect, ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    std::any makeCache(const ui::LayoutSubviews&) const override { return Cache{}; }
    bool equalTo(const ui::Layout& o) const override;

private:
    double fraction_;
    ui::Axis axis_;
    ui::Alignment alignment_;
};

// Takes all the space offered and hangs its first child from a point: the
// child's bottom edge on the point, centred on it horizontally when it fits
// between the bounds' edges that way, else against the nearer edge.
class BottomAnchoredPositionLayout final : public ui::Layout {
public:
    using Cache = std::unordered_map<HashableProposedSize, ui::Size>;
    explicit BottomAnchoredPositionLayout(ui::Point location) : location_(location) {}

    ui::Size sizeThatFits(ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    void placeSubviews(ui::Rect, ui::ProposedViewSize, const ui::LayoutSubviews&, std::any&) const override;
    std::any makeCache(const ui::LayoutSubviews&) const override { return Cache{}; }
    bool equalTo(const ui::Layout& o) const override;

private:
    ui::Point location_;
};

}  // namespace nvk
