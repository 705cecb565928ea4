// The waveform strip's overlap search, bar production and slots, and the
// agent pointer's placement geometry.

#include <gtest/gtest.h>

#include <limits>

#include "nvk/AgentArrowhead.h"
#include "nvk/AudioWaveformModel.h"

namespace nvk::waveform_arrowhead_tests {

using Samples = std::vector<float>;

TEST(AudioWaveform, OverlapSearchKeepsOnlyTheNewTail) {
    struct Case {
        Samples previous, next, added;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {3, 4, 5, 6}, {5, 6}},
        {{1, 2}, {7, 8}, {7, 8}},
        {{1, 2, 3}, {1, 2, 3}, {}},
        {{1, 1, 1}, {1, 1, 1, 1}, {1}},
        {{}, {0.2f, 0.4f}, {0.2f, 0.4f}},
        {{5, 6}, {}, {}},
        {{9, 1, 2}, {1, 2}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(AudioWaveformModel::addedSamples(c.previous, c.next), c.added);
}

AudioWaveformModel model() {
    AudioWaveformModel m;
    m.velocity = 60;  // two points a frame at 1/30 s
    m.lineWidth = 2;
    m.spacing = 2;
    m.minHeight = 2;
    return m;
}

TEST(AudioWaveform, OneBarPerPitchFromTheMeanOrTheExtrapolatedLine) {
    auto m = model();
    m.ingest({}, {0.2f, 0.4f});
    m.frameStep(0, 1.0 / 30);
    EXPECT_TRUE(m.displayedSamples.empty()) << "2 points is not past the 4-point pitch";
    m.frameStep(1.0 / 30, 2.0 / 30 + 1e-9);
    m.frameStep(2.0 / 30, 3.0 / 30);
    ASSERT_EQ(m.displayedSamples.size(), 1u);
    EXPECT_NEAR(m.displayedSamples[0], 0.3f, 1e-6);
    EXPECT_TRUE(m.pendingSamples.empty());

    // Bars 0.1 ... 0.5, then nothing new: the line goes on, 0.6, 0.7.
    auto x = model();
    x.displayedSamples = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    x.offset = 3.9;
    x.advance(0.01);
    x.offset = 3.9;
    x.advance(0.01);
    ASSERT_EQ(x.displayedSamples.size(), 7u);
    EXPECT_NEAR(x.displayedSamples[5], 0.6f, 1e-6);
    EXPECT_NEAR(x.displayedSamples[6], 0.7f, 1e-6);

    // A one-second gap moves by velocity / 30 only; one bar per step at most.
    auto gap = model();
    gap.displayedSamples = {0.5f};
    gap.frameStep(0, 1);
    EXPECT_NEAR(gap.offset, 2, 1e-12);
    gap.offset = 20;
    gap.advance(0);
    EXPECT_EQ(gap.displayedSamples.size(), 2u);
    EXPECT_NEAR(gap.offset, 16, 1e-12);
    // Nothing ever received: no bar.
    auto empty = model();
    empty.offset = 10;
    empty.advance(0);
    EXPECT_TRUE(empty.displayedSamples.empty());
}

TEST(AudioWaveform, SlotsFromTheRightEdge) {
    auto m = model();
    m.displayedSamples = {0.25f, 2.0f};
    m.offset = 1;
    const auto identity = [](float s) { return s; };
    auto bars = m.bars({10, 22}, identity);
    ASSERT_EQ(bars.size(), 3u) << "floor(10 / 4) + 1";
    // Usable height 20: 2.0 caps at 20; 0.25 gives 5; missing slots minHeight.
    EXPECT_EQ(bars[0].length, 20);
    EXPECT_TRUE(bars[0].present);
    EXPECT_EQ(bars[0].x, 9);
    EXPECT_EQ(bars[0].top, 1);
    EXPECT_EQ(bars[1].length, 5);
    EXPECT_EQ(bars[1].x, 5);
    EXPECT_EQ(bars[1].top, 8.5);
    EXPECT_FALSE(bars[2].present);
    EXPECT_EQ(bars[2].length, 2);
    EXPECT_EQ(m.bars({3, 22}, identity).size(), 1u) << "narrower than a pitch: the newest only";
    auto flat = m;
    flat.lineWidth = 0;
    flat.spacing = 0;
    EXPECT_TRUE(flat.bars({10, 22}, identity).empty()) << "no pitch, no bars";
    EXPECT_TRUE(m.bars({-1, 22}, identity).empty());
    // Pitches and widths a caller's arithmetic can produce.
    struct Odd {
        double lineWidth, width;
        std::size_t bars;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (const Odd& c : {Odd{1e-300, 10, AudioWaveformModel::kMaximumBars}, Odd{inf, 10, 0}, Odd{nan, 10, 0},
                         Odd{4, inf, 0}, Odd{4, nan, 0}}) {
        auto odd = m;
        odd.lineWidth = c.lineWidth;
        odd.spacing = 0;
        EXPECT_EQ(odd.bars({c.width, 22}, identity).size(), c.bars) << c.lineWidth << " " << c.width;
        odd.advance(1);
    }
    auto zero = m;
    zero.minHeight = 0;
    EXPECT_EQ(zero.bars({10, 22}, [](float) { return -1.0f; })[0].length, 0);
}

TEST(AgentArrowhead, PlacementTransformAndPaths) {
    EXPECT_EQ(agentArrowheadPlacement({100, 50}, {1000, 500}, {500, 250}), (ui::Point{50, 25}));
    EXPECT_FALSE(agentArrowheadPlacement({100, 50}, {0, 500}, {500, 250}));

    struct Case {
        double side;
        ui::Point design, expected;
    };
    const Case cases[] = {
        {35, {14.02, 35}, {64.02, 60}},
        {70, {14.02, 35}, {78.04, 95}},
        {70, {0.32, 7.16}, {50.64, 39.32}},
    };
    for (const auto& c : cases) {
        auto t = agentArrowheadTransform(true, ui::Rect(50, 25, c.side, c.side));
        auto p = t.apply(c.design);
        EXPECT_NEAR(p.x, c.expected.x, 1e-9);
        EXPECT_NEAR(p.y, c.expected.y, 1e-9);
    }
    // Centred on a wide rect: scaled by the height, centred horizontally.
    auto wide = agentArrowheadTransform(true, ui::Rect(0, 0, 100, 35));
    EXPECT_NEAR(wide.apply({0, 0}).x, 32.5, 1e-9);
    EXPECT_EQ(agentArrowheadTransform(false, ui::Rect(10, 10, 70, 100)), ui::Affine::scale(2, 2));

    auto outer = agentArrowheadOuter(ui::Rect(0, 0, 35, 35)).boundingRect();
    EXPECT_NEAR(outer.minX(), 0, 0.5);
    EXPECT_NEAR(outer.maxY(), 35, 1e-9);
    auto inner = agentArrowheadInner(ui::Rect(0, 0, 35, 35)).boundingRect();
    EXPECT_GT(inner.minX(), outer.minX());
    EXPECT_LT(inner.maxX(), outer.maxX());
}

TEST(AgentArrowhead, ThoughtBubbleKeepsClearOfEdgesAndCursor) {
    const ui::Rect clip(0, 0, 400, 300);
    struct Case {
        ui::Point origin;
        ui::Size bubble;
        ui::Rect cursor;
        ui::Point expected;
    };
    const Case cases[] = {
        {{100, 100}, {80, 40}, {0, 0, 10, 10}, {100, 100}},            // free
        {{390, 290}, {80, 40}, {0, 0, 10, 10}, {320, 260}},            // pushed back inside
        {{-50, -50}, {80, 40}, {300, 250, 10, 10}, {15, 15}},          // not closer than the inset
        {{100, 100}, {80, 40}, {90, 90, 50, 50}, {100, 50}},           // overlap: above
        {{100, 20}, {80, 40}, {90, 10, 50, 50}, {100, 60}},            // no room above: below
        {{100, 20}, {80, 260}, {90, 10, 50, 50}, {100, 20}},       // no room either way: stays
    };
    for (const auto& c : cases) {
        auto p = thoughtBubblePlacement(clip, c.origin, c.bubble, c.cursor, 15);
        EXPECT_EQ(p, c.expected) << &c - cases;
    }
    // A clip narrower than the bubble pins it at the clip's start plus the inset.
    EXPECT_EQ(thoughtBubblePlacement(ui::Rect(10, 0, 50, 300), {200, 100}, {80, 40}, {}, 15).x, 25);
}

TEST(AgentArrowhead, BubbleGrowsLineByLine) {
    const double heights[] = {10, 12, 14};
    // t = 1.9 × d with three lines: two lines plus 60 % of the third.
    auto r = thoughtBubbleBackground({0, 0}, {100, 36}, heights, 3, 1, 1.9, 5);
    EXPECT_NEAR(r.height(), 10 + 12 + 0.6 * 14 + 5 + 10, 1e-9);
    EXPECT_NEAR(r.width(), 110, 1e-9);
    auto full = thoughtBubbleBackground({0, 0}, {100, 36}, heights, 3, 1, 3, 5);
    EXPECT_NEAR(full.height(), 36 + 5 + 10, 1e-9);
    // No lines: twice the padding wide, three times tall.
    auto none = thoughtBubbleBackground({20, 20}, {0, 0}, nullptr, 0, 1, 0, 5);
    EXPECT_EQ(none, ui::Rect(15, 15, 10, 15));
}

}  // namespace nvk::waveform_arrowhead_tests
