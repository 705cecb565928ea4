/*
 * Implements a tree of views that converts coordinates, draws, lays out and answers point queries
 * by walking parent and child links. Parents hold subviews strongly, while the link back up is
 * weak. Subviews are ordered back to front, so drawing runs forward while hit, cursor and tooltip
 * searches run backward. Marking a view for display notifies the root, whose callback is asked
 * once until display() draws the tree into a cairo context. Layout is separate: setters raise
 * flags, and layoutSubtreeIfNeeded() resolves them parent first, because a parent's layout can
 * resize its children.
 */
#include "nvk/NSView.h"

#include "nvk/NSApplication.h"
#include "nvk/NSViewController.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/LayoutDirection.h"

#include <cairo.h>

#include <algorithm>

namespace nvk {

namespace {
// The context being drawn into on this thread, null outside a Scope. Scopes nest: each one
// remembers the previous context and puts it back when destroyed.
thread_local cairo_t* currentCairo = nullptr;

void setSourceColor(cairo_t* cr, const NSColor& color) {
    auto rgb = color.usingColorSpace(NSColor::ColorSpace::sRGB);
    if (!rgb) return;
    auto k = rgb->cgColorComponents();
    if (k.size() >= 4) cairo_set_source_rgba(cr, k[0], k[1], k[2], k[3]);
}
}  // namespace

cairo_t* NSGraphicsContext::currentContext() { return currentCairo; }
NSGraphicsContext::Scope::Scope(cairo_t* cr) : previous_(currentCairo) { currentCairo = cr; }
NSGraphicsContext::Scope::~Scope() { currentCairo = previous_; }

std::shared_ptr<NSView> NSView::make(Rect frame) { return std::make_shared<NSView>(frame); }

NSView::NSView(Rect frame) : frame_(frame), bounds_({0, 0}, frame.size) {}

NSView::~NSView() = default;

void NSView::setFrame(Rect frame) {
    Rect old = frame_;
    if (old == frame) return;
    frame_ = frame;
    bounds_.size = frame.size;
    // Cursor rectangles are in bounds coordinates, so a new frame makes them stale;
    // cursorAtPoint() rebuilds them on its next query.
    cursorRectsValid_ = false;
    if (old.size != frame.size) {
        // Subviews are resized from the size difference first, so the later layout pass starts
        // from the autoresized frames.
        if (autoresizesSubviews_) resizeSubviewsWithOldSize(old.size);
        setNeedsLayout(true);
    }
    // The superview redraws too, because the area the old frame covered now shows what lies behind
    // it.
    if (auto s = superview()) s->setNeedsDisplay(true);
    setNeedsDisplay(true);
}

void NSView::setBounds(Rect bounds) {
    // Bounds keep the frame's size: views here do not scale their content.
    bounds_ = {bounds.origin, frame_.size};
    cursorRectsValid_ = false;
    setNeedsDisplay(true);
}

void NSView::addSubview(const std::shared_ptr<NSView>& view) { addSubview(view, true, nullptr); }

void NSView::addSubview(const std::shared_ptr<NSView>& view, bool above, const std::shared_ptr<NSView>& relativeTo) {
    if (!view || view.get() == this) return;
    // Detaching comes before the search below: if both views share this parent, the removal shifts
    // positions and an iterator found earlier would be invalid.
    view->removeFromSuperview();
    auto at = relativeTo ? std::find(subviews_.begin(), subviews_.end(), relativeTo) : subviews_.end();
    // With no relativeTo, or one that is not a subview here, the view goes to the very front or
    // the very back. Otherwise it lands directly above or below relativeTo; insert() places before
    // its iterator, hence the ++at for above.
    if (at == subviews_.end()) {
        at = above ? subviews_.end() : subviews_.begin();
    } else if (above) {
        ++at;
    }
    subviews_.insert(at, view);
    view->superview_ = sharedView();
    view->setWindowRecursive(window_);
    view->viewDidMoveToSuperview();
    setNeedsLayout(true);
    setNeedsDisplay(true);
}

void NSView::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    // The parent's list may hold the last strong reference, so this one keeps the view alive
    // through the erase and the callbacks that follow.
    auto self = sharedView();
    std::erase(parent->subviews_, self);
    superview_.reset();
    setWindowRecursive({});
    viewDidMoveToSuperview();
    parent->setNeedsDisplay(true);
}

// A view counts as a descendant of itself, since the walk starts at this.
bool NSView::isDescendantOf(const NSView& view) const {
    for (const NSView* v = this; v; v = v->superview_.lock().get()) {
        if (v == &view) return true;
    }
    return false;
}

void NSView::viewWillMoveToWindow(const std::shared_ptr<NSWindow>& window) { setWindowRecursive(window); }

// Moves the whole subtree to another window, or to none when the pointer is empty. The "will"
// callbacks run while window_ still holds the old window; the "did" callbacks run after the
// subviews have moved, so a parent's callback sees its subtree already in place.
void NSView::setWindowRecursive(const std::weak_ptr<NSWindow>& window) {
    auto before = window_.lock();
    auto after = window.lock();
    auto controller = controller_.lock();
    bool leaving = before && before != after;
    bool entering = after && before != after;
    if (before != after) willMoveToWindow(after);
    if (controller && leaving && controller->appeared_) controller->viewWillDisappear();
    if (controller && entering && !controller->appeared_) controller->viewWillAppear();
    window_ = window;
    for (auto& sub : subviews_) sub->setWindowRecursive(window);
    if (before != after) viewDidMoveToWindow();
    if (controller && leaving && controller->appeared_) {
        // The flag changes before the callback, so code called from it already sees the new state.
        controller->appeared_ = false;
        controller->viewDidDisappear();
    }
    if (controller && entering && !controller->appeared_) {
        controller->appeared_ = true;
        controller->viewDidAppear();
    }
}

// A view's bounds map to its frame without scaling; only which edge y is
// measured from depends on the flipped flags of the view and its superview.
Point NSView::toSuperview(Point p) const {
    double dx = p.x - bounds_.minX();
    double up = isFlipped() ? bounds_.height() - (p.y - bounds_.minY()) : p.y - bounds_.minY();
    auto s = superview_.lock();
    bool superFlipped = s && s->isFlipped();
    return {frame_.minX() + dx, superFlipped ? frame_.minY() + (frame_.height() - up) : frame_.minY() + up};
}

// The exact inverse of toSuperview(): 45 in that example gives up = 40 - (45 - 10) = 5. The two
// must change together, or conversions stop round-tripping.
Point NSView::fromSuperview(Point p) const {
    auto s = superview_.lock();
    bool superFlipped = s && s->isFlipped();
    double dx = p.x - frame_.minX();
    double up = superFlipped ? frame_.height() - (p.y - frame_.minY()) : p.y - frame_.minY();
    return {bounds_.minX() + dx, isFlipped() ? bounds_.minY() + (bounds_.height() - up) : bounds_.minY() + up};
}

// A null view means base coordinates, those outside the root's frame. The views need not be
// related, but the result is meaningful between trees just when their roots share a base.
Point NSView::convertPointToView(Point point, const NSView* view) const {
    // Up to the window's base coordinates, then down to the target.
    for (const NSView* v = this; v; v = v->superview_.lock().get()) point = v->toSuperview(point);
    return view ? view->convertPointFromView(point, nullptr) : point;
}

Point NSView::convertPointFromView(Point point, const NSView* view) const {
    if (view) point = view->convertPointToView(point, nullptr);
    // Going down must start at the root, while the links lead upward, so the path is collected
    // first and then walked in reverse.
    std::vector<const NSView*> chain;
    for (const NSView* v = this; v; v = v->superview_.lock().get()) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->fromSuperview(point);
    return point;
}

Rect NSView::convertRectToView(Rect rect, const NSView* view) const {
    Point a = convertPointToView(rect.origin, view);
    Point b = convertPointToView({rect.maxX(), rect.maxY()}, view);
    // A flip swaps the two corners, so the origin is taken from the smaller values. A rect
    // spanning y 10 to 30 in a flipped view of height 100 maps to 90 and 70 in an unflipped
    // superview at origin 0, giving y 70 and height 20.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

Rect NSView::convertRectFromView(Rect rect, const NSView* view) const {
    Point a = convertPointFromView(rect.origin, view);
    Point b = convertPointFromView({rect.maxX(), rect.maxY()}, view);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// The point is in the superview's coordinates, unlike in cursorAtPoint() and toolTipAtPoint(),
// which take the view's own. Anything outside the bounds is missed, even over a subview that
// sticks out, which matches the clipping in drawTree().
std::shared_ptr<NSView> NSView::hitTest(Point point) {
    if (hidden_) return nullptr;
    Point local = fromSuperview(point);
    if (!bounds_.contains(local)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        if (auto hit = (*it)->hitTest(local)) return hit;
    }
    return sharedView();
}

void NSView::setAlphaValue(double alpha) {
    alpha_ = alpha;
    setNeedsDisplay(true);
}

void NSView::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    if (auto s = superview()) s->setNeedsDisplay(true);
}

bool NSView::isHiddenOrHasHiddenAncestor() const {
    for (const NSView* v = this; v; v = v->superview_.lock().get()) {
        if (v->hidden_) return true;
    }
    return false;
}

void NSView::setWantsLayer(bool wants) {
    // Asking again keeps the existing layer and its background color; turning layers off drops
    // both.
    if (wants && !layer_) layer_ = std::make_shared<CALayer>();
    if (!wants) layer_.reset();
    setNeedsDisplay(true);
}

// The nearest appearance set on the view or an ancestor wins. After that come the root's inherited
// one, the root's window and finally the application. An inherited value on a view that is not the
// root has no effect.
NSAppearance NSView::effectiveAppearance() const {
    const NSView* root = this;
    for (const NSView* v = this; v; v = v->superview_.lock().get()) {
        if (v->appearance_) return *v->appearance_;
        root = v;
    }
    if (root->inheritedAppearance_) return *root->inheritedAppearance_;
    if (auto w = root->window()) return w->effectiveAppearance();
    return NSApplication::shared()->effectiveAppearance();
}

void NSView::setAppearance(std::optional<NSAppearance> appearance) {
    if (appearance == appearance_) return;
    // The old result has to be read before the assignment, as the change check compares against
    // it.
    const NSAppearance before = effectiveAppearance();
    appearance_ = std::move(appearance);
    setNeedsDisplay(true);
    effectiveAppearanceDidChange(before);
}

void NSView::setInheritedAppearance(std::optional<NSAppearance> appearance) {
    if (appearance == inheritedAppearance_) return;
    const NSAppearance before = effectiveAppearance();
    inheritedAppearance_ = std::move(appearance);
    effectiveAppearanceDidChange(before);
}

void NSView::effectiveAppearanceDidChange(const NSAppearance& before) {
    // An override can resolve to the same appearance as before, in which case the subtree needs no
    // redraw or callback.
    if (effectiveAppearance() == before) return;
    setNeedsDisplay(true);
    // The callback may change the tree; a copy of the subviews and a strong
    // self keep the walk on what was there.
    auto self = weak_from_this().lock();
    viewDidChangeEffectiveAppearance();
    const auto subviews = subviews_;
    for (const auto& sub : subviews) {
        // A subview with its own appearance shields its whole branch, so the walk stops there.
        if (!sub->appearance_) sub->effectiveAppearanceDidChange(before);
    }
}

NSUserInterfaceLayoutDirection NSView::userInterfaceLayoutDirection() const {
    const NSView* root = this;
    for (const NSView* v = this; v; v = v->superview_.lock().get()) {
        if (v->direction_) return *v->direction_;
        root = v;
    }
    if (root->inheritedDirection_) return *root->inheritedDirection_;
    // Without a direction of its own, a tree takes the user-interface
    // language's, as the declarative views do.
    return ui::systemLayoutDirection() == ui::LayoutDirection::rightToLeft ? NSUserInterfaceLayoutDirection::rightToLeft
                                                                           : NSUserInterfaceLayoutDirection::leftToRight;
}

void NSView::setInheritedUserInterfaceLayoutDirection(std::optional<NSUserInterfaceLayoutDirection> direction) {
    if (direction == inheritedDirection_) return;
    inheritedDirection_ = direction;
    // Leading and trailing constraints resolve anew.
    setNeedsLayout(true);
}

void NSView::drawRect(Rect /*dirtyRect*/) {}

void NSView::setNeedsDisplay(bool needs) {
    bool was = needsDisplay_;
    needsDisplay_ = needs;
    // Just the change from clear to set sends a request; repeated marks before the next draw cost
    // nothing.
    if (needs && !was) requestDisplay();
}

void NSView::setNeedsDisplayInRect(Rect /*rect*/) { setNeedsDisplay(true); }

void NSView::requestDisplay() {
    NSView* root = this;
    while (auto s = root->superview_.lock()) root = s.get();
    // Without a callback on the root nothing is scheduled. A pending request already covers the
    // whole tree, so further ones are merged into it.
    if (root->displayPending_ || !root->displayRequest_) return;
    // Set before the call, so that a callback that draws at once can clear it in display(); set
    // afterwards, it would stay true and block later requests.
    root->displayPending_ = true;
    root->displayRequest_();
}

void NSView::display(cairo_t* cr) {
    NSGraphicsContext::Scope scope(cr);
    // Cleared before drawing, so a view marked during the draw can request another one.
    displayPending_ = false;
    drawTree(cr);
}

// Expects the origin at this view's top left corner with y growing downward; the caller translates
// there for each subview. Subviews are painted after the view's own content and clipped to its
// frame size.
void NSView::drawTree(cairo_t* cr) {
    needsDisplay_ = false;
    if (hidden_ || alpha_ <= 0) return;
    const double w = frame_.width(), h = frame_.height();
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    // The group collects the view and its subviews as one image, which is faded once at the end.
    // Fading each part separately would let overlapping parts show through one another.
    if (alpha_ < 1) cairo_push_group(cr);
    const bool updatesLayer = wantsUpdateLayer() && layer_;
    // Runs before the background is read, so a color set by updateLayer() shows in this same draw.
    // It takes the place of drawRect() for this view.
    if (updatesLayer) updateLayer();
    if (layer_ && layer_->backgroundColor) {
        effectiveAppearance().performAsCurrentDrawingAppearance([&] {
            setSourceColor(cr, *layer_->backgroundColor);
        });
        cairo_paint(cr);
    }
    cairo_save(cr);
    // Unflipped views draw with y growing upward: at height 100, y 10 lands 90 below the top. The
    // save and restore around this keep the mirroring away from the subviews, which set up their
    // own.
    if (!isFlipped()) {
        cairo_translate(cr, 0, h);
        cairo_scale(cr, 1, -1);
    }
    cairo_translate(cr, -bounds_.minX(), -bounds_.minY());
    if (!updatesLayer) effectiveAppearance().performAsCurrentDrawingAppearance([&] { drawRect(bounds_); });
    cairo_restore(cr);
    for (auto& sub : subviews_) {
        Rect f = sub->frame_;
        // The distance from this view's top to the subview's top. Unflipped with height 100 and
        // bounds at 0, a subview from y 10 to 30 starts at 100 - 30 = 70.
        double top = isFlipped() ? f.minY() - bounds_.minY() : h - (f.maxY() - bounds_.minY());
        cairo_save(cr);
        cairo_translate(cr, f.minX() - bounds_.minX(), top);
        sub->drawTree(cr);
        cairo_restore(cr);
    }
    if (alpha_ < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha_);
    }
    cairo_restore(cr);
}

void NSView::setNeedsLayout(bool needs) { needsLayout_ = needs; }

void NSView::layoutSubtreeIfNeeded() {
    if (needsLayout_) {
        // Cleared first, so a request made during layout() survives for the next pass instead of
        // being wiped out.
        needsLayout_ = false;
        auto controller = controller_.lock();
        if (controller) controller->viewWillLayout();
        if (needsUpdateConstraints_) {
            needsUpdateConstraints_ = false;
            if (controller) controller->updateViewConstraints();
        }
        layout();
        if (controller) controller->viewDidLayout();
    }
    // Runs even when this view needed no layout, since a flag set on a child is not passed up. It
    // walks a copy because layout callbacks may add or remove subviews.
    for (auto& sub : std::vector<std::shared_ptr<NSView>>(subviews_)) sub->layoutSubtreeIfNeeded();
}

void NSView::layout() { applyConstraints(); }

void NSView::invalidateIntrinsicContentSize() {
    // The superview is marked as well, since its layout may size or place this view by its
    // intrinsic content size.
    if (auto s = superview()) s->setNeedsLayout(true);
    setNeedsLayout(true);
}

void NSView::resizeSubviewsWithOldSize(Size oldSize) {
    const double dw = frame_.width() - oldSize.width, dh = frame_.height() - oldSize.height;
    for (auto& sub : subviews_) {
        // Views that do not translate the mask are left alone here; constraints place them.
        if (!sub->translatesMask_) continue;
        unsigned m = sub->autoresizingMask_;
        Rect f = sub->frame_;
        // Splits the change evenly among the flexible parts. Growing by 30 with both margins and
        // the width flexible gives 10 each: x moves by 10, the width grows by 10, and the far
        // margin takes the rest without being stored. With no flexible part, position and size
        // stay put.
        auto share = [](double delta, bool a, bool b, bool c, double& pa, double& pb) {
            int parts = int(a) + int(b) + int(c);
            if (parts == 0) return;
            double each = delta / parts;
            if (a) pa += each;
            if (b) pb += each;
        };
        double dx = 0, w = 0, dy = 0, hh = 0;
        share(dw, m & NSAutoresizingMaskOptions::minXMargin, m & NSAutoresizingMaskOptions::widthSizable,
              m & NSAutoresizingMaskOptions::maxXMargin, dx, w);
        share(dh, m & NSAutoresizingMaskOptions::minYMargin, m & NSAutoresizingMaskOptions::heightSizable,
              m & NSAutoresizingMaskOptions::maxYMargin, dy, hh);
        sub->setFrame({f.minX() + dx, f.minY() + dy, std::max(0.0, f.width() + w), std::max(0.0, f.height() + hh)});
    }
}

NSLayoutPriority NSView::contentHuggingPriority(NSLayoutConstraintOrientation o) const {
    return o == NSLayoutConstraintOrientation::horizontal ? huggingH_ : huggingV_;
}

void NSView::setContentHuggingPriority(NSLayoutPriority priority, NSLayoutConstraintOrientation o) {
    (o == NSLayoutConstraintOrientation::horizontal ? huggingH_ : huggingV_) = priority;
    invalidateIntrinsicContentSize();
}

NSLayoutPriority NSView::contentCompressionResistancePriority(NSLayoutConstraintOrientation o) const {
    return o == NSLayoutConstraintOrientation::horizontal ? resistH_ : resistV_;
}

void NSView::setContentCompressionResistancePriority(NSLayoutPriority priority, NSLayoutConstraintOrientation o) {
    (o == NSLayoutConstraintOrientation::horizontal ? resistH_ : resistV_) = priority;
    invalidateIntrinsicContentSize();
}

std::vector<std::shared_ptr<NSLayoutConstraint>> NSView::constraints() const { return constraints_; }

void NSView::addConstraintRef(const std::shared_ptr<NSLayoutConstraint>& c) {
    // Adding the same constraint twice keeps one entry, so a single removal is enough.
    if (std::find(constraints_.begin(), constraints_.end(), c) == constraints_.end()) constraints_.push_back(c);
}

void NSView::removeConstraintRef(const NSLayoutConstraint* c) {
    std::erase_if(constraints_, [c](const auto& x) { return x.get() == c; });
}

// Meant to be called from resetCursorRects(): rectangles added at other times are lost when the
// list is next rebuilt.
void NSView::addCursorRect(Rect rect, NSCursor cursor) { cursorRects_.emplace_back(rect, std::move(cursor)); }

std::optional<NSCursor> NSView::cursorAtPoint(Point point) {
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto& sub = *it;
        if (sub->hidden_) continue;
        Point local = sub->fromSuperview(point);
        if (!sub->bounds_.contains(local)) continue;
        if (auto cursor = sub->cursorAtPoint(local)) return cursor;
        // The frontmost visible subview under the point is the only one asked. If it has no
        // cursor, this view's own rectangles decide, not a sibling hidden behind it.
        break;
    }
    if (!cursorRectsValid_) {
        cursorRects_.clear();
        resetCursorRects();
        cursorRectsValid_ = true;
    }
    // Where rectangles overlap, the one added last wins.
    for (auto it = cursorRects_.rbegin(); it != cursorRects_.rend(); ++it) {
        if (it->first.contains(point)) return it->second;
    }
    return std::nullopt;
}

// Follows the same search as cursorAtPoint(), falling back to this view's own tooltip, which may
// be absent.
std::optional<std::string> NSView::toolTipAtPoint(Point point) {
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto& sub = *it;
        if (sub->hidden_) continue;
        Point local = sub->fromSuperview(point);
        if (!sub->bounds_.contains(local)) continue;
        if (auto tip = sub->toolTipAtPoint(local)) return tip;
        break;
    }
    return toolTip_;
}

// An explicitly set responder wins; otherwise the view's controller comes before the superview, so
// it can handle events ahead of the parent view.
std::shared_ptr<NSResponder> NSView::nextResponder() const {
    if (auto explicitNext = explicitNextResponder()) return explicitNext;
    if (auto controller = controller_.lock()) return controller;
    return superview();
}

std::optional<NSAccessibilityObject> NSView::accessibilityParent() const {
    if (accessibility_.parent) return accessibility_.parent;
    if (auto parent = superview()) return NSAccessibilityObject(parent);
    return std::nullopt;
}

}  // namespace nvk
