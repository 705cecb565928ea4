#pragma once
// The spray's arithmetic: the picture of a ping is a pure function of its id
// (the seed of its random stream) and its progress, so nothing is stored per
// particle. Single precision throughout, as the bursts are specified.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nvk/SeededRandom.h"

namespace nvk::spray {

inline constexpr int kParticlesPerPing = 11;
inline constexpr int kLanes = 16;
inline constexpr double kLongestStep = 1.0 / 30;
// How far the canvas reaches beyond the host view.
inline constexpr double kOutsetTop = 320, kOutsetSide = 160, kOutsetBottom = 40;

// A uniform value below `upperBound` (multiply-high with rejection).
std::uint64_t nextBelow(SeededRandomNumberGenerator& rng, std::uint64_t upperBound);
// A uniform single-precision value in the closed range lo ... hi, from the
// low 32 bits of one draw (2^24 + 1 steps, both ends reachable).
float nextClosed(SeededRandomNumberGenerator& rng, float lo, float hi);

struct Ping {
    std::uint64_t id = 0;
    float progress = 0;
    float velocity = 0;
    float target = 1;
    friend bool operator==(const Ping&, const Ping&) = default;
};

// One step of the ping spring (mass 1, stiffness 30, critical damping) in
// single precision, each coefficient narrowed before it scales a value.
Ping springStep(const Ping& ping, float dt);
// Moves every ping by dt clamped into 0 ... 1/30 s, then drops the settled
// ones (velocity below 0.04, signed, and within 0.04 of the target).
void step(std::vector<Ping>& pings, double dt);

struct Particle {
    float x = 0;
    float y = 0;
    float scale = 0;
    float brightness = 0;
    float tiltBefore = 0;  // degrees, applied before the offset
    float tiltAfter = 0;   // degrees, applied after the scale
    std::size_t shape = 0;
};

// The eleven particles of a ping at progress p, for shapes of height sh and
// width sw in a canvas W × H (outsets included), cycling `shapeCount` shapes
// (at least 1).
std::array<Particle, kParticlesPerPing> particles(std::uint64_t id, float p, double canvasWidth,
                                                  double canvasHeight, double shapeWidth, double shapeHeight,
                                                  std::size_t shapeCount);

// The fade-in of a hoisted ping: min(1, max(0, 4p)).
inline float hoistedOpacity(float p) { return p * 4 < 0 ? 0.0f : (p * 4 > 1 ? 1.0f : p * 4); }

}  // namespace nvk::spray
