/*
 * Holds two layouts for a single child. One offers the child a fraction of the proposed length
 * along one axis and aligns it in the rest; the other hangs the child by its bottom edge at a
 * given point. Both store sizes in a cache keyed by proposal while measuring. Only the
 * bottom-anchored one reads that cache again when placing.
 */
#include "nvk/ProportionalLayout.h"

namespace nvk {

using ui::ProposedViewSize;
using ui::Size;

// Evicts the oldest entry first. The caller inserts only after a failed lookup, which keeps each
// key in the queue once; a repeated key would be queued twice and evicted too early.
void ProportionalLayout::Cache::insert(const HashableProposedSize& key, Size size) {
    if (sizesByProposal.size() >= kCacheLimit && !orderedProposals.empty()) {
        sizesByProposal.erase(orderedProposals.front());
        orderedProposals.pop_front();
    }
    sizesByProposal[key] = size;
    orderedProposals.push_back(key);
}

ui::View ProportionalLayout::makeView(ui::View content, double fraction, ui::Axis axis, ui::Alignment alignment) {
    return ui::layout(std::make_shared<ProportionalLayout>(fraction, axis, alignment), {std::move(content)});
}

// With fraction 0.25 on the horizontal axis, a 400 by 300 proposal becomes 100 by 300. An
// unspecified length stays unspecified.
ProposedViewSize ProportionalLayout::childProposal(ProposedViewSize p) const {
    auto scaled = [this](std::optional<double> v) { return v ? std::optional(*v * fraction_) : v; };
    if (axis_ == ui::Axis::horizontal) return {scaled(p.width), p.height};
    return {p.width, scaled(p.height)};
}

Size ProportionalLayout::sizeThatFits(ProposedViewSize p, const ui::LayoutSubviews& subviews, std::any& cacheAny) const {
    if (subviews.size() > 1) return p.replacingUnspecifiedDimensions();
    if (subviews.empty()) return {};
    auto& cache = std::any_cast<Cache&>(cacheAny);
    HashableProposedSize key(childProposal(p));
    if (auto it = cache.sizesByProposal.find(key); it != cache.sizesByProposal.end()) return it->second;
    Size s = subviews.front().sizeThatFits(key.proposal());
    // Along the axis the layout claims the whole proposed length, not the child's share, which
    // leaves room to align in. A 400 wide proposal with a 100 by 30 child gives 400 by 30. Without
    // a proposed length the child's own is used.
    Size r = axis_ == ui::Axis::horizontal ? Size{p.width.value_or(s.width), s.height}
                                          : Size{s.width, p.height.value_or(s.height)};
    cache.insert(key, r);
    return r;
}

void ProportionalLayout::placeSubviews(ui::Rect b, ProposedViewSize p, const ui::LayoutSubviews& subviews, std::any&) const {
    if (subviews.size() != 1) return;
    ProposedViewSize c = childProposal(p);
    ui::ViewDimensions d = subviews.front().dimensions(c);
    // Turns the alignment guide into a fraction of the child's size. A centre guide at 50 in a 100
    // wide child gives 0.5, so in a 400 wide proposal the child moves by 0.5 * 300 = 150. A zero
    // length gives 0 instead of dividing by zero.
    double fx = d.width() > 0 ? d[alignment_.horizontal] / d.width() : 0;
    double fy = d.height() > 0 ? d[alignment_.vertical] / d.height() : 0;
    ui::Point origin = b.origin;
    if (axis_ == ui::Axis::horizontal)
        origin.x += fx * (p.width.value_or(b.width()) - d.width());
    else
        origin.y += fy * (p.height.value_or(b.height()) - d.height());
    subviews.front().place(origin, ui::UnitPoint::topLeading(), c);
}

bool ProportionalLayout::equalTo(const ui::Layout& o) const {
    auto* other = dynamic_cast<const ProportionalLayout*>(&o);
    return other && other->fraction_ == fraction_ && other->axis_ == axis_ && other->alignment_ == alignment_;
}

Size BottomAnchoredPositionLayout::sizeThatFits(ProposedViewSize p, const ui::LayoutSubviews& subviews,
                                                std::any& cacheAny) const {
    if (!subviews.empty()) std::any_cast<Cache&>(cacheAny)[HashableProposedSize(p)] = subviews.front().sizeThatFits(p);
    // The child's size is only remembered for placement; the layout itself takes the proposed
    // space.
    return p.replacingUnspecifiedDimensions();
}

void BottomAnchoredPositionLayout::placeSubviews(ui::Rect b, ProposedViewSize p, const ui::LayoutSubviews& subviews,
                                                 std::any& cacheAny) const {
    if (subviews.empty()) return;
    const auto& cache = std::any_cast<Cache&>(cacheAny);
    auto it = cache.find(HashableProposedSize(p));
    // Measures again if placement comes with a proposal that was never measured.
    double w = it != cache.end() ? it->second.width : subviews.front().sizeThatFits(p).width;
    double anchorX = b.minX() + location_.x;
    double left = anchorX - w * 0.5, right = anchorX + w * 0.5;
    // The comparisons are strict, so touching an edge counts as not fitting. In bounds from 0 to
    // 300, a 100 wide child at x 280 would end at 330, so its right edge is pinned to 300. If
    // neither side fits, it stays centred on the location.
    bool fitsLeft = b.minX() < left, fitsRight = right < b.maxX();
    double x = anchorX;
    ui::UnitPoint anchor = ui::UnitPoint::bottom();
    if (fitsLeft && !fitsRight) {
        x = b.maxX();
        anchor = {1, 1};
    } else if (!fitsLeft && fitsRight) {
        x = b.minX();
        anchor = {0, 1};
    }
    // Caps the offered height at the distance from the top of the bounds to the anchor: 500
    // proposed with the location at y 120 offers 120.
    std::optional<double> height = p.height ? std::optional(std::min(*p.height, location_.y)) : std::nullopt;
    subviews.front().place({x, b.minY() + location_.y}, anchor, {p.width, height});
}

bool BottomAnchoredPositionLayout::equalTo(const ui::Layout& o) const {
    auto* other = dynamic_cast<const BottomAnchoredPositionLayout*>(&o);
    return other && other->location_ == location_;
}

}  // namespace nvk
