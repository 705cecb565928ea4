/*
 * Runs an action once enough of a view lies inside a container, optionally after it has stayed so
 * for a minimum time. A layout observer node owns the tracker, feeds it each new frame and queues
 * an evaluation when one could matter. The evaluation compares the visible fraction with the
 * threshold, then fires, starts a delayed check or cancels the one waiting. Queued work and the
 * delayed task hold the tracker weakly, so removing the view lets it go.
 */
#include "nvk/VisibilityTracker.h"

#include "nvk/Cancellation.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NSView.h"
#include "nvk/NSWindow.h"
#include "nvk/Sleep.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Node.h"

#include <typeinfo>

#include <algorithm>

namespace nvk {

namespace {

// Allocated once and never freed, so it remains usable while other static objects are being
// destroyed. An empty provider means the main window is used.
VisibilityTracker::ContainerProvider& containerProvider() {
    static auto* provider = new VisibilityTracker::ContainerProvider();
    return *provider;
}

// Core Graphics rules: a negative size is first made positive.
Rect standardized(Rect r) {
    // The origin moves by the negative size before the sign is flipped: x = 50 with width -20
    // becomes x = 30 with width 20, the same area.
    if (r.size.width < 0) r.origin.x += r.size.width, r.size.width = -r.size.width;
    if (r.size.height < 0) r.origin.y += r.size.height, r.size.height = -r.size.height;
    return r;
}

// Keeps the threshold within 0 to 1, the range visibleFraction can reach. A threshold above 1
// could never be met.
double clampedPercentage(double value) {
    if (value <= 0) return 0;
    if (value > 1) return 1;
    return value;
}

}  // namespace

VisibilityTracker::VisibilityTracker(double minimumVisiblePercentage, Duration minimumDuration, bool triggerOnce,
                                     ui::EdgeInsets insets, std::function<void()> visibilityAction)
    : minimumVisiblePercentage_(clampedPercentage(minimumVisiblePercentage)),
      minimumDuration_(minimumDuration),
      triggerOnce_(triggerOnce),
      visibilityAction_(std::move(visibilityAction)),
      containerBoundsInsets_{insets.top, insets.leading, insets.bottom, insets.trailing} {}

// The part of the frame's own area that overlaps the container. A 100 by 40 frame at y = 580 in a
// container 600 high shows 20 points of its height, so 2000 / 4000 gives 0.5. A frame larger than
// the container stays below 1 even when it fills it.
double VisibilityTracker::visibleFraction(Rect frame, Rect container) {
    frame = standardized(frame);
    container = standardized(container);
    // Written as a negated test so that NaN sizes also end here, before the division.
    if (!(frame.width() > 0) || !(frame.height() > 0)) return 0;
    if (!(container.width() > 0) || !(container.height() > 0)) return 0;
    const double x0 = std::max(frame.minX(), container.minX()), x1 = std::min(frame.maxX(), container.maxX());
    const double y0 = std::max(frame.minY(), container.minY()), y1 = std::min(frame.maxY(), container.maxY());
    const double w = x1 - x0, h = y1 - y0;
    // Rectangles that are apart or merely touch have no positive overlap.
    if (!(w > 0) || !(h > 0)) return 0;
    return (w * h) / (frame.width() * frame.height());
}

Rect VisibilityTracker::mainWindowContainer() {
    auto window = NSApplication::shared()->mainWindow();
    // Without a main window the container is empty, and the visible fraction comes out as 0.
    if (!window || !window->contentView()) return {};
    // A content view is never clipped by an ancestor: all of its bounds is
    // its visible rectangle.
    return window->contentView()->bounds();
}

void VisibilityTracker::setContainerProvider(ContainerProvider provider) { containerProvider() = std::move(provider); }

// Turns leading and trailing into left and right. With leading 10 and trailing 30, a right-to-left
// layout gets left 30 and right 10. The container has changed, so visibility is judged again at
// once.
void VisibilityTracker::setContainerBoundsInsets(ui::EdgeInsets insets, ui::LayoutDirection direction) {
    const bool rightToLeft = direction == ui::LayoutDirection::rightToLeft;
    containerBoundsInsets_ = {insets.top, rightToLeft ? insets.trailing : insets.leading, insets.bottom,
                              rightToLeft ? insets.leading : insets.trailing};
    evaluateVisibility();
}

Rect VisibilityTracker::insetContainer() const {
    // Asked for on every call rather than stored, so a resized window or a replaced provider
    // counts from the next evaluation.
    const Rect c = containerProvider() ? containerProvider()() : mainWindowContainer();
    const NSEdgeInsets& i = containerBoundsInsets_;
    // Frames and the container are in top-left-origin window coordinates,
    // so the top inset moves the origin (with the y axis pointing up, as
    // AppKit windows have it, the bottom one would).
    return {c.minX() + i.left, c.minY() + i.top, c.width() - (i.left + i.right), c.height() - (i.top + i.bottom)};
}

// Does nothing when no check waits. The reset also frees the slot, without which a later
// evaluation would not start a new check.
void VisibilityTracker::cancelPendingAction() {
    if (visibilityActionTask_) visibilityActionTask_->cancel();
    visibilityActionTask_.reset();
}

void VisibilityTracker::fire() {
    // Set before the action runs, so an evaluation made from inside a once-only action cannot fire
    // it a second time.
    hasTriggered_ = true;
    // A copy: the action may release the view, and with it this tracker.
    auto action = visibilityAction_;
    if (action) action();
}

// Foretells whether evaluateVisibility would change anything, and must follow the same order of
// tests. Out of view, the only possible effect is to cancel a waiting check; in view, it is to
// fire at once or to start a check if none waits.
bool VisibilityTracker::evaluationCouldAct() const {
    const double fraction = currentFraction();
    if (!(fraction >= minimumVisiblePercentage_)) return visibilityActionTask_.has_value();
    if (triggerOnce_ && hasTriggered_) return false;
    return !(minimumDuration_ > Duration::zero()) || !visibilityActionTask_;
}

// Leaving the visible state cancels the countdown, so the minimum duration must be met in one
// stretch. With no minimum duration and triggerOnce off, the action fires on every evaluation that
// finds the view visible.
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
    // A running countdown is left alone; restarting it on each scroll step would keep a moving
    // view from ever reaching the minimum duration.
    if (visibilityActionTask_) return;
    // The tracker owns the task, so a strong reference inside the task would form a cycle and keep
    // both alive.
    std::weak_ptr<VisibilityTracker> weak = weak_from_this();
    TaskOptions options;
    // The tracker's state is touched without locks, so the task has to resume on the main thread.
    options.executor = MainExecutor::shared();
    // The duration is copied into the closure: the tracker may be gone by the time the coroutine
    // reads it.
    visibilityActionTask_.emplace(options, [weak, duration = minimumDuration_]() -> Async<void> {
        try {
            co_await sleep(duration);
        } catch (...) {
            if (auto tracker = weak.lock()) tracker->visibilityActionTask_.reset();
            co_return;
        }
        if (auto tracker = weak.lock(); tracker && !isTaskCancelled()) {
            // Measured anew after the wait, since the window or container may have changed without
            // a new evaluation.
            if (tracker->currentFraction() >= tracker->minimumVisiblePercentage_) {
                // Cleared first: a new evaluation inside the action may
                // start the next check.
                tracker->visibilityActionTask_.reset();
                tracker->fire();
                co_return;
            }
        }
        // Frees the slot when the view turned out not to be visible enough, so that a later
        // evaluation can start over.
        if (auto tracker = weak.lock()) tracker->visibilityActionTask_.reset();
    });
}

namespace {

// The modifier as one node: it keeps the tracker, hears of its own frame
// after each layout, of appearing and leaving, and of inset and layout
// direction changes. An evaluation that could do nothing (the view stays
// out and no check waits, or a once-only action has fired) is left out, so
// a scrolling list of tracked rows adds no work per invisible row beyond
// measuring it.
class OnVisibleDesc final : public ui::LayoutObserverDesc {
public:
    struct Arguments {
        double minimumVisiblePercentage;
        Duration minimumDuration;
        bool triggerOnce;
        ui::EdgeInsets containerBoundsInsets;
        std::function<void()> action;
    };
    // Kept in the node, because descriptions are replaced on updates while the tracker's countdown
    // and fired flag must last.
    struct Data {
        std::shared_ptr<VisibilityTracker> tracker;
        // Empty until the first layout, so the first frame counts as new even if it is all zeros.
        std::optional<Rect> lastFrame;
    };

    OnVisibleDesc(ui::View child, Arguments arguments) : LayoutObserverDesc(std::move(child)), args_(std::move(arguments)) {}
    const void* typeKey() const override { return &typeid(OnVisibleDesc); }

    void mounted(ui::Node& node, ui::UpdatePass& pass) const override {
        LayoutObserverDesc::mounted(node, pass);
        auto& data = node.dataAs<Data>();
        // Made with the first arguments; later ones keep it.
        if (!data.tracker)
            data.tracker = std::make_shared<VisibilityTracker>(args_.minimumVisiblePercentage, args_.minimumDuration,
                                                               args_.triggerOnce, args_.containerBoundsInsets, args_.action);
        // Queued rather than called here, because the evaluation may run the caller's action,
        // which should not happen in the middle of an update pass. This first call also replaces
        // the constructor's left-to-right reading of the insets.
        pass.enqueue([weak = std::weak_ptr<VisibilityTracker>(data.tracker), insets = args_.containerBoundsInsets,
                      direction = node.env.get<ui::LayoutDirectionKey>()] {
            if (auto t = weak.lock()) t->setContainerBoundsInsets(insets, direction);
        });
    }
    void update(ui::Node& node, ui::UpdatePass& pass, const ui::UpdateReason& reason) const override {
        const auto* old = dynamic_cast<const OnVisibleDesc*>(reason.oldDesc.get());
        const auto direction = node.env.get<ui::LayoutDirectionKey>();
        // Compared with the previous description, so updates that leave insets and direction alone
        // queue no evaluation.
        const bool insetsChanged = old && !(old->args_.containerBoundsInsets == args_.containerBoundsInsets);
        const bool directionChanged = old && reason.oldEnv.get<ui::LayoutDirectionKey>() != direction;
        if ((insetsChanged || directionChanged) && node.data) {
            pass.enqueue([weak = std::weak_ptr<VisibilityTracker>(node.dataAs<Data>().tracker),
                          insets = args_.containerBoundsInsets, direction] {
                if (auto t = weak.lock()) t->setContainerBoundsInsets(insets, direction);
            });
        }
        LayoutObserverDesc::update(node, pass, reason);
    }
    // A countdown must not fire for a view that has left. Only the wait is cancelled; the tracker
    // and its fired flag stay in the node's data.
    void unmounted(ui::Node& node, ui::UpdatePass& pass) const override {
        if (!node.data) return;
        pass.enqueue([weak = std::weak_ptr<VisibilityTracker>(node.dataAs<Data>().tracker)] {
            if (auto t = weak.lock()) t->cancelPendingAction();
        });
    }
    void layoutFinished(ui::Node& node, std::vector<std::function<void()>>& actions) const override {
        auto& data = node.dataAs<Data>();
        // An unchanged frame ends the work here, before any geometry is computed.
        if (!data.tracker || data.lastFrame == node.frame) return;
        data.lastFrame = node.frame;
        // Stored before the question below, which is answered from the latest frame.
        data.tracker->setLatestFrame(node.frame);
        if (!data.tracker->evaluationCouldAct()) return;
        // Handed back for the caller to run later, so the action cannot disturb the layout being
        // finished. The weak pointer covers a node removed in between.
        actions.push_back([weak = std::weak_ptr<VisibilityTracker>(data.tracker)] {
            if (auto t = weak.lock()) t->evaluateVisibility();
        });
    }

private:
    Arguments args_;
};

}  // namespace

// Wraps the content in one observer node and adds no platform view.
ui::View withVisibilityAction(ui::View content, double minimumVisiblePercentage, Duration minimumDuration,
                              bool triggerOnce, ui::EdgeInsets containerBoundsInsets, std::function<void()> action) {
    return ui::View(ui::detail::makeDesc<OnVisibleDesc>(
        std::move(content),
        OnVisibleDesc::Arguments{minimumVisiblePercentage, minimumDuration, triggerOnce, containerBoundsInsets, std::move(action)}));
}

}  // namespace nvk
