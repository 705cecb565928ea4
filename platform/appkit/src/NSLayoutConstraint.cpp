/*
 * Stores layout constraints and applies them to the subviews of a view. Activating a constraint
 * registers it with both of its views and marks the first view's superview for layout.
 * applyConstraints() then handles one subview at a time: it turns the constraints into terms on a
 * horizontal and a vertical axis, lets solve() find an interval on each, and converts the two
 * intervals back to a frame. This is a greedy choice by priority, not a joint solution over all
 * views. fittingSize() works separately, adding margins around the subviews' own sizes.
 */
#include "nvk/NSView.h"

#include <algorithm>
#include <array>

namespace nvk {

// Only stores the parts; registering with the views is left to setActive(). A null second view
// suits a fixed width or height, the one case in which applyConstraints() accepts it.
std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::make(const std::shared_ptr<NSView>& first,
                                                             NSLayoutAttribute firstAttribute,
                                                             const std::shared_ptr<NSView>& second,
                                                             NSLayoutAttribute secondAttribute, double constant) {
    auto c = std::make_shared<NSLayoutConstraint>();
    c->first_ = first;
    c->second_ = second;
    c->firstAttribute_ = firstAttribute;
    c->secondAttribute_ = secondAttribute;
    c->constant_ = constant;
    return c;
}

std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::make(const std::shared_ptr<NSView>& first,
                                                             NSLayoutAttribute firstAttribute, NSLayoutRelation relation,
                                                             const std::shared_ptr<NSView>& second,
                                                             NSLayoutAttribute secondAttribute, double constant) {
    auto c = make(first, firstAttribute, second, secondAttribute, constant);
    c->relation_ = relation;
    return c;
}

void NSLayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (auto& c : constraints) c->setActive(true);
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (auto& c : constraints) c->setActive(false);
}

void NSLayoutConstraint::setConstant(double constant) {
    constant_ = constant;
    // The new constant is kept in any case, but an inactive constraint has no effect on layout and
    // so requests none.
    if (auto f = firstItem(); f && active_) {
        if (auto s = f->superview()) s->setNeedsLayout(true);
    }
}

void NSLayoutConstraint::setActive(bool active) {
    // Keeps a repeated call from registering the constraint twice.
    if (active_ == active) return;
    active_ = active;
    auto first = firstItem();
    auto second = secondItem();
    // Both views hold the constraint, although applyConstraints() moves only the first; for the
    // second it serves as a reference.
    for (auto& v : {first, second}) {
        if (!v) continue;
        if (active) {
            v->addConstraintRef(shared_from_this());
        } else {
            v->removeConstraintRef(this);
        }
    }
    // Only the first item is positioned by the constraint, so its superview is the one that must
    // lay out again.
    if (first) {
        if (auto s = first->superview()) s->setNeedsLayout(true);
    }
}

namespace {

// The order matters: solve() uses these values as indexes 0 to 3 into its arrays.
enum class EdgeKind { min, max, size, center };
bool isHorizontal(NSLayoutAttribute a) {
    switch (a) {
    case NSLayoutAttribute::left:
    case NSLayoutAttribute::right:
    case NSLayoutAttribute::leading:
    case NSLayoutAttribute::trailing:
    case NSLayoutAttribute::width:
    case NSLayoutAttribute::centerX: return true;
    default: return false;
    }
}

// Axes used for solving: horizontally, distance from the leading edge of
// the superview's bounds; vertically, distance from its top.
struct Axis {
    double origin = 0;
    bool reversed = false;
};

// Maps an attribute to its role on the solving axis. Leading is the start in both directions, so
// only left and right swap: in right-to-left layout, left becomes the far edge.
EdgeKind kindOf(NSLayoutAttribute a, bool rtl) {
    switch (a) {
    case NSLayoutAttribute::leading:
    case NSLayoutAttribute::top: return EdgeKind::min;
    case NSLayoutAttribute::trailing:
    case NSLayoutAttribute::bottom: return EdgeKind::max;
    case NSLayoutAttribute::left: return rtl ? EdgeKind::max : EdgeKind::min;
    case NSLayoutAttribute::right: return rtl ? EdgeKind::min : EdgeKind::max;
    case NSLayoutAttribute::width:
    case NSLayoutAttribute::height: return EdgeKind::size;
    default: return EdgeKind::center;
    }
}

// The far edge is not stored; it is min + size.
struct Interval {
    double min, size;
};

// A view's interval on the axis, measured in its superview's bounds.
Interval intervalIn(const NSView& parent, const NSView& view, bool horizontal, bool rtl) {
    Rect b = parent.bounds();
    // The parent spans its own axis, so it starts at 0 wherever its bounds begin.
    if (&view == &parent) {
        return horizontal ? Interval{0, b.width()} : Interval{0, b.height()};
    }
    Rect f = view.frame();
    if (horizontal) {
        // In bounds 300 wide starting at 0, a frame at x = 10 with width 50 has min 240 from right
        // to left, the distance from the right edge.
        double min = rtl ? b.maxX() - f.maxX() : f.minX() - b.minX();
        return {min, f.width()};
    }
    // Unflipped, a frame at y = 20 with height 30 in bounds 200 high from 0 has its top at 200 -
    // 50 = 150.
    double top = parent.isFlipped() ? f.minY() - b.minY() : b.maxY() - f.maxY();
    return {top, f.height()};
}

double valueOf(Interval i, EdgeKind k) {
    switch (k) {
    case EdgeKind::min: return i.min;
    case EdgeKind::max: return i.min + i.size;
    case EdgeKind::size: return i.size;
    case EdgeKind::center: return i.min + i.size / 2;
    }
    return 0;
}

struct Term {
    EdgeKind kind;
    // Already resolved: the constant plus the second view's position or size on the axis.
    double value;
    NSLayoutPriority priority;
    NSLayoutRelation relation = NSLayoutRelation::equal;
};

// Sets one quantity to v while another is kept. Moving min of {10, 50} to 20 gives {20, 40} when
// the far edge is kept and {20, 50} when the size is. An edge pushed past the kept one gives size
// 0, never a negative size.
Interval withValue(Interval i, EdgeKind k, double v, EdgeKind keep) {
    const double min = i.min, max = i.min + i.size, center = i.min + i.size / 2;
    switch (k) {
    case EdgeKind::min:
        if (keep == EdgeKind::max) return {v, std::max(0.0, max - v)};
        return {v, i.size};
    case EdgeKind::max:
        if (keep == EdgeKind::min) return {min, std::max(0.0, v - min)};
        return {v - i.size, i.size};
    case EdgeKind::size: {
        double size = std::max(0.0, v);
        if (keep == EdgeKind::max) return {max - size, size};
        if (keep == EdgeKind::center) return {center - size / 2, size};
        return {min, size};
    }
    case EdgeKind::center: return {v - i.size / 2, i.size};
    }
    return i;
}

// Picks the highest-priority equalities that fix position and size; a
// missing size comes from the intrinsic size, else the current one. A view
// hugs its intrinsic size when stretching it would only satisfy terms
// weaker than its hugging priority. Inequalities follow (see the header).
Interval solve(std::vector<Term> terms, Interval current, double intrinsic, NSLayoutPriority hugging,
               NSLayoutPriority resistance) {
    std::vector<Term> inequalities;
    std::erase_if(terms, [&](const Term& t) {
        if (t.relation == NSLayoutRelation::equal) return false;
        inequalities.push_back(t);
        return true;
    });
    // A stable sort, so among equal priorities the constraint registered first comes first.
    std::stable_sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) { return a.priority > b.priority; });
    std::array<std::optional<Term>, 4> chosen;
    int count = 0;
    for (auto& t : terms) {
        auto& slot = chosen[static_cast<int>(t.kind)];
        // Two quantities fix an interval, so the choice stops at two, with at most one of each
        // kind. Weaker equalities are dropped.
        if (slot || count == 2) continue;
        slot = t;
        ++count;
    }
    auto& mn = chosen[0];
    auto& mx = chosen[1];
    auto& sz = chosen[2];
    auto& ct = chosen[3];
    bool hasIntrinsic = intrinsic != NSView::noIntrinsicMetric;
    if (!sz && hasIntrinsic && mn && mx && std::min(mn->priority, mx->priority) < hugging) {
        // The weaker edge gives way to the hugged size.
        if (mn->priority >= mx->priority) {
            mx.reset();
        } else {
            mn.reset();
        }
    }
    // An explicit size comes first, then the distance between two fixed edges: 20 and 120 give
    // 100. Crossed edges would give a negative size, which the next line raises to 0.
    double size = sz ? sz->value : (mn && mx) ? mx->value - mn->value : hasIntrinsic ? intrinsic : current.size;
    size = std::max(0.0, size);
    // The far edge and the centre need the size to find the start, so the size is settled first.
    double min = mn ? mn->value : mx ? mx->value - size : ct ? ct->value - size / 2 : current.min;
    Interval result{min, size};

    // Resistance to compression is treated as one more inequality, size at least intrinsic, and
    // competes with the others by priority.
    if (hasIntrinsic) inequalities.push_back({EdgeKind::size, intrinsic, resistance, NSLayoutRelation::greaterThanOrEqual});
    if (inequalities.empty()) return result;
    // How strongly each of edge, far edge, size and centre is held now;
    // -1 where nothing holds it.
    std::array<NSLayoutPriority, 4> held{-1, -1, -1, -1};
    // A size taken from the intrinsic or current size is not held, so an inequality can change it
    // at no cost.
    for (int k = 0; k < 4; ++k)
        if (chosen[static_cast<std::size_t>(k)]) held[static_cast<std::size_t>(k)] = chosen[static_cast<std::size_t>(k)]->priority;
    // Strongest first, so that a weaker inequality is tried against the stronger ones already
    // kept.
    std::stable_sort(inequalities.begin(), inequalities.end(),
                     [](const Term& a, const Term& b) { return a.priority > b.priority; });
    auto met = [](const Interval& i, const Term& t) {
        // Absorbs floating-point rounding, which could otherwise make an exactly met bound look
        // broken.
        constexpr double kTolerance = 1e-9;
        const double now = valueOf(i, t.kind);
        return t.relation == NSLayoutRelation::greaterThanOrEqual ? now >= t.value - kTolerance : now <= t.value + kTolerance;
    };
    // Stronger inequalities that hold; a remedy may not undo them.
    std::vector<const Term*> kept;
    for (const auto& q : inequalities) {
        if (met(result, q)) {
            // Points into inequalities, which must not grow or be reordered from here on.
            kept.push_back(&q);
            continue;
        }
        // Each remedy keeps one quantity and lets the others go; the one
        // breaking only the weakest holds wins, if weaker than q.
        struct Remedy {
            EdgeKind keep;
            std::array<bool, 4> breaks;
        };
        std::vector<Remedy> remedies;
        auto breaking = [](std::initializer_list<EdgeKind> kinds) {
            std::array<bool, 4> b{};
            for (auto k : kinds) b[static_cast<std::size_t>(k)] = true;
            return b;
        };
        switch (q.kind) {
        case EdgeKind::min:
            // Order decides ties. For an edge, shifting the whole interval comes before resizing
            // it.
            remedies = {{EdgeKind::size, breaking({EdgeKind::min, EdgeKind::max, EdgeKind::center})},
                        {EdgeKind::max, breaking({EdgeKind::min, EdgeKind::size, EdgeKind::center})}};
            break;
        case EdgeKind::max:
            remedies = {{EdgeKind::size, breaking({EdgeKind::max, EdgeKind::min, EdgeKind::center})},
                        {EdgeKind::min, breaking({EdgeKind::max, EdgeKind::size, EdgeKind::center})}};
            break;
        case EdgeKind::size:
            // A size change prefers to keep the near edge, then the far edge, then the centre.
            remedies = {{EdgeKind::min, breaking({EdgeKind::size, EdgeKind::max, EdgeKind::center})},
                        {EdgeKind::max, breaking({EdgeKind::size, EdgeKind::min, EdgeKind::center})},
                        {EdgeKind::center, breaking({EdgeKind::size, EdgeKind::min, EdgeKind::max})}};
            break;
        case EdgeKind::center:
            remedies = {{EdgeKind::size, breaking({EdgeKind::center, EdgeKind::min, EdgeKind::max})}};
            break;
        }
        const Remedy* best = nullptr;
        NSLayoutPriority bestCost = 0;
        Interval bestResult = result;
        for (const auto& r : remedies) {
            // The cost is the strongest hold a remedy would break. Take min 10 held at 1000, far
            // edge 300 held at 750, and size at most 100 at priority 1000. Keeping min costs 750
            // and gives {10, 100}; keeping the far edge or the centre costs 1000 and is refused.
            NSLayoutPriority cost = -1;
            for (std::size_t k = 0; k < 4; ++k)
                if (r.breaks[k]) cost = std::max(cost, held[k]);
            // An equal priority is not enough to break a hold, and an equal cost leaves the
            // earlier remedy in place.
            if (cost >= q.priority || (best && cost >= bestCost)) continue;
            Interval candidate = withValue(result, q.kind, q.value, r.keep);
            if (std::any_of(kept.begin(), kept.end(), [&](const Term* t) { return !met(candidate, *t); })) continue;
            best = &r, bestCost = cost, bestResult = candidate;
        }
        // No acceptable remedy: the inequality stays unmet and the result is unchanged.
        if (!best) continue;
        result = bestResult;
        // The broken holds no longer describe the result, so they are released before the new one
        // is recorded with the priority of this inequality.
        for (std::size_t k = 0; k < 4; ++k)
            if (best->breaks[k]) held[k] = -1;
        held[static_cast<std::size_t>(q.kind)] = q.priority;
        kept.push_back(&q);
    }
    return result;
}

}  // namespace

void NSView::applyConstraints() {
    const bool rtl = userInterfaceLayoutDirection() == NSUserInterfaceLayoutDirection::rightToLeft;
    // Subviews are placed in order, and a constraint to a sibling reads that sibling's frame at
    // that moment, so a sibling earlier in the list already has its new frame.
    for (auto& sub : subviews_) {
        // Views that translate their mask keep their frame and are not solved here.
        if (sub->translatesMask_) continue;
        std::vector<Term> horizontal, vertical;
        for (auto& c : sub->constraints_) {
            // The list also holds constraints in which this subview is the second item; those
            // position another view.
            if (c->firstItem() != sub || !c->isActive()) continue;
            bool h = isHorizontal(c->firstAttribute());
            EdgeKind kind = kindOf(c->firstAttribute(), rtl);
            double constant = c->constant();
            // left, right and centerX constants count in screen x; on a
            // right-to-left axis they run the other way.
            const bool againstAxis = h && rtl &&
                                     (c->firstAttribute() == NSLayoutAttribute::left ||
                                      c->firstAttribute() == NSLayoutAttribute::right ||
                                      c->firstAttribute() == NSLayoutAttribute::centerX);
            if (againstAxis) {
                // On a right-to-left axis, 10 points to the right on screen is 10 points closer to
                // the start, so +10 becomes -10.
                constant = -constant;
            }
            double value = constant;
            NSLayoutRelation relation = c->relation();
            if (againstAxis && relation != NSLayoutRelation::equal) {
                // Screen x runs against the right-to-left axis.
                relation = relation == NSLayoutRelation::lessThanOrEqual ? NSLayoutRelation::greaterThanOrEqual
                                                                         : NSLayoutRelation::lessThanOrEqual;
            }
            if (auto second = c->secondItem()) {
                // Intervals are measured in this view's bounds, so the second item must be this
                // view or one of its direct subviews.
                if (second.get() != this && second->superview().get() != this) continue;
                // With a parent 300 wide, trailing to trailing with constant -20 gives 300 - 20 =
                // 280.
                value += valueOf(intervalIn(*this, *second, h, rtl), kindOf(c->secondAttribute(), rtl));
            } else if (kind != EdgeKind::size) {
                // A bare constant can state a size but not a position, which needs something to be
                // measured from.
                continue;
            }
            (h ? horizontal : vertical).push_back({kind, value, c->priority(), relation});
        }
        // Without a usable constraint the frame is left alone.
        if (horizontal.empty() && vertical.empty()) continue;
        Size intrinsic = sub->intrinsicContentSize();
        // Both axes are solved even if one has no terms. That axis keeps its position but takes
        // the intrinsic size if there is one, so a view constrained only vertically can still
        // change width.
        Interval x = solve(horizontal, intervalIn(*this, *sub, true, rtl), intrinsic.width,
                           sub->contentHuggingPriority(NSLayoutConstraintOrientation::horizontal),
                           sub->contentCompressionResistancePriority(NSLayoutConstraintOrientation::horizontal));
        Interval y = solve(vertical, intervalIn(*this, *sub, false, rtl), intrinsic.height,
                           sub->contentHuggingPriority(NSLayoutConstraintOrientation::vertical),
                           sub->contentCompressionResistancePriority(NSLayoutConstraintOrientation::vertical));
        // Undoes intervalIn(): from right to left in bounds 300 wide, min 240 and size 50 lead
        // back to x = 10.
        double fx = rtl ? bounds_.maxX() - x.min - x.size : bounds_.minX() + x.min;
        double fy = isFlipped() ? bounds_.minY() + y.min : bounds_.maxY() - y.min - y.size;
        sub->setFrame({fx, fy, x.size, y.size});
    }
}

// Works from the bottom up, asking each constrained subview for its own fitting size first. The
// result is the largest need found, not a sum over subviews.
Size NSView::fittingSize() const {
    Size intrinsic = intrinsicContentSize();
    Size fit{std::max(0.0, intrinsic.width), std::max(0.0, intrinsic.height)};
    for (auto& sub : subviews_) {
        if (sub->translatesMask_) continue;
        Size subFit = sub->fittingSize();
        std::optional<double> lead, trail, top, bottom;
        for (auto& c : sub->constraints_) {
            // Only constraints that tie the subview directly to this view count as margins.
            if (c->firstItem() != sub || c->secondItem().get() != this || !c->isActive()) continue;
            // Direction does not matter for a total size, so left-to-right is assumed. If several
            // constraints set the same margin, the last one is used.
            switch (kindOf(c->firstAttribute(), false)) {
            case EdgeKind::min: (isHorizontal(c->firstAttribute()) ? lead : top) = c->constant(); break;
            case EdgeKind::max: (isHorizontal(c->firstAttribute()) ? trail : bottom) = c->constant(); break;
            default: break;
            }
        }
        // An intrinsic width takes precedence over the subviews. Otherwise both margins are
        // needed: lead 20, trail -20 and a subview of 100 give 20 + 100 + 20 = 140, since a
        // trailing inset is a negative constant.
        if (intrinsic.width == noIntrinsicMetric && lead && trail) {
            fit.width = std::max(fit.width, *lead + subFit.width - *trail);
        }
        if (intrinsic.height == noIntrinsicMetric && top && bottom) {
            fit.height = std::max(fit.height, *top + subFit.height - *bottom);
        }
    }
    return fit;
}

}  // namespace nvk
