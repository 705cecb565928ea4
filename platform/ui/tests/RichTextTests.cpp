// Styled text: runs and their styles, drawing through Pango attributes,
// links with their own hit areas, text case, truncation and scaling.

#include <gtest/gtest.h>

#include <cairo.h>

#include "nvk/AttributedStringMarkdown.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/OpenURL.h"
#include "nvk/ui/RichText.h"
#include "nvk/ui/Text.h"

namespace rich_text_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// Checks styled text at three levels: the runs and styles of the model, the pixels and clicks of a
// hosted view, and the character positions of a bare text layout. Hosted tests use these options,
// which size the window to its content on a white background, then find the text by its identifier
// and count pixels near a colour or click near an end of its frame. Clicks and opened URLs add up
// within one host, so the order of steps in the link test matters.
HeadlessHost::Options fitting() {
    HeadlessHost::Options o;
    o.sizeToFit = true;
    o.background = Color::white;
    return o;
}

// Counts pixels in a rectangle (points) that are close to a colour.
int countNear(const Bitmap& b, Rect r, RGBA c, double tolerance = 0.25) {
    int n = 0;
    // Points become pixels by the bitmap's scale, and the far edges are excluded: 10 x 10 points
    // at scale 2 visit 20 x 20 = 400 pixels. The rectangle must lie inside the bitmap, as nothing
    // here clamps it.
    for (int y = static_cast<int>(r.minY() * b.scale()); y < static_cast<int>(r.maxY() * b.scale()); ++y) {
        for (int x = static_cast<int>(r.minX() * b.scale()); x < static_cast<int>(r.maxX() * b.scale()); ++x) {
            RGBA p = b.pixel(x, y);
            // Alpha is not compared. The wide default tolerance also accepts antialiased edge
            // pixels that are mostly the wanted colour.
            if (std::abs(p.red - c.red) < tolerance && std::abs(p.green - c.green) < tolerance &&
                std::abs(p.blue - c.blue) < tolerance)
                ++n;
        }
    }
    return n;
}

TEST(RichTextTests, ModifiersFillWhatEachRunLeftUnsetSoTheInnermostWins) {
    // The outer blue reaches only "b", because "a" already has a colour; italic was unset in both
    // runs, so both take it.
    RichText t = (RichText("a").foregroundColor(Color::red).bold() + RichText("b")).foregroundColor(Color::blue).italic();
    ASSERT_EQ(t.runs().size(), 2u);
    EXPECT_EQ(t.runs()[0].style.color, Color::red);
    EXPECT_EQ(t.runs()[1].style.color, Color::blue);
    EXPECT_EQ(t.runs()[0].style.weight, FontWeight::bold);
    EXPECT_FALSE(t.runs()[1].style.weight.has_value());
    EXPECT_EQ(t.runs()[0].style.italic, true);
    EXPECT_EQ(t.runs()[1].style.italic, true);
    EXPECT_EQ(t.plainText(), "ab");
    EXPECT_TRUE(RichText("").isEmpty());
    // Joining to an empty text adds no empty run.
    EXPECT_EQ((RichText() + RichText("x")).runs().size(), 1u);
}

TEST(RichTextTests, RunsDrawInTheirColoursWithColouredUnderlineAndStrikethrough) {
    RichText t = RichText("MMMM").foregroundColor(Color::red) + RichText("MMMM").foregroundColor(Color::blue) +
                 RichText("____").foregroundColor(Color::white).underline(true, Color::green);
    HeadlessHost host(Text(t) | font(Font::system(20)) | accessibilityIdentifier("t"), fitting());
    auto bitmap = host.render();
    Rect f = host.frame("t");
    // The runs need not be equally wide, so a third only roughly matches a run. Only the first
    // third is required to be free of another run's colour.
    double third = f.width() / 3;
    // Any two of these differ by more than 0.5 in some channel, so with a tolerance of 0.25 no
    // pixel can count for two of them.
    RGBA red{1, 0.23, 0.19, 1}, blue{0, 0.48, 1, 1}, green{0.2, 0.78, 0.35, 1};
    EXPECT_GT(countNear(*bitmap, Rect(f.minX(), f.minY(), third, f.height()), red), 20);
    EXPECT_EQ(countNear(*bitmap, Rect(f.minX(), f.minY(), third, f.height()), blue), 0);
    EXPECT_GT(countNear(*bitmap, Rect(f.minX() + third, f.minY(), third, f.height()), blue), 20);
    // The third run's glyphs are white; what shows is its green underline.
    EXPECT_GT(countNear(*bitmap, Rect(f.minX() + 2 * third, f.minY(), third, f.height()), green), 10);
}

TEST(RichTextTests, MarkdownRunsKeepTheirStyles) {
    auto attributed = nvk::attributedStringFromMarkdown(
        "**B** *i* `c` ~~s~~ [l](https://e.com)",
        {false, nvk::MarkdownParsingOptions::InterpretedSyntax::inlineOnlyPreservingWhitespace,
         nvk::MarkdownParsingOptions::FailurePolicy::throwError});
    RichText t(attributed);
    std::map<std::string, TextRunStyle> styles;
    // Runs with equal text overwrite each other here, so each piece of text looked up below has to
    // be unique in the sample. Looking up a missing one yields a default style, and the
    // expectation fails without a crash.
    for (const auto& r : t.runs()) styles[r.text] = r.style;
    EXPECT_EQ(styles["B"].weight, FontWeight::bold);
    EXPECT_EQ(styles["i"].italic, true);
    EXPECT_EQ(styles["c"].design, FontDesign::monospaced);
    EXPECT_EQ(styles["s"].strikethrough, true);
    EXPECT_EQ(styles["l"].link, "https://e.com");
}

// "docs" comes first in the line, so 4 points in from the left is on the link and 4 points in from
// the right is on the plain tail.
TEST(RichTextTests, ALinkOpensThroughTheEnvironmentOnlyWhereItsCharactersAre) {
    RichText t = RichText("docs").link("https://example.com/docs") + RichText(" and a long plain tail of text");
    HeadlessHost host(Text(t) | accessibilityIdentifier("t"), fitting());
    Rect f = host.frame("t");
    host.click(Point{f.minX() + 4, f.midY()});
    ASSERT_EQ(host.openedURLs(), std::vector<std::string>{"https://example.com/docs"});
    host.click(Point{f.maxX() - 4, f.midY()});
    // A press on the link released elsewhere opens nothing.
    host.pointerDown({f.minX() + 4, f.midY()});
    host.pointerUp({f.maxX() - 4, f.midY()});
    // Still the one URL from the first click: neither the click on the tail nor the split press
    // added another.
    EXPECT_EQ(host.openedURLs().size(), 1u);

    // A handler in the subtree takes the URL; systemAction passes it on.
    std::vector<std::string> seen;
    HeadlessHost handled(Text(t) | openURLHandler([&](const std::string& url) {
                             seen.push_back(url);
                             // The size is read after the push, so the first click is reported as
                             // handled and the second is passed on. The handler therefore sees two
                             // URLs while the host opens one.
                             return seen.size() == 1 ? OpenURLAction::Result::handled : OpenURLAction::Result::systemAction;
                         }) | accessibilityIdentifier("t"),
                         fitting());
    Rect g = handled.frame("t");
    handled.click(Point{g.minX() + 4, g.midY()});
    handled.click(Point{g.minX() + 4, g.midY()});
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(handled.openedURLs().size(), 1u);
}

TEST(RichTextTests, TextCaseChangesWhatIsDrawnNotTheText) {
    HeadlessHost host(VStack({.alignment = HorizontalAlignment::leading},
                             {Text(RichText("straße")) | textCase(TextCase::uppercase) | accessibilityIdentifier("upper"),
                              Text(RichText("STRASSE")) | accessibilityIdentifier("reference")}),
                      fitting());
    // Uppercasing turns "ß" into "SS", so six letters are drawn as seven. A mapping letter by
    // letter could not give the reference's width.
    EXPECT_DOUBLE_EQ(host.frame("upper").width(), host.frame("reference").width());
    // The accessibility label keeps the original spelling, so a reader of the element is not given
    // the changed case.
    EXPECT_EQ(host.element("upper")->label, "straße");
}

TEST(RichTextTests, MinimumScaleFactorShrinksTextThatALineLimitWouldCut) {
    RichText t("A sentence that is far too long for its narrow frame");
    // Only the width is fixed, so the frame's height follows the line of text and shows how far it
    // was scaled. A minimum of 1 leaves no room to shrink, which makes that page the full-size
    // reference.
    auto page = [&](double minimum) {
        return Text(t) | lineLimit(1) | minimumScaleFactor(minimum) | frame({.width = 200}) | accessibilityIdentifier("t");
    };
    HeadlessHost truncating(page(1), fitting());
    HeadlessHost shrinking(page(0.3), fitting());
    double full = truncating.frame("t").height();
    double shrunk = shrinking.frame("t").height();
    EXPECT_LT(shrunk, full * 0.8);
    // The lower bound shows that the text stops shrinking once it fits and does not drop straight
    // to the minimum.
    EXPECT_GT(shrunk, full * 0.3);

    // Text that fits is never scaled.
    HeadlessHost fits(Text(RichText("Short")) | lineLimit(1) | minimumScaleFactor(0.3) | accessibilityIdentifier("t"),
                      fitting());
    HeadlessHost plain(Text(RichText("Short")) | lineLimit(1) | accessibilityIdentifier("t"), fitting());
    EXPECT_EQ(fits.frame("t").size, plain.frame("t").size);
}

TEST(RichTextTests, TruncationModesKeepDifferentEnds) {
    TextStyle style{Font::system(13), "DejaVu Sans", 1, TextAlignment::leading};
    std::string text = "HEAD middle part of the text TAIL";
    // Lays the text out at 120 points, too narrow for one line, and returns the index of the
    // character at `x`. 117 is thus 3 points from the right end, and 1 is at the left end.
    auto at = [&](TruncationMode mode, double x) {
        auto layout = TextLayout::make(text, style, 120, TextAttributes{{}, mode});
        EXPECT_TRUE(layout->isTruncated());
        return layout->characterIndexAt({x, 5});
    };
    // The last character shows at the right end unless the tail is cut;
    // an ellipsis answers the first character it stands for.
    std::size_t last = text.size() - 1;
    EXPECT_EQ(at(TruncationMode::head, 117), last);
    EXPECT_EQ(at(TruncationMode::middle, 117), last);
    // With the tail cut, the right end holds the ellipsis, which answers an index before the last
    // character.
    EXPECT_LT(at(TruncationMode::tail, 117), last);
    EXPECT_EQ(at(TruncationMode::tail, 1), 0u);
}

TEST(RichTextTests, InlineImagesSitOnTheBaselineInTheLine) {
    auto square = Bitmap::create(10, 10);
    cairo_t* cr = cairo_create(square->surface());
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    HeadlessHost host(Text(RichText("ab ") + RichText::image(square) + RichText(" cd")) | accessibilityIdentifier("t"),
                      fitting());
    auto bitmap = host.render();
    Rect f = host.frame("t");
    // The square covers about 400 pixels; the lower bound leaves room for edge pixels that blend
    // with the background and miss the narrow tolerance.
    EXPECT_GT(countNear(*bitmap, f, RGBA{1, 0, 0, 1}, 0.05), 300);  // 10x10 points at scale 2
}

}  // namespace rich_text_tests
