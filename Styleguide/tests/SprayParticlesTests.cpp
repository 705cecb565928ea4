// The spray's random stream, spring step, settling and particle formulas.
// Expected values were computed apart from this code (a separate script of
// the same formulas in exact single-precision steps).

#include <gtest/gtest.h>

#include "nvk/SprayParticles.h"

namespace nvk::spray_particles_tests {

TEST(SprayRandom, SplitMix64OutputsForFixedSeeds) {
    struct Case {
        std::uint64_t seed;
        std::uint64_t outputs[3];
    };
    const Case cases[] = {
        {0, {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL, 0x06c45d188009454fULL}},
        {7, {0x63cbe1e459320dd7ULL, 0x044c3cd7f43c661cULL, 0xe6984080bab12a02ULL}},
    };
    for (const auto& c : cases) {
        SeededRandomNumberGenerator rng(c.seed);
        for (auto expected : c.outputs) EXPECT_EQ(rng.next(), expected) << c.seed;
    }
}

TEST(SprayRandom, BoundedAndClosedRangeDrawsInStreamOrder) {
    SeededRandomNumberGenerator rng(3);
    EXPECT_EQ(spray::nextBelow(rng, 11), 1u);
    const float r0[] = {0.4824472665786743f, 0.8137338757514954f, 0.40105879306793213f, 0.7918640375137329f};
    for (float expected : r0) EXPECT_EQ(spray::nextClosed(rng, 0, 1), expected);
    for (int i = 4; i < 16; ++i) spray::nextClosed(rng, 0, 1);
    const float r1[] = {0.06607582420110703f, 0.09223031252622604f, 0.0818445160984993f, 0.09073824435472488f};
    for (float expected : r1) EXPECT_EQ(spray::nextClosed(rng, -0.1f, 0.1f), expected);

    SeededRandomNumberGenerator many(42);
    for (int i = 0; i < 2000; ++i) {
        float v = spray::nextClosed(many, -0.1f, 0.1f);
        ASSERT_GE(v, -0.1f);
        ASSERT_LE(v, 0.1f);
        ASSERT_LT(spray::nextBelow(many, 11), 11u);
    }
}

TEST(SpraySpring, OneStepInSinglePrecisionAndTheClampedTimeStep) {
    spray::Ping ping{5, 0, 0, 1};
    auto first = spray::springStep(ping, 1.0f / 30);
    EXPECT_EQ(first.progress, 0.03333333507180214f);
    EXPECT_EQ(first.velocity, 1.0f);
    auto second = spray::springStep(first, 1.0f / 30);
    EXPECT_EQ(second.progress, 0.08671727776527405f);
    EXPECT_EQ(second.velocity, 1.6015182733535767f);
    EXPECT_EQ(second.id, 5u);

    // A half-second gap advances by 1/30 s only; a negative one not at all.
    std::vector<spray::Ping> pings{ping};
    spray::step(pings, 0.5);
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0], first);
    spray::step(pings, -1);
    EXPECT_EQ(pings[0].progress, first.progress);
}

TEST(SpraySpring, SettledPingsAreRemovedAndOvershootSettlesOnTheWayBack) {
    struct Case {
        spray::Ping ping;
        bool kept;
    };
    const Case cases[] = {
        {{1, 0.99f, 0.01f, 1}, false},   // close and slow
        {{2, 0.5f, 0.01f, 1}, true},     // slow but far
        {{3, 0.999f, 0.5f, 1}, true},    // close but fast upward
        {{4, 1.02f, -0.5f, 1}, false},   // overshoot coming back: negative velocity counts as slow
    };
    for (const auto& c : cases) {
        std::vector<spray::Ping> pings{c.ping};
        spray::step(pings, 0);
        EXPECT_EQ(pings.size(), c.kept ? 1u : 0u) << c.ping.id;
    }
    // A ping from rest settles within a few seconds of 60 fps frames.
    std::vector<spray::Ping> pings{{9, 0, 0, 1}};
    int frames = 0;
    while (!pings.empty() && frames < 600) spray::step(pings, 1.0 / 60), ++frames;
    EXPECT_TRUE(pings.empty());
    EXPECT_GT(frames, 30);
}

TEST(SprayParticles, FormulasAtHalfProgress) {
    // Canvas 400 × 400, shapes 20 × 20: A = B = 20; three shapes, start 1.
    auto ps = spray::particles(3, 0.5f, 400, 400, 20, 20, 3);
    struct Case {
        int k;
        float x, y, scale;
        std::size_t shape;
    };
    const Case cases[] = {
        {0, 20.0f, -34.0007438659668f, 0.3627041280269623f, 1},
        {3, 7.999999523162842f, -56.73616409301758f, 0.5600852966308594f, 1},
        {10, -20.0f, -26.66226577758789f, 0.8207862377166748f, 2},
    };
    for (const auto& c : cases) {
        const auto& p = ps[static_cast<std::size_t>(c.k)];
        EXPECT_NEAR(p.x, c.x, 1e-4) << c.k;
        EXPECT_NEAR(p.y, c.y, 1e-4) << c.k;
        EXPECT_NEAR(p.scale, c.scale, 1e-6) << c.k;
        EXPECT_EQ(p.shape, c.shape) << c.k;
    }
    EXPECT_EQ(ps[0].brightness, 0.06607582420110703f);
    EXPECT_FLOAT_EQ(ps[0].tiltBefore, 22.5f * 0.75f);
    EXPECT_FLOAT_EQ(ps[10].tiltAfter, 22.5f * 0.75f);

    // The same id gives the same burst; the particle size is capped by the canvas.
    auto again = spray::particles(3, 0.5f, 400, 400, 20, 20, 3);
    EXPECT_EQ(again[7].y, ps[7].y);
    auto small = spray::particles(3, 0.5f, 60, 80, 20, 20, 1);
    EXPECT_NEAR(small[0].x, 0.5f * 2 * 10, 1e-4) << "B = W / 6";
    EXPECT_EQ(small[4].shape, 0u);
    EXPECT_EQ(spray::hoistedOpacity(0.1f), 0.4f);
    EXPECT_EQ(spray::hoistedOpacity(0.5f), 1.0f);
}

}  // namespace nvk::spray_particles_tests
