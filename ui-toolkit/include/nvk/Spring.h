#pragma once
// A damped spring advanced one time step at a time (semi-implicit Euler),
// for frame-by-frame simulations, and the common face of impulse-driven
// simulation modifiers.

#include <cmath>
#include <numbers>
#include <utility>

namespace nvk {

struct Spring {
    double zeta;
    double stiffness;
    double mass;

    Spring(double zeta_, double stiffness_, double mass_) : zeta(zeta_), stiffness(stiffness_), mass(mass_) {}

    // Not greater than 0 (NaN or 0) when mass x stiffness is negative or
    // infinite; callers then jump to the target instead of calling update.
    double period() const { return 2 * std::numbers::pi / std::sqrt(mass * stiffness); }

    // V needs V{} as zero, +, - and scaling by a double (V * double).
    template <class V>
    std::pair<V, V> update(const V& value, const V& target, const V& velocity, double dt) const {
        const V displacement = value - target;
        const V springForce = displacement * -stiffness;
        // Evaluated in this order on purpose: for mass 1 it is -2 zeta sqrt(k).
        const double damping = (zeta * (-4 * std::numbers::pi) * mass) / period();
        const V dampingForce = velocity * damping;
        const V acceleration = (springForce + dampingForce) * (1 / mass);
        const V newVelocity = velocity + acceleration * dt;
        const V newValue = value + newVelocity * dt;
        return {newValue, newVelocity};
    }
};

// Simulation modifiers driven by impulses: each change of the counter
// starts one impulse with the given initial velocity.
class Simulative {
public:
    virtual ~Simulative() = default;
    virtual long impulseCount() const = 0;
    virtual void setImpulseCount(long count) = 0;
    virtual double initialVelocity() const = 0;
    virtual void setInitialVelocity(double velocity) = 0;
};

}  // namespace nvk
