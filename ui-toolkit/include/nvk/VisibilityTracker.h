#pragma once
// onVisible runs an action when enough of a view's area lies inside the
// visible part of the application's main window (the bounds of its content
// view, inset), optionally only once the view has stayed visible for a
// minimum time, and optionally only once per view identity.
//
// The tracker is made with the first arguments for a view identity and
// kept in its state. Each evaluation (a frame change, an inset or layout
// direction change, appearance) measures the visible fraction; below the
// minimum a pending delayed check is cancelled. Visible with no minimum
// duration: the action runs at once. With one: one delayed check at a time,
// a main-executor task that sleeps for the duration, measures again with
// the frame and insets of that moment and then runs the action when still
// visible. The task holds the tracker weakly, so a tracker gone with its
// view is never called back; disappearing cancels the pending check.
// Main thread only.

#include "nvk/Duration.h"
#include "nvk/NSEdgeInsets.h"
#include "nvk/Task.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

#include <functional>
#include <memory>
#include <optional>

namespace nvk {

class VisibilityTracker : public std::enable_shared_from_this<VisibilityTracker> {
public:
    // Where the container comes from: the main window's content bounds
    // unless replaced (tests and benchmarks).
    using ContainerProvider = std::function<Rect()>;

    VisibilityTracker(double minimumVisiblePercentage, Duration minimumDuration, bool triggerOnce,
                      ui::EdgeInsets containerBoundsInsets, std::function<void()> visibilityAction);

    // Share of frame's area inside container; 0 for an empty frame or
    // container. Rectangles with negative sizes count as their positive
    // equivalents.
    static double visibleFraction(Rect frame, Rect container);
    // The content bounds of the application's main window, zero without one.
    static Rect mainWindowContainer();
    static void setContainerProvider(ContainerProvider provider);

    void setLatestFrame(Rect frame) { latestFrame_ = frame; }
    void setContainerBoundsInsets(ui::EdgeInsets insets, ui::LayoutDirection direction);
    void evaluateVisibility();
    // Whether evaluating now would do anything (run the action, start or
    // cancel a check).
    bool evaluationCouldAct() const;
    void cancelPendingAction();

    double minimumVisiblePercentage() const { return minimumVisiblePercentage_; }
    const NSEdgeInsets& containerBoundsInsets() const { return containerBoundsInsets_; }
    bool hasTriggered() const { return hasTriggered_; }
    bool hasPendingAction() const { return visibilityActionTask_.has_value(); }
    // The inset container and the fraction as the next evaluation sees them.
    Rect insetContainer() const;
    double currentFraction() const { return visibleFraction(latestFrame_, insetContainer()); }

private:
    void fire();

    double minimumVisiblePercentage_;
    Duration minimumDuration_;
    bool triggerOnce_;
    std::function<void()> visibilityAction_;
    std::optional<Task<void>> visibilityActionTask_;
    bool hasTriggered_ = false;
    Rect latestFrame_{};
    NSEdgeInsets containerBoundsInsets_;
};

ui::View withVisibilityAction(ui::View content, double minimumVisiblePercentage, Duration minimumDuration,
                              bool triggerOnce, ui::EdgeInsets containerBoundsInsets, std::function<void()> action);
inline auto onVisible(double minimumVisiblePercentage, Duration minimumDuration, bool triggerOnce,
                      ui::EdgeInsets containerBoundsInsets, std::function<void()> action) {
    return ui::decorator([=](ui::View c) {
        return withVisibilityAction(std::move(c), minimumVisiblePercentage, minimumDuration, triggerOnce,
                                    containerBoundsInsets, action);
    });
}

}  // namespace nvk
