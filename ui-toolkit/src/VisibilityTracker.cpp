#include "nvk/VisibilityTracker.h"

#include "nvk/Cancellation.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NSView.h"
#include "nvk/NSWindow.h"
#include "nvk/Sleep.h"
#include "nvk/ui/Lifecycle.h"

#include <algorithm>

namespace nvk {

namespace {

VisibilityTracker::ContainerProvider& containerProvider() {
    static auto* provider = new VisibilityTracker::ContainerProvider();
    return *provider;
}

// Core Graphics rules: a negative size is first made positive.
Rect standardized(Rect r) {
    if (r.size.width < 0) r.origin.x += r.size.width, r.size.width = -r.size.width;
    if (r.size.height < 0) r.origin.y += r.size.height, r.size.height = -r.size.height;
    return r;
}

double clampedPercentage(double value) {
    if (value <= 0) return 0;
    if (value > 1) return 1;
    return value;
}

// The view's frame in window points, as its latest layout placed it.
struct FrameReading {
    Rect operator()(const ui::GeometryProxy& proxy) const { return proxy.frame(ui::CoordinateSpace::global); }
};

}  // namespace

VisibilityTracker::VisibilityTracker(double minimumVisiblePercentage, Duration minimumDuration, bool triggerOnce,
                                     ui::EdgeInsets insets, std::function<void()> visibilityAction)
    : minimumVisiblePercentage_(clampedPercentage(minimumVisiblePercentage)),
      minimumDuration_(minimumDuration),
      triggerOnce_(triggerOnce),
      visibilityAction_(std::move(visibilityAction)),
      containerBoundsInsets_{insets.top, insets.leading, insets.bottom, insets.trailing} {}

double VisibilityTracker::visibleFraction(Rect frame, Rect container) {
    frame = standardized(frame);
    container = standardized(container);
    if (!(frame.width() > 0) || !(frame.height() > 0)) return 0;
    if (!(container.width() > 0) || !(container.height() > 0)) return 0;
    const double x0 = std::max(frame.minX(), container.minX()), x1 = std::min(frame.maxX(), container.maxX());
    const double y0 = std::max(frame.minY(), container.minY()), y1 = std::min(frame.maxY(), container.maxY());
    const double w = x1 - x0, h = y1 - y0;
    if (!(w > 0) || !(h > 0)) return 0;
    return (w * h) / (frame.width() * frame.height());
}

Rect VisibilityTracker::mainWindowContainer() {
    auto window = NSApplication::shared()->mainWindow();
    if (!window || !window->contentView()) return {};
    // A content view is never clipped by an ancestor: all of its bounds is
    // its visible rectangle.
    return window->contentView()->bounds();
}

void VisibilityTracker::setContainerProvider(ContainerProvider provider) { containerProvider() = std::move(provider); }

void VisibilityTracker::setContainerBoundsInsets(ui::EdgeInsets insets, ui::LayoutDirection direction) {
    const bool rightToLeft = direction == ui::LayoutDirection::rightToLeft;
    containerBoundsInsets_ = {insets.top, rightToLeft ? insets.trailing : insets.leading, insets.bottom,
                              rightToLeft ? insets.leading : insets.trailing};
    evaluateVisibility();
}

Rect VisibilityTracker::insetContainer() const {
    const Rect c = containerProvider() ? containerProvider()() : mainWindowContainer();
    const NSEdgeInsets& i = containerBoundsInsets_;
    return {c.minX() + i.left, c.minY() + i.bottom, c.width() - (i.left + i.right), c.height() - (i.top + i.bottom)};
}

void VisibilityTracker::cancelPendingAction() {
    if (visibilityActionTask_) visibilityActionTask_->cancel();
    visibilityActionTask_.reset();
}

void VisibilityTracker::fire() {
    hasTriggered_ = true;
    // A copy: the action may release the view, and with it this tracker.
    auto action = visibilityAction_;
    if (action) action();
}

void VisibilityTracker::evaluateVisibility() {
    const double fraction = currentFraction();
    if (!(fraction >= minimumVisiblePercentage_)) {
        cancelPendingAction();
        return;
    }
    if (triggerOnce_ && hasTriggered_) return;
    if (!(minimumDuration_ > Duration::zero())) {
        fire();
        return;
    }
    if (visibilityActionTask_) return;
    std::weak_ptr<VisibilityTracker> weak = weak_from_this();
    TaskOptions options;
    options.executor = MainExecutor::shared();
    visibilityActionTask_.emplace(options, [weak, duration = minimumDuration_]() -> Async<void> {
        try {
            co_await sleep(duration);
        } catch (...) {
            if (auto tracker = weak.lock()) tracker->visibilityActionTask_.reset();
            co_return;
        }
        if (auto tracker = weak.lock(); tracker && !isTaskCancelled()) {
            if (tracker->currentFraction() >= tracker->minimumVisiblePercentage_) {
                // Cleared first: a new evaluation inside the action may
                // start the next check.
                tracker->visibilityActionTask_.reset();
                tracker->fire();
                co_return;
            }
        }
        if (auto tracker = weak.lock()) tracker->visibilityActionTask_.reset();
    });
}

namespace {

struct OnVisibleModifier {
    double minimumVisiblePercentage;
    Duration minimumDuration;
    bool triggerOnce;
    ui::EdgeInsets containerBoundsInsets;
    std::function<void()> action;

    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        const ui::LayoutDirection direction = ctx.environment<ui::LayoutDirectionKey>();
        // Made with the first arguments; later ones keep it.
        auto tracker = ctx.stateObject<VisibilityTracker>([&] {
            return new VisibilityTracker(minimumVisiblePercentage, minimumDuration, triggerOnce, containerBoundsInsets, action);
        });
        std::weak_ptr<VisibilityTracker> weak = tracker;
        const ui::EdgeInsets insets = containerBoundsInsets;
        return std::move(content) |
               ui::onGeometryChange(FrameReading{}, [weak](const Rect& frame) {
                   if (auto t = weak.lock()) {
                       t->setLatestFrame(frame);
                       t->evaluateVisibility();
                   }
               }) |
               ui::onAppear([weak, insets, direction] {
                   if (auto t = weak.lock()) t->setContainerBoundsInsets(insets, direction);
               }) |
               ui::onChange<ui::EdgeInsets>(insets,
                                            [weak, direction](const ui::EdgeInsets&, const ui::EdgeInsets& now) {
                                                if (auto t = weak.lock()) t->setContainerBoundsInsets(now, direction);
                                            }) |
               ui::onChange<ui::LayoutDirection>(direction,
                                                 [weak, insets](const ui::LayoutDirection&, const ui::LayoutDirection& now) {
                                                     if (auto t = weak.lock()) t->setContainerBoundsInsets(insets, now);
                                                 }) |
               ui::onDisappear([weak] {
                   if (auto t = weak.lock()) t->cancelPendingAction();
               });
    }
};

}  // namespace

ui::View withVisibilityAction(ui::View content, double minimumVisiblePercentage, Duration minimumDuration,
                              bool triggerOnce, ui::EdgeInsets containerBoundsInsets, std::function<void()> action) {
    return std::move(content) | OnVisibleModifier{minimumVisiblePercentage, minimumDuration, triggerOnce,
                                                  containerBoundsInsets, std::move(action)};
}

}  // namespace nvk
