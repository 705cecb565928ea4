#pragma once
// Animation groups. This layer has no render server animating layers
// between frames: the changes of a group apply at once and the group's
// completion runs on a later turn of the main executor, so code written
// for animated changes keeps its ordering (changes, return, completion).
// Groups nest; the innermost is current. Main thread only.

#include <functional>

namespace nvk {

enum class NSAnimationTimingFunction {
    platformDefault,
    easeInEaseOut,
    easeIn,
    easeOut,
    linear,
};

class NSAnimationContext {
public:
    // The innermost running group, or a default context outside any group.
    static NSAnimationContext& currentContext();
    // Runs changes inside a new group, then schedules completion (when
    // given) on the main executor.
    static void runAnimationGroup(const std::function<void(NSAnimationContext&)>& changes,
                                  std::function<void()> completion = nullptr);
    // How deep groups are nested now; 0 outside any group.
    static int depth();

    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    NSAnimationTimingFunction timingFunction() const { return timing_; }
    void setTimingFunction(NSAnimationTimingFunction timing) { timing_ = timing; }
    bool allowsImplicitAnimation() const { return implicit_; }
    void setAllowsImplicitAnimation(bool allows) { implicit_ = allows; }

private:
    double duration_ = 0.25;
    NSAnimationTimingFunction timing_ = NSAnimationTimingFunction::platformDefault;
    bool implicit_ = false;
};

}  // namespace nvk
