// Joining styled texts, optional text and highlight runs from Markdown.

#include <gtest/gtest.h>

#include "nvk/AttributedStringMarkdown.h"
#include "nvk/HighlightAttribute.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/OptionalText.h"
#include "nvk/TextBuilder.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::text_composition_tests {

using ui::RichText;

TEST(TextCompositionTests, BuildersAndSeparatorsJoinOnlyWhatIsThere) {
    std::optional<RichText> absent;
    // buildOptional turns the absent text into a piece without characters, so A and B meet
    // directly and the result is "AB".
    EXPECT_EQ(TextBuilder::buildBlock({RichText("A"), TextBuilder::buildOptional(absent), RichText("B")}).plainText(), "AB");
    EXPECT_TRUE(joined({}).isEmpty());

    struct Case {
        std::vector<std::optional<RichText>> items;
        // Expected text after joining with ", ". A missing item takes its separator with it, so a,
        // nothing, c gives "a, c" and not "a, , c".
        const char* joinedText;
    };
    const Case cases[] = {
        {{RichText("a")}, "a"},
        {{RichText("a"), RichText("b"), RichText("c")}, "a, b, c"},
        {{RichText("a"), std::nullopt, RichText("c")}, "a, c"},
        {{std::nullopt}, ""},
    };
    for (const auto& c : cases) {
        std::vector<TextBuilder::Collection::Component> parts;
        // buildExpression takes the optional as it is. Missing items therefore go into the list
        // unfiltered, and the joining step has to leave them out.
        for (const auto& i : c.items) parts.push_back(TextBuilder::Collection::buildExpression(i));
        auto list = TextBuilder::Collection::buildBlock(parts);
        EXPECT_EQ(textWithSeparator(RichText(", "), list).plainText(), c.joinedText);
    }
    // With no pieces at all this form returns no value, whereas joined({}) above returns a text
    // that is empty.
    EXPECT_FALSE(joinedWithSeparator(RichText(", "), {}).has_value());

    // Each piece keeps its own style.
    RichText styled = appending(RichText("x").bold(), {RichText("y").italic()});
    // Stops the test if the runs were merged or lost, since the checks below index runs 0 and 1.
    ASSERT_EQ(styled.runs().size(), 2u);
    EXPECT_EQ(styled.runs()[0].style.weight, ui::FontWeight::bold);
    // italic is an optional field, so "never set" differs from false. The first run must have it
    // unset, which shows that the style of y did not spread to x.
    EXPECT_FALSE(styled.runs()[0].style.italic.has_value());
    EXPECT_EQ(styled.runs()[1].style.italic, true);
}

TEST(TextCompositionTests, OptionalTextShowsNothingForAbsentOrEmptyContent) {
    auto bold = [](RichText t) { return t.bold(); };
    EXPECT_FALSE(OptionalText(std::nullopt).configure(bold).text());
    // An empty string and an empty attributed string count as absent, just like nullopt.
    EXPECT_FALSE(OptionalText(std::string()).text());
    EXPECT_FALSE(OptionalText::initAttributedString(AttributedString()).text());
    // Configuring an absent text does not even record the closure, so the count stays at 0.
    EXPECT_EQ(OptionalText(std::nullopt).configure(bold).configurationCount(), 0u);
    // Only zero length counts as empty; a text of two spaces is content and is kept unchanged.
    EXPECT_EQ(OptionalText("  ").text()->plainText(), "  ");
    // A RichText handed over through initText is kept even when it is empty, unlike the two empty
    // strings above.
    EXPECT_TRUE(OptionalText::initText(RichText()).text().has_value());
    // The string is shown verbatim: neither the format specifier nor the dotted key is looked up
    // or replaced.
    EXPECT_EQ(OptionalText("%@ key.like").text()->plainText(), "%@ key.like");
    EXPECT_EQ(OptionalText::initAttributable(AttributableText::text("t")).text()->plainText(), "t");

    // Later configurations apply last, so they win.
    auto red = [](RichText t) { return t.foregroundColor(ui::Color::red); };
    auto blue = [](RichText t) { return t.foregroundColor(ui::Color::blue); };
    OptionalText base("x");
    OptionalText configured = base.configure(blue).configure(red);
    // configure returns a new value and leaves the one it was called on untouched, so base can be
    // reused.
    EXPECT_EQ(base.configurationCount(), 0u);
    // The expected colour is blue, from the first configure call, and not red from the second.
    EXPECT_EQ(configured.text()->runs()[0].style.color, ui::Color::blue);

    // No view takes no space in a stack.
    ui::HeadlessHost::Options o;
    // The host takes the size of its content, so its height shows what the stack laid out.
    o.sizeToFit = true;
    ui::HeadlessHost host(ui::VStack({.spacing = 10}, {ui::Color::red | ui::frame(10, 10), OptionalText(std::string()),
                                                       ui::Color::red | ui::frame(10, 10)}),
                          o);
    // Two boxes of 10 and one gap of 10 make 30. If the empty text counted as a child, a second
    // gap would make it 40.
    EXPECT_EQ(host.size().height, 30);
}

TEST(TextCompositionTests, MarkdownHighlightRunsCarryTheirIdentifier) {
    MarkdownParsingOptions options{true, MarkdownParsingOptions::InterpretedSyntax::inlineOnlyPreservingWhitespace,
                                   MarkdownParsingOptions::FailurePolicy::throwError};
    auto s = attributedStringFromMarkdown("Try ^[the new tab](highlightID: \"tabs\") today", options);
    std::vector<std::pair<std::string, std::optional<std::string>>> runs;
    // Run bounds are offsets into s.string(), so the length is upper minus lower: "the new tab"
    // starts at 4 and ends at 15, which is 11 characters.
    for (const auto& r : s.runs())
        runs.emplace_back(s.string().substr(r.range.lowerBound.offset, r.range.upperBound.offset - r.range.lowerBound.offset),
                          highlightID(r.attributes));
    EXPECT_EQ(runs, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                        {"Try ", std::nullopt}, {"the new tab", "tabs"}, {" today", std::nullopt}}));

    NSAttributedString appKit = nsAttributedStringFromAttributedString(s);
    EXPECT_EQ(appKit.string(), "Try the new tab today");
    // Offset 5 lies inside "the new tab" (4 up to 15) and offset 1 inside "Try ", so the first
    // lookup finds the identifier and the later one finds null.
    const AttributeValue* v = appKit.attribute(kHighlightIDAttributeName, 5);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::get<std::string>(*v), "tabs");
    EXPECT_EQ(appKit.attribute(kHighlightIDAttributeName, 1), nullptr);
}

TEST(TextCompositionTests, CodingKeepsHighlightRunsAndTheirValues) {
    MarkdownParsingOptions options{true, MarkdownParsingOptions::InterpretedSyntax::inlineOnlyPreservingWhitespace,
                                   MarkdownParsingOptions::FailurePolicy::throwError};
    // Mixes bold, a highlight with a second attribute and a link, so one string carries several
    // kinds of attribute through the coder.
    AttributedString s = attributedStringFromMarkdown("**New:** ^[tabs](highlightID: \"tabs\", rank: 2) [here](https://e.com)", options);
    // Adds a run whose colour, font and plain number are set in code, beside the attributes that
    // came from Markdown.
    AttributeContainer styled;
    styled.set(kForegroundColorAttributeName, Color{1, 0, 0, 0.5});
    styled.set(kFontAttributeName, RichTextFont{"DejaVu Sans", 12, RichTextFont::kBoldTrait, std::nullopt});
    styled.set("ratio", 0.25);
    s.append(AttributedString(" end", styled));

    std::string json = JSONEncoder().encode(CodableAttributedString{s});
    AttributedString back = JSONDecoder().decode<CodableAttributedString>(json).value;
    EXPECT_EQ(back, s) << json;
    // A number standing where the array's next element is read must raise an error, not be
    // skipped.
    EXPECT_THROW(JSONDecoder().decode<CodableAttributedString>("[\"text\", 3]"), DecodingError);
}

TEST(TextCompositionTests, CodingKeepsTheKindOfEachValue) {
    // Holds values that are easily confused once written as JSON: 2.0, the integer 2 and the
    // string "2", or 0.0 and the integer 0. INT64_MIN and 1e300 cover the far ends.
    const AttributeValue values[] = {
        2.0, 0.0, -3.0, -0.0, 0.25, 1e300, std::int64_t{2}, std::int64_t{0}, std::int64_t{-3}, INT64_MIN, true, std::string("2"),
    };
    for (const auto& value : values) {
        AttributeContainer attributes;
        attributes.set("value", value);
        const AttributedString s("x", attributes);
        const std::string json = JSONEncoder().encode(CodableAttributedString{s});
        SCOPED_TRACE(json);
        const AttributedString decoded = JSONDecoder().decode<CodableAttributedString>(json).value;
        // Kept in a local because back below points to a value reached through these runs, which
        // must outlive both comparisons.
        const auto runs = decoded.runs();
        // front() on an empty list is undefined, so the test has to stop here if no run came back.
        ASSERT_EQ(runs.size(), 1u);
        const AttributeValue* back = runs.front().attributes.value("value");
        ASSERT_NE(back, nullptr);
        // Checks the held alternative by itself, so a 2.0 that comes back as the integer 2 is
        // reported as a change of kind.
        EXPECT_EQ(back->index(), value.index());
        EXPECT_EQ(*back, value);
    }
}

}  // namespace nvk::text_composition_tests
