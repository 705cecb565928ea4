/*
 * Lays out subviews in a row with equal widths, in a row with capped width proposals, or singly at
 * a fixed aspect ratio. The equal-width stack measures its subviews once unconstrained into the
 * cache; when offered less room, sizeThatFits searches for a narrower common width and stores that
 * result under the proposed width. placeSubviews looks it up by the same width, so measuring has
 * to come first for the narrowed layout to be used. The capped row does its measuring in makeCache
 * and ignores later proposals.
 */
#include "nvk/EqualWidthHStack.h"

#include <algorithm>

namespace nvk {

using ui::ProposedViewSize;
using ui::Size;

double EqualWidthHStack::spacingAfter(const ui::LayoutSubviews& subviews, std::size_t index, std::optional<double> spacing) {
    // The last subview has no gap after it; adding to index rather than subtracting from size()
    // avoids unsigned wraparound on an empty list.
    if (index + 1 >= subviews.size()) return 0;
    if (spacing) return *spacing;
    return subviews[index].spacing().distance(subviews[index + 1].spacing(), ui::Axis::horizontal);
}

EqualWidthHStack::Entry EqualWidthHStack::makeEntry(const ui::LayoutSubviews& subviews, ProposedViewSize p) const {
    Entry e;
    std::size_t n = subviews.size();
    for (std::size_t i = 0; i < n; ++i) {
        e.proposedSizes.push_back(subviews[i].sizeThatFits(p));
        // A subview counts as flexible when it answers an infinite width proposal with infinite
        // width.
        e.flexibleWidths.push_back(subviews[i].sizeThatFits({ui::kInfinity, std::nullopt}).width == ui::kInfinity);
        // Ignored subviews affect neither the common width nor the stack's height.
        if (!subviews[i].get<EqualWidthHStackIgnoredKey>()) {
            e.maxSize.width = std::max(e.maxSize.width, e.proposedSizes[i].width);
            e.maxSize.height = std::max(e.maxSize.height, e.proposedSizes[i].height);
        }
        e.spacings.push_back(spacingAfter(subviews, i, spacing_));
    }
    double width = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double c = e.proposedSizes[i].width;
        // Two equal subviews of widths 40 and 60 plus an ignored fixed one of 20, with spacing 8,
        // total 60 + 8 + 60 + 8 + 20 = 156. Flexible ignored ones add 0 here, since they live off
        // surplus width.
        if (!subviews[i].get<EqualWidthHStackIgnoredKey>())
            c = e.maxSize.width;
        else if (e.flexibleWidths[i])
            c = 0;
        width += c + e.spacings[i];
    }
    e.sizeThatFits = {width, e.maxSize.height};
    return e;
}

bool EqualWidthHStack::isIgnoredAndFlexible(std::size_t index, const ui::LayoutSubviews& subviews, const Entry& entry) {
    return subviews[index].get<EqualWidthHStackIgnoredKey>() && entry.flexibleWidths[index];
}

std::optional<double> EqualWidthHStack::flexibleExtraWidth(ProposedViewSize p, const ui::LayoutSubviews& subviews,
                                                           const Entry& entry) {
    if (!p.width || *p.width <= entry.sizeThatFits.width) return std::nullopt;
    std::size_t k = 0;
    for (std::size_t i = 0; i < subviews.size(); ++i) k += isIgnoredAndFlexible(i, subviews, entry) ? 1 : 0;
    if (k == 0) return std::nullopt;
    // A proposal of 300 against a measured 200 with two flexible subviews gives 50 to each.
    return (*p.width - entry.sizeThatFits.width) / static_cast<double>(k);
}

std::any EqualWidthHStack::makeCache(const ui::LayoutSubviews& s) const {
    return Cache{makeEntry(s, ProposedViewSize::unspecified()), {}};
}

Size EqualWidthHStack::sizeThatFits(ProposedViewSize p, const ui::LayoutSubviews& subviews, std::any& cacheAny) const {
    auto& cache = std::any_cast<Cache&>(cacheAny);
    const Size natural = cache.unspecified.sizeThatFits;
    if (!p.width) return natural;
    double w = *p.width;
    if (natural.width < w) {
        // Surplus width is claimed only if an ignored flexible subview can absorb it; otherwise
        // the stack stays at its natural width.
        for (std::size_t i = 0; i < subviews.size(); ++i)
            if (isIgnoredAndFlexible(i, subviews, cache.unspecified)) return {w, natural.height};
    }
    if (w <= 0 || natural.width <= w) return natural;
    double lower = 1, upper = cache.unspecified.maxSize.width;
    if (upper < lower) return natural;  // nothing to narrow
    std::optional<Entry> best;
    // Bisects the width proposed to the subviews. Starting from an upper bound of 161, the probes
    // might be 81 (too wide), 41 (fits), 61 (fits) and 71. As lower only rises, the last entry
    // that fits is also the one with the largest proposal tried.
    for (int probe = 0; probe < 4; ++probe) {
        double c = (lower + upper) * 0.5;
        Entry e = makeEntry(subviews, {c, std::nullopt});
        if (e.sizeThatFits.width <= w) {
            lower = c;
            best = std::move(e);
        } else {
            upper = c;
        }
    }
    // If no probe fits, the natural size is reported even though it exceeds the proposal.
    if (!best) return natural;
    Size s = best->sizeThatFits;
    // The size is copied out beforehand because this move empties best.
    cache.byProposedWidth[w] = std::move(*best);
    return s;
}

void EqualWidthHStack::placeSubviews(ui::Rect b, ProposedViewSize p, const ui::LayoutSubviews& subviews,
                                     std::any& cacheAny) const {
    auto& cache = std::any_cast<Cache&>(cacheAny);
    const Entry* e = &cache.unspecified;
    // Without an entry for exactly this width, placement uses the unconstrained measurements.
    if (p.width)
        if (auto it = cache.byProposedWidth.find(*p.width); it != cache.byProposedWidth.end()) e = &it->second;
    auto extra = flexibleExtraWidth(p, subviews, *e);
    double x = b.minX();
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        bool ignored = subviews[i].get<EqualWidthHStackIgnoredKey>();
        double w = !ignored ? e->maxSize.width : (extra && e->flexibleWidths[i] ? *extra : e->proposedSizes[i].width);
        ProposedViewSize proposal{w, e->maxSize.height};
        ui::ViewDimensions d = subviews[i].dimensions(proposal);
        ui::HorizontalAlignment g = subviews[i].get<EqualWidthHStackAlignmentKey>().value_or(ui::HorizontalAlignment::center);
        // The guide's relative position inside the subview also sets its position in the slot: a
        // 60-wide subview centred in a 100-wide slot moves by 0.5 * 40 = 20. The check avoids
        // dividing by zero.
        double xf = d.width() > 0 ? d[g] / d.width() : 0;
        double yf = d.height() > 0 ? d[verticalAlignment_] / d.height() : 0;
        subviews[i].place({x + xf * (w - d.width()), b.minY() + yf * (e->maxSize.height - d.height())},
                          ui::UnitPoint::topLeading(), proposal);
        // Advances by the slot width, not by what the subview actually took, to keep the columns
        // even.
        x += w + e->spacings[i];
    }
}

bool EqualWidthHStack::equalTo(const ui::Layout& o) const {
    auto* other = dynamic_cast<const EqualWidthHStack*>(&o);
    return other && other->spacing_ == spacing_ && other->verticalAlignment_ == verticalAlignment_;
}

std::any MaxWidthHStack::makeCache(const ui::LayoutSubviews& subviews) const {
    Cache c;
    double width = 0;
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        // The maximum serves as the proposal, so a subview may answer with less and keep its own
        // narrower width.
        c.sizes.push_back(subviews[i].sizeThatFits({maxWidth_, std::nullopt}));
        c.maxHeight = std::max(c.maxHeight, c.sizes.back().height);
        c.spacings.push_back(EqualWidthHStack::spacingAfter(subviews, i, spacing_));
        width += c.sizes.back().width + c.spacings.back();
    }
    c.sizeThatFits = {width, c.maxHeight};
    return c;
}

Size MaxWidthHStack::sizeThatFits(ProposedViewSize, const ui::LayoutSubviews&, std::any& cache) const {
    return std::any_cast<Cache&>(cache).sizeThatFits;
}

void MaxWidthHStack::placeSubviews(ui::Rect b, ProposedViewSize, const ui::LayoutSubviews& subviews, std::any& cacheAny) const {
    const auto& c = std::any_cast<Cache&>(cacheAny);
    double x = b.minX();
    // Also bounded by the cached sizes, so a cache holding fewer entries is never read past its
    // end.
    for (std::size_t i = 0; i < subviews.size() && i < c.sizes.size(); ++i) {
        double w = c.sizes[i].width;
        // Anchored at its centre, with the row's greatest height proposed to it.
        subviews[i].place({x + w * 0.5, b.midY()}, ui::UnitPoint::center(), {w, c.maxHeight});
        x += w + c.spacings[i];
    }
}

bool MaxWidthHStack::equalTo(const ui::Layout& o) const {
    auto* other = dynamic_cast<const MaxWidthHStack*>(&o);
    return other && other->spacing_ == spacing_ && other->maxWidth_ == maxWidth_;
}

Size FullWidthScaledHeightLayout::sizeThatFits(ProposedViewSize p, const ui::LayoutSubviews& subviews, std::any&) const {
    // With several subviews the layout just accepts the proposal, and placeSubviews places none of
    // them.
    if (subviews.size() > 1) return p.replacingUnspecifiedDimensions();
    // The ratio is width over height: 320 wide at a ratio of 2 gives a height of 160.
    if (p.width) return {*p.width, *p.width / aspectRatio_};
    if (subviews.empty()) return {};
    double w = subviews.front().sizeThatFits(ProposedViewSize::unspecified()).width;
    return {w, w / aspectRatio_};
}

void FullWidthScaledHeightLayout::placeSubviews(ui::Rect b, ProposedViewSize, const ui::LayoutSubviews& subviews,
                                                std::any&) const {
    if (subviews.size() != 1) return;
    subviews.front().place(b.origin, ui::UnitPoint::topLeading(), {b.width(), b.width() / aspectRatio_});
}

bool FullWidthScaledHeightLayout::equalTo(const ui::Layout& o) const {
    auto* other = dynamic_cast<const FullWidthScaledHeightLayout*>(&o);
    return other && other->aspectRatio_ == aspectRatio_;
}

}  // namespace nvk
