/*
 * Turns elapsed time into progress between a start and an end, for timing curves and springs. The
 * factories fix the length of one run up front, springs by sampling their motion, and the
 * modifiers return changed copies. AnimationTrack::valueAt asks fraction, which applies delay,
 * speed and repeats before runFraction evaluates the curve or spring. Separately, a stack for each
 * thread holds the transactions in force while a body runs.
 */
#include "nvk/ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nvk::ui {

namespace {

// Settling limits of a spring run, and the longest run it may take (an
// undamped spring never settles).
constexpr double kSettleDistance = 1e-3;
constexpr double kSettleSpeed = 1e-2;
constexpr double kMaxSpringRun = 10;

struct SpringState {
    double d;  // displacement from the end, 1 at the start
    double v;  // its rate of change
};

// Closed-form motion of a damped spring released at displacement 1. The damping ratio zeta picks
// the oscillating, critical or overdamped solution; m and k must be positive.
SpringState springAt(double m, double k, double c, double v0, double t) {
    double w0 = std::sqrt(k / m);
    double zeta = c / (2 * std::sqrt(k * m));
    double dv0 = -v0;  // velocity towards the end shrinks the displacement
    // The narrow band around 1 goes to the critical formula, because wd here and r2 - r1 below
    // shrink to zero there and are divisors.
    if (zeta < 1 - 1e-9) {
        double wd = w0 * std::sqrt(1 - zeta * zeta);
        double a = 1, b = (zeta * w0 * a + dv0) / wd;
        double e = std::exp(-zeta * w0 * t);
        double cs = std::cos(wd * t), sn = std::sin(wd * t);
        double d = e * (a * cs + b * sn);
        double v = -zeta * w0 * d + e * (-a * wd * sn + b * wd * cs);
        return {d, v};
    }
    if (zeta <= 1 + 1e-9) {
        double a = 1, b = dv0 + w0 * a;
        double e = std::exp(-w0 * t);
        return {e * (a + b * t), e * (b - w0 * (a + b * t))};
    }
    double s = std::sqrt(zeta * zeta - 1);
    double r1 = -w0 * (zeta - s), r2 = -w0 * (zeta + s);
    double c2 = (dv0 - r1) / (r2 - r1), c1 = 1 - c2;
    double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2};
}

double settleTime(double m, double k, double c, double v0) {
    // The last moment outside the band, found on a 1 ms grid.
    constexpr double step = 1e-3;
    double last = 0;
    for (double t = 0; t <= kMaxSpringRun; t += step) {
        auto s = springAt(m, k, c, v0, t);
        // A quiet sample does not end the scan: a slow spring can cross zero under the speed limit
        // and still swing out past the distance limit.
        if (std::abs(s.d) >= kSettleDistance || std::abs(s.v) >= kSettleSpeed) last = t + step;
    }
    return std::min(last, kMaxSpringRun);
}

thread_local std::vector<Transaction> explicitTransactions;

}  // namespace

Animation Animation::curve(UnitCurve c, double duration) {
    Animation a;
    a.kind_ = Kind::curve;
    a.curve_ = c;
    a.duration_ = std::max(0.0, duration);
    a.run_ = a.duration_;
    return a;
}

Animation Animation::spring(double response, double dampingFraction, double blendDuration) {
    double r = std::max(response, 1e-3);
    // With mass 1 these make zeta equal dampingFraction: response 0.5 and fraction 1 give k =
    // 157.9 and c = 25.13, and 25.13 / (2 * 12.57) = 1.
    double k = std::pow(2 * std::numbers::pi / r, 2);
    double c = 4 * std::numbers::pi * dampingFraction / r;
    Animation a = interpolatingSpring(1, k, c, 0);
    a.blend_ = blendDuration;
    return a;
}

Animation Animation::interpolatingSpring(double mass, double stiffness, double damping, double initialVelocity) {
    Animation a;
    a.kind_ = Kind::spring;
    // The floors keep the divisions and roots in springAt finite, so they must come before
    // settleTime.
    a.mass_ = std::max(mass, 1e-6);
    a.stiffness_ = std::max(stiffness, 1e-6);
    a.damping_ = std::max(damping, 0.0);
    a.initialVelocity_ = initialVelocity;
    a.run_ = settleTime(a.mass_, a.stiffness_, a.damping_, a.initialVelocity_);
    return a;
}

Animation Animation::delay(double seconds) const {
    Animation a = *this;
    a.delay_ += std::max(0.0, seconds);
    return a;
}

Animation Animation::speed(double factor) const {
    Animation a = *this;
    a.speed_ = factor > 0 ? a.speed_ * factor : a.speed_;
    return a;
}

Animation Animation::repeatCount(int count, bool autoreverses) const {
    Animation a = *this;
    a.repeats_ = std::max(1, count);
    a.autoreverses_ = autoreverses;
    return a;
}

Animation Animation::repeatForever(bool autoreverses) const {
    Animation a = *this;
    a.repeats_ = -1;
    a.autoreverses_ = autoreverses;
    return a;
}

double Animation::runFraction(double t) const {
    if (kind_ == Kind::curve) return duration_ <= 0 ? 1 : curve_.value(t / duration_);
    // Past the settle time the small remaining displacement is dropped, so the run ends exactly on
    // 1.
    if (t >= run_) return 1;
    return 1 - springAt(mass_, stiffness_, damping_, initialVelocity_, t).d;
}

std::optional<double> Animation::totalDuration() const {
    if (repeats_ < 0) return std::nullopt;
    // Speed shortens the runs but not the delay: delay 0.5 and three runs of 2 s at speed 2 take
    // 0.5 + 6 / 2 = 3.5 s.
    return delay_ + run_ * repeats_ / speed_;
}

bool Animation::isFinished(double elapsed) const {
    auto total = totalDuration();
    return total && elapsed >= *total;
}

double Animation::fraction(double elapsed) const {
    double t = (elapsed - delay_) * speed_;
    if (t <= 0) return 0;
    // An endless animation is never finished, so the run_ test is what keeps a zero length out of
    // the division below.
    if (isFinished(elapsed) || run_ <= 0) return 1;
    if (repeats_ == 1) return runFraction(t);
    double i = std::floor(t / run_);
    double local = t - i * run_;
    double f = runFraction(local);
    // Odd runs play backwards: with a linear curve and run_ 2, t = 2.5 is run 1 at 0.5, so 0.25
    // becomes 0.75.
    return autoreverses_ && static_cast<std::int64_t>(i) % 2 == 1 ? 1 - f : f;
}

void withTransaction(const Transaction& transaction, const std::function<void()>& body) {
    explicitTransactions.push_back(transaction);
    // A destructor pops the entry, so the stack is restored even when body throws.
    struct Pop {
        ~Pop() { explicitTransactions.pop_back(); }
    } pop;
    body();
}

void withAnimation(std::optional<Animation> animation, const std::function<void()>& body) {
    withTransaction(Transaction{std::move(animation), false}, body);
}

// The innermost transaction wins. The pointer leads into the vector, so use it before this thread
// pushes or pops another.
const Transaction* currentExplicitTransaction() {
    return explicitTransactions.empty() ? nullptr : &explicitTransactions.back();
}

bool animationsDisabledByBuild() {
#ifdef NVK_DISABLE_ANIMATIONS
    return true;
#else
    return false;
#endif
}

std::vector<double> AnimationTrack::valueAt(double now) const {
    double f = animation.fraction(now - start);
    if (animation.isFinished(now - start)) return to;
    std::vector<double> out(to.size());
    for (std::size_t i = 0; i < to.size(); ++i) {
        // A value with no counterpart in from starts at its target and so does not move.
        double a = i < from.size() ? from[i] : to[i];
        out[i] = a + (to[i] - a) * f;
    }
    return out;
}

}  // namespace nvk::ui
