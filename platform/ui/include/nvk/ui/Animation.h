#pragma once
// Animations and transactions.
//
// An Animation maps the time since a change began to the fraction of the
// change shown (0 at the start, 1 at the end; a spring may pass 1). A
// Transaction carries the animation of one update: withAnimation sets it
// for the state changes made in its body, `animation(_:value:)` and
// `transaction(value:)` change it for a subtree, and the animatable views
// (opacity, offsets, scale, frames, colours, custom animatable data) move
// from their presented value to the new one under it. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "nvk/ui/UnitCurve.h"

namespace nvk::ui {

class Animation {
public:
    static Animation linear(double duration = 0.35) { return curve(UnitCurve::linear(), duration); }
    static Animation easeIn(double duration = 0.35) { return curve(UnitCurve::easeIn(), duration); }
    static Animation easeOut(double duration = 0.35) { return curve(UnitCurve::easeOut(), duration); }
    static Animation easeInOut(double duration = 0.35) { return curve(UnitCurve::easeInOut(), duration); }
    static Animation timingCurve(UnitCurve c, double duration) { return curve(c, duration); }
    // A spring given by its response (the period of the undamped spring,
    // seconds) and damping fraction: mass 1, stiffness (2π/response)² and
    // damping 4π·ζ/response. The blend duration is kept for equality; a
    // retargeted spring starts from the presented value.
    static Animation spring(double response = 0.5, double dampingFraction = 0.825, double blendDuration = 0);
    static Animation interpolatingSpring(double mass, double stiffness, double damping, double initialVelocity = 0);
    // The default animation: a critically damped spring.
    static Animation standard() { return spring(0.55, 1.0); }

    Animation delay(double seconds) const;
    Animation speed(double factor) const;
    Animation repeatCount(int count, bool autoreverses = true) const;
    Animation repeatForever(bool autoreverses = true) const;

    // The fraction of the change shown `elapsed` seconds after it began.
    double fraction(double elapsed) const;
    bool isFinished(double elapsed) const;
    // Seconds until the animation ends (delay and repeats included), or
    // none for a repeat forever.
    std::optional<double> totalDuration() const;
    // Seconds one run takes (a spring: until it settles within 0.001 of
    // the end with a speed under 0.01 per second).
    double runDuration() const { return run_; }

    friend bool operator==(const Animation&, const Animation&) = default;

private:
    enum class Kind { curve, spring };
    static Animation curve(UnitCurve c, double duration);
    double runFraction(double t) const;  // t in seconds of one run
    Kind kind_ = Kind::curve;
    UnitCurve curve_ = UnitCurve::linear();
    double duration_ = 0.35;
    // Spring: displacement d(t) of m·d'' + c·d' + k·d = 0 from d(0) = 1.
    double mass_ = 1, stiffness_ = 0, damping_ = 0, initialVelocity_ = 0, blend_ = 0;
    double delay_ = 0, speed_ = 1;
    int repeats_ = 1;  // -1: forever
    bool autoreverses_ = false;
    double run_ = 0.35;
};

struct Transaction {
    std::optional<Animation> animation{};
    // Set: implicit animations (`animation(_:value:)`) leave it alone.
    bool disablesAnimations = false;
    bool animates() const { return animation.has_value(); }
};

// Runs `body` with the transaction in effect: views invalidated by its
// state changes update under it.
void withTransaction(const Transaction& transaction, const std::function<void()>& body);
void withAnimation(std::optional<Animation> animation, const std::function<void()>& body);
inline void withAnimation(const std::function<void()>& body) { withAnimation(Animation::standard(), body); }
// The transaction of the innermost withTransaction/withAnimation, if any.
const Transaction* currentExplicitTransaction();

// The build-time switch: with it set, every animation is dropped and
// changes apply at once.
bool animationsDisabledByBuild();

// A value moving from one vector to another under an animation.
struct AnimationTrack {
    std::vector<double> from;
    std::vector<double> to;
    Animation animation;
    double start = 0;
    std::vector<double> valueAt(double now) const;
    bool finishedAt(double now) const { return animation.isFinished(now - start); }
};

}  // namespace nvk::ui
