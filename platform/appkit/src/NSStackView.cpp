/*
 * Arranges views in a row or column and sets their frames directly. measure() filters the arranged
 * views and finds their lengths, and both intrinsicContentSize() and layout() build on it.
 * layout() drops views that do not fit, sizes the rest by the distribution, places them and
 * records them in laidOut_, from which views() and detachedViews() answer. The setters only store
 * a value and invalidate the intrinsic size, so frames and the shown views stay as they were until
 * the next layout().
 */
#include "nvk/NSStackView.h"

#include <algorithm>
#include <cmath>

namespace nvk {

namespace {

// A required constant width or height the view holds itself to.
std::optional<double> fixedSize(const NSView& view, bool vertical) {
    const auto attribute = vertical ? NSLayoutAttribute::height : NSLayoutAttribute::width;
    for (const auto& c : view.constraints()) {
        // Having no second item singles out a constant size from a relation to another view. A
        // constraint below required priority is passed over, so the intrinsic size can win over
        // it.
        if (c->isActive() && c->firstItem().get() == &view && !c->secondItem() && c->firstAttribute() == attribute &&
            c->priority() >= NSLayoutPriorityRequired) {
            return c->constant();
        }
    }
    return std::nullopt;
}

// The view's length along an axis: a fixed size, the intrinsic size, the
// size its constraints need, else its current size; noIntrinsicMetric
// where `orNone` and nothing but the frame speaks for it.
double fittingLength(const NSView& view, bool vertical, bool orNone) {
    if (auto fixed = fixedSize(view, vertical)) return *fixed;
    const Size intrinsic = view.intrinsicContentSize();
    const double i = vertical ? intrinsic.height : intrinsic.width;
    if (i != NSView::noIntrinsicMetric) return i;
    const Size fit = view.fittingSize();
    const double f = vertical ? fit.height : fit.width;
    // A fitting size of zero counts as no answer, and the current frame is asked instead.
    if (f > 0) return f;
    const double current = vertical ? view.frame().height() : view.frame().width();
    return orNone && current <= 0 ? NSView::noIntrinsicMetric : current;
}

}  // namespace

std::shared_ptr<NSStackView> NSStackView::make(Rect frame) { return std::make_shared<NSStackView>(frame); }

std::shared_ptr<NSStackView> NSStackView::stackViewWithViews(const std::vector<std::shared_ptr<NSView>>& views) {
    auto stack = make();
    for (const auto& v : views) stack->addArrangedSubview(v);
    return stack;
}

void NSStackView::changed() { invalidateIntrinsicContentSize(); }

void NSStackView::setOrientation(NSUserInterfaceLayoutOrientation orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    // The old alignment may name an edge of the wrong axis, so it falls back to the centre of the
    // new cross axis. Set the orientation first and the alignment after it, or the alignment is
    // lost.
    alignment_ = vertical() ? NSLayoutAttribute::centerX : NSLayoutAttribute::centerY;
    changed();
}

void NSStackView::setSpacing(double spacing) {
    spacing_ = spacing;
    changed();
}

void NSStackView::setAlignment(NSLayoutAttribute alignment) {
    alignment_ = alignment;
    changed();
}

void NSStackView::setDistribution(NSStackViewDistribution distribution) {
    distribution_ = distribution;
    changed();
}

void NSStackView::setEdgeInsets(NSEdgeInsets insets) {
    edgeInsets_ = insets;
    changed();
}

void NSStackView::setDetachesHiddenViews(bool detaches) {
    detachesHidden_ = detaches;
    changed();
}

void NSStackView::addArrangedSubview(const std::shared_ptr<NSView>& view) { insertArrangedSubview(view, arranged_.size()); }

void NSStackView::insertArrangedSubview(const std::shared_ptr<NSView>& view, std::size_t index) {
    if (!view) return;
    // Taking the view out first turns a second insertion into a move, and the index counts the
    // list without it: moving A to 2 in A, B, C gives B, C, A. The clamp on the next line is
    // needed for this too, since addArrangedSubview passes the size from before the removal.
    std::erase(arranged_, view);
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(std::min(index, arranged_.size())), view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (view->superview().get() != this) addSubview(view);
    changed();
}

// Ends the arrangement only: the view remains a subview with its last frame until the caller
// removes it from its superview.
void NSStackView::removeArrangedSubview(const std::shared_ptr<NSView>& view) {
    std::erase(arranged_, view);
    changed();
}

// The views placed by the last layout(), in order. They are held weakly, so those destroyed since
// are skipped.
std::vector<std::shared_ptr<NSView>> NSStackView::views() const {
    std::vector<std::shared_ptr<NSView>> out;
    for (auto& w : laidOut_)
        if (auto v = w.lock()) out.push_back(v);
    return out;
}

// Arranged views that the last layout() did not place; before the first layout() that is all of
// them.
std::vector<std::shared_ptr<NSView>> NSStackView::detachedViews() const {
    auto shown = views();
    std::vector<std::shared_ptr<NSView>> out;
    for (auto& v : arranged_)
        if (std::find(shown.begin(), shown.end(), v) == shown.end()) out.push_back(v);
    return out;
}

NSStackViewVisibilityPriority NSStackView::visibilityPriorityForView(const NSView& view) const {
    for (auto& [w, p] : visibility_)
        if (w.lock().get() == &view) return p;
    return NSStackViewVisibilityPriorityMustHold;
}

void NSStackView::setVisibilityPriority(NSStackViewVisibilityPriority priority, const std::shared_ptr<NSView>& view) {
    // Also sweeps out entries whose view is gone. The must-hold priority is not stored, because a
    // missing entry already means that.
    std::erase_if(visibility_, [&](const auto& e) { return e.first.expired() || e.first.lock() == view; });
    if (priority != NSStackViewVisibilityPriorityMustHold) visibility_.emplace_back(view, priority);
    changed();
}

bool NSStackView::isCandidate(const NSView& view) const {
    if (detachesHidden_ && view.isHidden()) return false;
    return visibilityPriorityForView(view) > NSStackViewVisibilityPriorityNotVisible;
}

std::vector<NSStackView::Entry> NSStackView::measure() const {
    std::vector<Entry> entries;
    for (const auto& v : arranged_) {
        if (!isCandidate(*v)) continue;
        // The two lengths treat an unknown size differently. Along the axis the current frame
        // stands in, never below 0; across it noIntrinsicMetric is kept, which layout() takes as a
        // request to fill the cross axis.
        entries.push_back({v, std::max(0.0, fittingLength(*v, vertical(), false)), fittingLength(*v, !vertical(), true)});
    }
    return entries;
}

// Lengths and gaps add up along the axis, while the largest known size counts across it. Views of
// 40, 60 and 20 with a spacing of 8 and insets of 10 at both ends need 120 + 16 + 20 = 156.
Size NSStackView::intrinsicContentSize() const {
    double along = 0, across = 0;
    auto entries = measure();
    for (const auto& e : entries) {
        along += e.length;
        if (e.cross != noIntrinsicMetric) across = std::max(across, e.cross);
    }
    if (entries.size() > 1) along += spacing_ * static_cast<double>(entries.size() - 1);
    const double insetsH = edgeInsets_.left + edgeInsets_.right, insetsV = edgeInsets_.top + edgeInsets_.bottom;
    return vertical() ? Size{across + insetsH, along + insetsV} : Size{along + insetsH, across + insetsV};
}

void NSStackView::layout() {
    NSView::layout();
    auto entries = measure();
    const Rect b = bounds();
    const NSEdgeInsets& in = edgeInsets_;
    const double axisLength = std::max(0.0, vertical() ? b.height() - in.top - in.bottom : b.width() - in.left - in.right);
    const double crossLength = std::max(0.0, vertical() ? b.width() - in.left - in.right : b.height() - in.top - in.bottom);
    auto needed = [&] {
        double sum = 0;
        for (auto& e : entries) sum += e.length;
        return sum + (entries.empty() ? 0 : spacing_ * static_cast<double>(entries.size() - 1));
    };
    // Without room for everything, the least important views go first; a
    // stack that can stretch and squeeze its views keeps them all.
    const bool squeezes = distribution_ != NSStackViewDistribution::gravityAreas &&
                          distribution_ != NSStackViewDistribution::equalSpacing &&
                          distribution_ != NSStackViewDistribution::equalCentering;
    // The need is summed anew on each pass, since a dropped view frees its gap as well. With 100
    // available, a spacing of 10 and three views of 40, the need of 140 falls to 90 after one
    // removal. The small tolerance keeps rounding from costing a view that fits exactly.
    while (!squeezes && !entries.empty() && needed() > axisLength + 1e-9) {
        auto weakest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            auto p = visibilityPriorityForView(*it->view);
            // Must-hold views are not considered, and among equal priorities `<=` picks the last
            // in order. When only must-hold views are left the loop breaks and they run past the
            // end.
            if (p < NSStackViewVisibilityPriorityMustHold && (weakest == entries.end() || p <= visibilityPriorityForView(*weakest->view)))
                weakest = it;
        }
        if (weakest == entries.end()) break;
        entries.erase(weakest);
    }

    const std::size_t n = entries.size();
    const double gaps = n > 1 ? spacing_ * static_cast<double>(n - 1) : 0;
    // Can be negative when the gaps alone exceed the axis, hence the clamps to 0 below.
    const double room = axisLength - gaps;
    double sum = 0;
    for (auto& e : entries) sum += e.length;
    std::vector<double> start(n, 0);
    const auto orientation =
        vertical() ? NSLayoutConstraintOrientation::vertical : NSLayoutConstraintOrientation::horizontal;
    switch (distribution_) {
    case NSStackViewDistribution::fill: {
        double diff = room - sum;
        if (diff > 0 && n > 0) {
            // One view takes all the surplus: the one with the lowest hugging priority, or the
            // first of several that tie.
            auto loosest = std::min_element(entries.begin(), entries.end(), [&](const Entry& a, const Entry& c) {
                return a.view->contentHuggingPriority(orientation) < c.view->contentHuggingPriority(orientation);
            });
            loosest->length += diff;
        }
        // Squeezed from the lowest compression resistance up.
        std::vector<Entry*> order;
        // Sorting pointers leaves the entries themselves in arranged order, which the placement
        // below relies on. Do not grow or shrink entries while these pointers are in use.
        for (auto& e : entries) order.push_back(&e);
        std::stable_sort(order.begin(), order.end(), [&](const Entry* a, const Entry* c) {
            return a->view->contentCompressionResistancePriority(orientation) <
                   c->view->contentCompressionResistancePriority(orientation);
        });
        for (auto* e : order) {
            if (diff >= 0) break;
            // A view gives up to its whole length before the next is touched. With room for 100
            // and lengths of 30 and 110, the first, if least resistant, goes to 0 and the second
            // gives the remaining 10, ending at 100.
            double take = std::min(e->length, -diff);
            e->length -= take;
            diff += take;
        }
        break;
    }
    case NSStackViewDistribution::fillEqually:
        for (auto& e : entries) e.length = std::max(0.0, room / static_cast<double>(n));
        break;
    case NSStackViewDistribution::fillProportionally:
        // Lengths of 30 and 60 in a room of 180 become 60 and 120. If they are all zero there is
        // no ratio to keep, and the room is split evenly.
        for (auto& e : entries)
            e.length = std::max(0.0, sum > 0 ? e.length * room / sum : room / static_cast<double>(n));
        break;
    default: break;
    }
    double gap = spacing_;
    // The gap widens to use up the axis but never shrinks below the spacing: three views of 20 in
    // 100 get gaps of (100 - 60) / 2 = 20.
    if (distribution_ == NSStackViewDistribution::equalSpacing && n > 1)
        gap = std::max(spacing_, (axisLength - sum) / static_cast<double>(n - 1));
    double pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
        start[i] = pos;
        pos += entries[i].length + gap;
    }
    // Replaces the starts found above with evenly spaced centres. For 20, 40 and 20 in 100 with a
    // spacing of 8, the centres are 10, 50 and 90 and the starts 0, 30 and 80. The step is raised
    // until the tightest neighbours keep their spacing, so the last view may then pass the end.
    if (distribution_ == NSStackViewDistribution::equalCentering && n > 1) {
        const double first = entries.front().length / 2, last = axisLength - entries.back().length / 2;
        double step = (last - first) / static_cast<double>(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i)
            step = std::max(step, (entries[i].length + entries[i + 1].length) / 2 + spacing_);
        for (std::size_t i = 0; i < n; ++i) start[i] = first + step * static_cast<double>(i) - entries[i].length / 2;
    }

    const bool rtl = userInterfaceLayoutDirection() == NSUserInterfaceLayoutDirection::rightToLeft;
    const auto a = alignment_;
    for (std::size_t i = 0; i < n; ++i) {
        const Entry& e = entries[i];
        const bool fillsAcross = a == NSLayoutAttribute::width || a == NSLayoutAttribute::height || e.cross == noIntrinsicMetric;
        const double cross = fillsAcross ? crossLength : e.cross;
        // Negative for a view larger than the inset area; centred, it then sticks out equally on
        // both sides.
        const double spare = crossLength - cross;
        Rect f;
        if (vertical()) {
            // Top to bottom; across, leading and trailing follow the
            // layout direction.
            double y = isFlipped() ? b.minY() + in.top + start[i] : b.maxY() - in.top - start[i] - e.length;
            bool toLeft = a == NSLayoutAttribute::left || (a == NSLayoutAttribute::leading && !rtl) ||
                          (a == NSLayoutAttribute::trailing && rtl);
            bool toRight = a == NSLayoutAttribute::right || (a == NSLayoutAttribute::trailing && !rtl) ||
                           (a == NSLayoutAttribute::leading && rtl);
            // An alignment that names neither side is centred.
            double offset = fillsAcross || toLeft ? 0 : toRight ? spare : spare / 2;
            f = {b.minX() + in.left + offset, y, cross, e.length};
        } else {
            // Right to left, the first view sits at the right end, and its own length is
            // subtracted because a frame starts at its left edge.
            double x = rtl ? b.maxX() - in.right - start[i] - e.length : b.minX() + in.left + start[i];
            // Distance from the top of the inset area.
            double offset = fillsAcross || a == NSLayoutAttribute::top ? 0 : a == NSLayoutAttribute::bottom ? spare : spare / 2;
            // In unflipped coordinates the origin is the lower edge, so the view's height comes
            // off too: with a top at 100, an inset of 10 and a height of 20, y is 70.
            double y = isFlipped() ? b.minY() + in.top + offset : b.maxY() - in.top - offset - cross;
            f = {x, y, e.length, cross};
        }
        e.view->setFrame(f);
    }

    laidOut_.clear();
    for (auto& e : entries) laidOut_.push_back(e.view);
    // Views left out for want of room leave the hierarchy until they fit
    // again; hidden ones stay, hidden.
    for (auto& v : arranged_) {
        bool shown = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.view == v; });
        bool attached = v->superview().get() == this;
        if (shown && !attached) addSubview(v);
        // arranged_ still owns the view, so it survives removal and can be added back above. A
        // view whose priority keeps it out of measure() leaves by this path as well.
        if (!shown && attached && !v->isHidden()) v->removeFromSuperview();
    }
}

}  // namespace nvk
