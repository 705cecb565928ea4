/*
 * Simulates pings as damped springs and turns each ping's progress into a set of drawable
 * particles. step advances the whole list and drops pings that have settled; particles is a pure
 * function of the ping id, the progress and the sizes, so no per-particle state is stored between
 * frames.
 */
#include "nvk/SprayParticles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nvk/Spring.h"

namespace nvk::spray {

std::uint64_t nextBelow(SeededRandomNumberGenerator& rng, std::uint64_t upperBound) {
    return rng.next(upperBound);
}

// Draws uniformly from lo to hi with both ends reachable, by scaling a 32-bit draw to one of 2^24
// + 1 steps and retrying the few biased draws. With bounds 0 and 1, q = 8388608 gives 0.5.
float nextClosed(SeededRandomNumberGenerator& rng, float lo, float hi) {
    constexpr std::uint64_t steps = (std::uint64_t{1} << 24) + 1;
    // (2^32 - steps) mod steps: low halves below it would bias the result.
    constexpr std::uint32_t threshold = 16776961u;
    std::uint64_t m = 0;
    do {
        const auto r = static_cast<std::uint32_t>(rng.next());
        m = std::uint64_t{r} * steps;
    } while (static_cast<std::uint32_t>(m) < threshold);
    const auto q = static_cast<std::uint32_t>(m >> 32);
    // The last step returns hi itself, so rounding in the formula below cannot miss the upper
    // bound.
    if (q == (1u << 24)) return hi;
    return (hi - lo) * (static_cast<float>(q) * 0x1p-24f) + lo;
}

Ping springStep(const Ping& ping, float dt) {
    static const Spring spring(1.0, 30.0, 1.0);
    if (!(spring.period() > 0)) return {ping.id, ping.target, 0, ping.target};
    const auto k = static_cast<float>(-spring.stiffness);
    const auto c = static_cast<float>((spring.zeta * (-4 * std::numbers::pi) * spring.mass) / spring.period());
    const auto invMass = static_cast<float>(1 / spring.mass);
    const float springForce = (ping.progress - ping.target) * k;
    const float dampingForce = ping.velocity * c;
    const float acceleration = (springForce + dampingForce) * invMass;
    // The new velocity is computed first and then used to move progress. Swapping the two would
    // change the integration and make the spring less stable.
    const float velocity = ping.velocity + acceleration * dt;
    return {ping.id, ping.progress + velocity * dt, velocity, ping.target};
}

void step(std::vector<Ping>& pings, double dt) {
    const auto clamped = static_cast<float>(std::clamp(dt, 0.0, kLongestStep));
    for (auto& ping : pings) ping = springStep(ping, clamped);
    // Both tests must hold. A new ping with velocity 0 and progress 0 stays because it is 1 away
    // from a target of 1, while one at 0.97 with velocity 0.03 is removed.
    std::erase_if(pings, [](const Ping& p) {
        return p.velocity < 0.04f && std::fabs(p.progress - p.target) < 0.04f;
    });
}

// Precondition: p must not be negative, since the square root and the fractional power below would
// give NaN.
std::array<Particle, kParticlesPerPing> particles(std::uint64_t id, float p, double canvasWidth,
                                                  double canvasHeight, double shapeWidth, double shapeHeight,
                                                  std::size_t shapeCount) {
    constexpr float pi = std::numbers::pi_v<float>;
    const auto a = static_cast<float>(std::max(0.0, std::min(canvasHeight * 0.125, shapeHeight)));
    const auto b = static_cast<float>(std::max(0.0, std::min(canvasWidth / 6, shapeWidth)));

    // Seeding with the ping id replays the same random values on every call, so only p moves the
    // particles. The order of the draws matters: adding or reordering one changes the look of
    // every ping.
    SeededRandomNumberGenerator rng(id);
    const std::uint64_t start = nextBelow(rng, kParticlesPerPing);
    std::array<float, kLanes> r0{}, r1{};
    for (auto& v : r0) v = nextClosed(rng, 0, 1);
    for (auto& v : r1) v = nextClosed(rng, -0.1f, 0.1f);

    // The sideways spread is zero at p = 0, widest at p = 0.5 and back to zero at p = 1.
    const float spread = -2 * b * std::sin(pi * p);
    const float lift = -2.5f * a * p;
    // fade falls from 1 to 0 and grow rises from 0 to 1, so their product makes a particle start
    // and end at zero scale.
    const float fade = 1 - std::pow(p, 8.0f);
    const float grow = std::pow(p, 0.25f);
    const float twist = std::sqrt(2 * p) - 0.25f;
    std::array<Particle, kParticlesPerPing> out{};
    for (int k = 0; k < kParticlesPerPing; ++k) {
        const float lane = static_cast<float>(k % 5) / 5;
        const float f = -0.5f + 0.1f * static_cast<float>(k);
        const float tilt = -22.5f + 4.5f * static_cast<float>(k);
        Particle& q = out[static_cast<std::size_t>(k)];
        q.x = f * spread;
        q.y = lift * (std::cos(p) + lane + r0[static_cast<std::size_t>(k)]);
        q.scale = std::fabs(std::sin(pi * (lane + r0[static_cast<std::size_t>(k)] + 0.75f * p))) * fade * grow;
        q.brightness = r1[static_cast<std::size_t>(k)];
        q.tiltBefore = -tilt * (0.25f + p);
        q.tiltAfter = tilt * twist;
        // Consecutive particles cycle through the shapes from a random start: with start 7 and 3
        // shapes, k = 0, 1, 2 pick 1, 2, 0. The zero case avoids a modulo by zero.
        q.shape = shapeCount == 0 ? 0 : static_cast<std::size_t>((start + static_cast<std::uint64_t>(k)) % shapeCount);
    }
    return out;
}

}  // namespace nvk::spray
