// Fonts with monospaced digits, and text that tightens its letter spacing
// before it truncates: in the layouts themselves and in texts of a view.
// The digit cases use a fixture font whose digits are proportional unless
// "tnum" is on (tests/fonts); the installed families have tabular digits
// either way, which would let a lost flag pass unseen.

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/RichText.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/TextLayout.h"

namespace text_feature_tests {

using namespace nvk::ui;
using nvk::ui::Color;

constexpr const char* kDigitsFamily = "Proportional Digits Test";

// The fixture font joins the process's fonts before any text is laid out
// (Pango reads the font list once).
class FixtureFont : public ::testing::Environment {
public:
    void SetUp() override {
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(NVK_TEST_FONTS_DIR "/ProportionalDigits.ttf"));
    }
};
[[maybe_unused]] const auto* const kFixtureFont = ::testing::AddGlobalTestEnvironment(new FixtureFont);

double widthOf(const std::string& text, const Font& font) {
    return TextLayout::make(text, TextStyle{font, "DejaVu Sans", std::nullopt, TextAlignment::leading}, std::nullopt)->size().width;
}

// The texts a view draws, by their strings.
std::vector<std::pair<std::string, std::shared_ptr<const TextLayout>>> drawnTexts(HeadlessHost& host) {
    std::vector<std::pair<std::string, std::shared_ptr<const TextLayout>>> texts;
    for (const auto& item : host.graph().render().flattened())
        if (const auto* text = std::get_if<draw::Text>(&item))
            texts.emplace_back(pango_layout_get_text(text->layout->pangoLayout()), text->layout);
    return texts;
}

// Dark pixels in a row band of a frame: the digits' ink.
int inkIn(const Bitmap& bitmap, Rect frame) {
    int n = 0;
    const int y = static_cast<int>(frame.midY() * bitmap.scale());
    for (int x = static_cast<int>(frame.minX() * bitmap.scale()); x < static_cast<int>(frame.maxX() * bitmap.scale()); ++x)
        n += bitmap.pixel(x, y).red < 0.5 ? 1 : 0;
    return n;
}

TEST(MonospacedDigitsTests, DigitsTakeOneAdvanceInLayoutsAndInViews) {
    const Font proportional{kDigitsFamily, 20};
    ASSERT_LT(widthOf("1111", proportional), widthOf("0000", proportional) - 10)
        << "the fixture font is missing: its ones are narrower than its zeros";
    const Font tabular = proportional.monospacedDigit();
    EXPECT_DOUBLE_EQ(widthOf("1111", tabular), widthOf("0000", tabular));
    EXPECT_DOUBLE_EQ(widthOf("0000", tabular), widthOf("0000", proportional)) << "the zeros are tabular already";

    // A view font carrying the flag measures and draws tabular figures;
    // a rich run whose font carries it does too.
    auto column = [&](const Font& base) {
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                      {Text("1111") | accessibilityIdentifier("ones"), Text("0000") | accessibilityIdentifier("zeros"),
                       Text(RichText("11").font(tabular) + RichText("00")) | accessibilityIdentifier("rich")}) |
               font(base);
    };
    HeadlessHost plain(column(proportional), {.sizeToFit = true, .scale = 1, .background = Color::white});
    HeadlessHost digits(column(tabular), {.sizeToFit = true, .scale = 1, .background = Color::white});
    EXPECT_LT(plain.frame("ones").width(), plain.frame("zeros").width());
    EXPECT_EQ(digits.frame("ones").width(), digits.frame("zeros").width());
    EXPECT_EQ(plain.frame("rich").width(), plain.frame("zeros").width()) << "a run's own font with the flag";
    auto plainInk = plain.render(), digitsInk = digits.render();
    EXPECT_GT(inkIn(*digitsInk, digits.frame("ones")), 2 * inkIn(*plainInk, plain.frame("ones")))
        << "the tabular ones are drawn as the wide glyphs they were measured as";
}

// A title with a line limit offered less and less width: it fits as it is,
// then draws its letters closer by as much as it needs, then, past what
// tightening may take, truncates at its own spacing.
TEST(TighteningTests, TextTightensByWhatItNeedsThenTruncatesAtItsOwnSpacing) {
    const std::string title = "Quarterly statement for the shared workspace";
    const TextStyle loose{Font::system(13), "DejaVu Sans", 1, TextAlignment::leading};
    TextStyle tight = loose;
    tight.allowsTightening = true;
    const double natural = TextLayout::make(title, loose, std::nullopt)->size().width;
    struct Case {
        double share;  // of the natural width
        bool tightened, truncated;
    };
    const std::vector<Case> cases{{1.0, false, false}, {0.99, true, false}, {0.97, true, false}, {0.90, false, true}};
    double previous = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        const double width = natural * c.share;
        auto layout = TextLayout::make(title, tight, width);
        EXPECT_EQ(layout->isTruncated(), c.truncated);
        EXPECT_EQ(layout->letterSpacing() < 0, c.tightened);
        EXPECT_LE(layout->size().width, width);
        if (c.tightened) {
            EXPECT_TRUE(TextLayout::make(title, loose, width)->isTruncated()) << "it would truncate without tightening";
            EXPECT_LT(layout->letterSpacing(), previous) << "narrower space, closer letters";
            EXPECT_GT(layout->letterSpacing(), -0.1 * 13) << "a small fraction of the size";
        }
        previous = layout->letterSpacing();
    }

    // In views: the environment's flag reaches plain and rich texts; without
    // it the same title truncates.
    auto row = [&](bool allowed) {
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                      {Text(title), Text(RichText(title))}) |
               lineLimit(1) | allowsTightening(allowed) | frame({.width = natural * 0.98});
    };
    for (bool allowed : {true, false}) {
        HeadlessHost host(row(allowed), {.sizeToFit = true, .scale = 1});
        auto texts = drawnTexts(host);
        ASSERT_EQ(texts.size(), 2u);
        for (const auto& [text, layout] : texts) {
            EXPECT_EQ(layout->isTruncated(), !allowed) << text;
            EXPECT_EQ(layout->letterSpacing() < 0, allowed) << text;
        }
    }
}

// A line limit bounds the lines of the whole text, whatever its line
// breaks: leading, inner and trailing ones under limits of 1, 2 and 4, with
// and without a width; the last kept line ends in an ellipsis where visible
// text was left out, and the height is that of the lines shown.
TEST(LineLimitTests, ALimitCountsTheLinesOfTheWholeText) {
    const TextStyle unlimited{Font::system(13), "DejaVu Sans", std::nullopt, TextAlignment::leading};
    const double line = TextLayout::make("one", unlimited, std::nullopt)->size().height;
    struct Case {
        std::string text;
        int limit;
        int lines;
        bool truncated;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"one\ntwo\nthree", 1, 1, true, "one\u2026"},
        {"one\ntwo\nthree", 2, 2, true, "one\ntwo\u2026"},
        {"one\ntwo\nthree", 4, 3, false, "one\ntwo\nthree"},
        {"\n\n\nfirst words", 1, 1, true, "\u2026"},
        {"\n\n\nfirst words", 2, 2, true, "\n\u2026"},
        {"\n\n\nfirst words", 4, 4, false, "\n\n\nfirst words"},
        {"first words\n\n\n", 1, 1, false, "first words"},
        {"first words\n\n\n", 2, 2, false, "first words\n"},
        {"first words\n\n\n", 4, 4, false, "first words\n\n\n"},
        {"one\n\ntwo\n", 2, 2, true, "one\n\u2026"},
    };
    for (const std::optional<double> width : {std::optional<double>(), std::optional<double>(300)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" limit " << c.limit << (width ? " wrapped" : ""));
            TextStyle style = unlimited;
            style.lineLimit = c.limit;
            auto layout = TextLayout::make(c.text, style, width);
            EXPECT_EQ(layout->lineCount(), c.lines);
            EXPECT_NEAR(layout->size().height, c.lines * line, 0.5);
            EXPECT_EQ(layout->isTruncated(), c.truncated);
            EXPECT_EQ(pango_layout_get_text(layout->pangoLayout()), c.shown) << "what is drawn";
            EXPECT_EQ(pango_layout_get_line_count(layout->pangoLayout()), c.lines) << "what is drawn";
        }
    }
}

// Wrapped lines count too: a paragraph wrapped over the limit is cut at the
// limit's last line, whose own text Pango shortens at the width; a hit on
// that line still names the text's own offset, and a run stays on its
// characters. The paragraph comes first (Pango's own limit cuts it) or after
// a line of its own (its wrapped lines become lines of their own).
TEST(LineLimitTests, WrappedLinesCountAndOffsetsStayTheTexts) {
    const std::string paragraph = "alpha beta gamma delta epsilon zeta eta theta\nsecond paragraph";
    TextStyle style{Font::system(13), "DejaVu Sans", 2, TextAlignment::leading};
    const double width = TextLayout::make("alpha beta gamma", style, std::nullopt)->size().width + 2;
    for (const std::string before : {"", "intro\n"}) {
        const std::string text = before + paragraph;
        SCOPED_TRACE(text);
        const int limit = before.empty() ? 2 : 3;
        style.lineLimit = limit;
        auto layout = TextLayout::make(text, style, width);
        EXPECT_EQ(layout->lineCount(), limit);
        EXPECT_TRUE(layout->isTruncated());
        EXPECT_LE(layout->size().width, width);
        const auto boxes = layout->lineBoxes();
        ASSERT_EQ(boxes.size(), static_cast<std::size_t>(limit));
        EXPECT_EQ(layout->characterIndexAt({1, boxes.back().midY()}), text.find("delta")) << "the last line starts at delta";
        EXPECT_EQ(layout->characterIndexAt({1, boxes[boxes.size() - 2].midY()}), text.find("alpha"));

        // Head and middle truncation keep the text's end in the last line.
        for (auto mode : {TruncationMode::head, TruncationMode::middle}) {
            auto cut = TextLayout::make(text, style, width, TextAttributes{{}, mode});
            EXPECT_EQ(cut->lineCount(), limit);
            EXPECT_TRUE(cut->isTruncated());
            const std::string shown = pango_layout_get_text(cut->pangoLayout());
            EXPECT_EQ(shown.substr(shown.size() - 9), "paragraph") << shown;
        }

        const std::size_t delta = text.find("delta");
        const TextAttributes bold{{TextSpan{.start = delta, .end = delta + 5, .weight = FontWeight::bold}}, TruncationMode::tail};
        auto rich = TextLayout::make(text, style, width, bold);
        EXPECT_EQ(rich->lineCount(), limit);
        const std::string shown = pango_layout_get_text(rich->pangoLayout());
        std::vector<std::string> boldRuns;
        PangoAttrIterator* it = pango_attr_list_get_iterator(pango_layout_get_attributes(rich->pangoLayout()));
        do {
            int start = 0, end = 0;
            pango_attr_iterator_range(it, &start, &end);
            if (pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT) && end <= static_cast<int>(shown.size()))
                boldRuns.push_back(shown.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        } while (pango_attr_iterator_next(it));
        pango_attr_iterator_destroy(it);
        EXPECT_EQ(boldRuns, std::vector<std::string>{"delta"});
    }
}

}  // namespace text_feature_tests
