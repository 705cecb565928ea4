// The thought bubble's text: laid out into lines and glyphs, revealed line
// by line and glyph by glyph over time.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nvk/AgentArrowheadThoughtRenderer.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::thought_bubble_tests {

// Composes thought text at a fixed width and checks that it becomes contiguous lines and glyphs,
// and that time decides which of them show. Both reveal tests start from the same three-line
// renderer: one compares glyph orders with a reveal front worked out here, the other renders to a
// bitmap and looks for dark pixels. Expected glyphs, bubble heights and sampled boxes come from
// the composer's own rectangles rather than from written-down font measurements.
const ui::Font kFont{"DejaVu Sans", 9};

TEST(TextLayoutComposer, GlyphsKnowTheirLineOrderAndCharacter) {
    // Combining marks and a character outside the Basic Multilingual Plane.
    const std::string text = "Cafe\xcc\x81 \xf0\x9d\x91\xa5 waits for the long line to wrap around";
    TextLayoutComposer composer(text, kFont, 80);
    ASSERT_GT(composer.lines.size(), 1U) << "wraps at the container's width";
    EXPECT_LE(composer.rect.width(), 80);
    // Orders run on across lines and a line's range is half open: a first line of 12 glyphs has
    // the range 0 to 12, and the next starts at 12.
    int order = 0;
    double top = 0;
    for (const auto& line : composer.lines) {
        EXPECT_EQ(line.rangeStart, order);
        EXPECT_NEAR(line.rect.minY(), top, 1e-9);
        top = line.rect.maxY();
        double x = line.rect.minX();
        for (const auto& glyph : line.glyphs) {
            EXPECT_EQ(glyph.order, order++);
            EXPECT_NEAR(glyph.rect.minX(), x, 1e-9);
            EXPECT_EQ(glyph.rect.height(), line.rect.height());
            EXPECT_FALSE(glyph.character.empty());
            // Characters keep the source's bytes: a precomposed é would not be found, because the
            // text holds an e followed by a combining mark.
            EXPECT_NE(text.find(glyph.character), std::string::npos) << glyph.character;
            x = glyph.rect.maxX();
        }
        EXPECT_EQ(line.rangeEnd, order);
    }
    EXPECT_NEAR(top, composer.rect.height(), 1e-9);
    // The accented e is one character of two code points, whatever glyphs render it.
    const auto& first = composer.lines.front().glyphs;
    // C, a and f take indices 0 to 2, so the accented letter is read at index 3.
    ASSERT_GE(first.size(), 5U);
    EXPECT_EQ(first[3].character, "e\xcc\x81");
    bool wide = false;
    for (const auto& g : first) wide = wide || g.character == "\xf0\x9d\x91\xa5";
    EXPECT_TRUE(wide);

    TextLayoutComposer empty("", kFont, 80);
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.rect, ui::Rect());
}

AgentArrowheadThoughtAccessoryRenderer threeLines() {
    const std::string text = "one two three four five six seven eight nine ten eleven twelve thirteen";
    AgentArrowheadThoughtAccessoryRenderer r{.text = text, .font = kFont, .layoutComposer = TextLayoutComposer(text, kFont, 120)};
    return r;
}

TEST(ThoughtBubble, GlyphsAreRevealedLineByLineFromTheLeft) {
    const auto r = threeLines();
    const auto& lines = r.layoutComposer.lines;
    ASSERT_EQ(lines.size(), 3U);
    const double width = r.layoutComposer.rect.width();
    struct Case {
        double t;
        // Lines shown whole, counted from the top; partialLine is an index into the lines, or -1
        // when no line is partly shown.
        int fullLines;
        int partialLine;
        double front;  // glyphs of the partial line left of this show
    };
    const Case cases[] = {
        {0, 0, 0, -20},
        {0.5, 0, 0, 0.5 * width - 20},
        {1.9, 1, 1, 0.9 * width - 20},
        {3, 3, -1, 0},
        {7, 3, -1, 0},
        {std::numeric_limits<double>::quiet_NaN(), 3, -1, 0},
        {-1, 3, -1, 0},
    };
    for (const auto& c : cases) {
        std::vector<int> expected;
        if (c.partialLine >= 0)
            for (const auto& g : lines[c.partialLine].glyphs)
                if (g.rect.minX() < c.front) expected.push_back(g.order);
        for (int i = 0; i < c.fullLines; ++i)
            for (const auto& g : lines[i].glyphs) expected.push_back(g.order);
        std::vector<int> shown;
        for (const auto* g : r.revealedGlyphs(c.t)) shown.push_back(g->order);
        EXPECT_EQ(shown, expected) << "t = " << c.t;
    }
}

// Draws the bubble at (20, 20) at time t on a white canvas.
std::shared_ptr<const ui::Bitmap> drawn(const AgentArrowheadThoughtAccessoryRenderer& r, double t, ui::Rect* bubble) {
    // The drawing closure holds its captures by value, so the bubble's rectangle leaves it through
    // a shared cell that is read after render.
    auto out = std::make_shared<ui::Rect>();
    ui::HeadlessHost host(ui::Canvas([r, t, out](ui::GraphicsContext& g, ui::Size) {
                              *out = r.drawBackground(g, 20, 20, t);
                              r.drawText(g, 20, 20, t);
                          }),
                          {.size = {200, 120}, .scale = 1, .background = ui::Color::rgb(0.5, 0.5, 0.5)});
    auto bitmap = host.render();
    *bubble = *out;
    return bitmap;
}

// Whether any pixel of the box (in layout coordinates, drawn at 20, 20) is dark.
bool inked(const ui::Bitmap& b, ui::Rect box) {
    // Samples pixel centres: a box from 3 to 6 is read at 3.5, 4.5 and 5.5. An empty box counts as
    // not inked.
    for (double y = box.minY() + 0.5; y < box.maxY(); y += 1)
        for (double x = box.minX() + 0.5; x < box.maxX(); x += 1)
            if (b.pixelAt({20 + x, 20 + y}).red < 0.5) return true;
    return false;
}

TEST(ThoughtBubble, MidwayTheBubbleCoversTheOpenLinesAndOnlyRevealedGlyphsAreDrawn) {
    const auto r = threeLines();
    const auto& lines = r.layoutComposer.lines;
    ui::Rect bubble;
    auto bitmap = drawn(r, 1.9, &bubble);
    // Lines 0 and 1 and 60 % of line 2, padded by 5; the full width.
    const double height = lines[0].rect.height() + lines[1].rect.height() + 0.6 * lines[2].rect.height();
    // With line heights 10, 12 and 14 this is min(5 + 36, 30.4 + 5) + 10 = 45.4; the min caps the
    // growth at the full text.
    EXPECT_NEAR(bubble.height(), std::min(5 + r.layoutComposer.rect.height(), height + 5) + 10, 1e-6);
    EXPECT_NEAR(bubble.width(), r.layoutComposer.rect.width() + 10, 1e-6);
    EXPECT_NEAR(bitmap->pixelAt({bubble.midX(), bubble.maxY() - 2}).red, 1, 0.01);

    EXPECT_TRUE(inked(*bitmap, lines[0].rect));
    const double front = 0.9 * r.layoutComposer.rect.width() - 20;
    bool before = false, after = false;
    for (const auto& g : lines[1].glyphs) {
        // A space leaves no ink on either side of the front. The half-point inset below keeps a
        // neighbour's edge from counting.
        if (g.character == " ") continue;
        (g.rect.minX() < front ? before : after) |= inked(*bitmap, g.rect.insetBy(0.5, 0));
    }
    EXPECT_TRUE(before) << "glyphs behind the reveal front";
    EXPECT_FALSE(after) << "glyphs ahead of it";
    EXPECT_FALSE(inked(*bitmap, lines[2].rect));

    // Fully revealed: every line has ink.
    bitmap = drawn(r, 3, &bubble);
    for (const auto& line : lines) EXPECT_TRUE(inked(*bitmap, line.rect));
}

}  // namespace nvk::thought_bubble_tests
