/*
 * Exercises searching and styling of attributed strings: finding a target, finding spans between
 * markers, and applying attributes to what was found. Expected positions are UTF-8 byte offsets,
 * half open, and ranges are flattened to number pairs so that tables can list them. The styling
 * tests start from text that carries a link throughout, then walk the resulting runs to see where
 * bold was added, where it took the link's place and where the link stayed.
 */
#include "nvk/AttributedStringSearch.h"

#include <gtest/gtest.h>

namespace attributed_string_search_tests {

using nvk::AttributeContainer;
using nvk::AttributedString;
using nvk::RichTextFont;

using Offsets = std::vector<std::pair<std::size_t, std::size_t>>;

// Keeps the order of the ranges, so the comparisons also check that matches come from left to
// right.
Offsets offsets(const std::vector<AttributedString::Range>& ranges) {
    Offsets out;
    for (const auto& r : ranges) out.emplace_back(r.lowerBound.offset, r.upperBound.offset);
    return out;
}

// Changes the container it is given, which is the form the styling functions take as their
// callback. The helper below runs it on an empty container to get the expected attributes for bold
// alone.
void makeBold(AttributeContainer& c) { c.set(nvk::kFontAttributeName, RichTextFont{}.adding(RichTextFont::kBoldTrait)); }
AttributeContainer bold() {
    AttributeContainer c;
    makeBold(c);
    return c;
}
// Uses a different attribute name from the font, so merging bold into it keeps both and replacing
// it shows up as a missing link.
AttributeContainer link() { return AttributeContainer().set(nvk::kLinkAttributeName, std::string("u")); }

TEST(AttributedStringSearchTests, FindsNonOverlappingOccurrences) {
    struct Case {
        const char* text;
        const char* target;
        nvk::StringCompareOptions options;
        Offsets expected;
    };
    // An empty target matches nothing, even in empty text. In "aaaa" the search goes on from the
    // end of a match, giving 0 to 2 and 2 to 4 but not 1 to 3. In the last row "é" takes bytes 3
    // to 6 and the space byte 6, so the lone "e" is at 7.
    const Case cases[] = {
        {"", "", nvk::StringCompareOptions::none, {}},
        {"", "a", nvk::StringCompareOptions::none, {}},
        {"abc", "", nvk::StringCompareOptions::none, {}},
        {"aaaa", "aa", nvk::StringCompareOptions::none, {{0, 2}, {2, 4}}},
        {"Hello hello", "HELLO", nvk::StringCompareOptions::caseInsensitive, {{0, 5}, {6, 11}}},
        {"Hello hello", "HELLO", nvk::StringCompareOptions::none, {}},
        {"cafe\u0301 e", "e", nvk::StringCompareOptions::none, {{7, 8}}},  // not inside "é"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.target);
        EXPECT_EQ(offsets(nvk::rangesOf(AttributedString(c.text), c.target, c.options)), c.expected);
    }
    EXPECT_TRUE(nvk::isEmpty(AttributedString()));
    EXPECT_FALSE(nvk::isEmpty(AttributedString(" ")));
}

TEST(AttributedStringSearchTests, AppliesAttributesToEveryOccurrenceIgnoringCase) {
    AttributedString merged("Go go GO", link());
    // With true the callback's attributes join the link already there; with false, below, they
    // replace it.
    nvk::applyAttributesToOccurrences(merged, "go", true, makeBold);
    AttributedString replaced("Go go GO", link());
    nvk::applyAttributesToOccurrences(replaced, "go", false, makeBold);

    AttributeContainer both = link();
    both.merge(bold());
    for (const auto& run : merged.runs()) {
        // Length tells the runs apart: each "go" is two bytes and each space between them one.
        const bool word = run.range.upperBound.offset - run.range.lowerBound.offset == 2;
        EXPECT_EQ(run.attributes, word ? both : link());
    }
    // Three words and two spaces make five runs. Without this count, a string left entirely
    // unstyled would pass the loop above as one long link run.
    EXPECT_EQ(merged.runs().size(), 5u);
    for (const auto& run : replaced.runs()) {
        const bool word = run.range.upperBound.offset - run.range.lowerBound.offset == 2;
        EXPECT_EQ(run.attributes, word ? bold() : link());
    }
}

TEST(AttributedStringSearchTests, FindsMarkedSpans) {
    struct Case {
        const char* text;
        bool includingDelimiters;
        bool allowingUnterminated;
        Offsets expected;
    };
    // In "a **b** c" the markers start at 2 and 5, so the span is 2 to 7 with them and 4 to 5
    // without. An unterminated span runs to the end of the text: "**open" starts at 10, its
    // content at 12, and both end at 16.
    const Case cases[] = {
        {"a **b** c", true, false, {{2, 7}}},
        {"a **b** c", false, false, {{4, 5}}},
        {"**b** and **open", false, false, {{2, 3}}},
        {"**b** and **open", false, true, {{2, 3}, {12, 16}}},
        {"**b** and **open", true, true, {{0, 5}, {10, 16}}},
        {"no markers", true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(offsets(nvk::rangesBetween(AttributedString(c.text), "**", "**", c.includingDelimiters,
                                             c.allowingUnterminated)),
                  c.expected);
    }
    // A span whose bounds fall inside a character has no rich-text range.
    EXPECT_TRUE(nvk::rangesBetween(AttributedString("e\u0301x\u0301"), "\u0301", "\u0301", true, false).empty());
    // The "e" is one byte and the accent two, so offset 1 falls inside the character while 0 to 3
    // covers it whole.
    EXPECT_FALSE(nvk::rangeFrom(AttributedString("e\u0301"), {1, 3}));
    EXPECT_TRUE(nvk::rangeFrom(AttributedString("e\u0301"), {0, 3}));
}

TEST(AttributedStringSearchTests, StylesMarkedSpansAndRemovesTheMarkers) {
    struct Case {
        const char* text;
        const char* plain;
        std::vector<std::string> boldWords;
    };
    // A start marker without an end stays in the text unstyled. "****" is an empty span: both
    // markers go, and no text is left to be bold.
    const Case cases[] = {
        {"say **hi** now", "say hi now", {"hi"}},
        {"**a** and **b**", "a and b", {"a", "b"}},
        {"keep **open", "keep **open", {}},
        {"****", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const AttributedString source(c.text, link());
        const AttributedString styled = nvk::applyingAttributesBetween(source, "**", "**", makeBold);
        EXPECT_EQ(styled.string(), c.plain);
        std::vector<std::string> boldWords;
        for (const auto& run : styled.runs()) {
            // The match is exact, so a styled word that still carried the link would land in the
            // other branch and fail there.
            if (run.attributes == bold()) {
                // Run offsets count bytes, so they can index the plain string directly.
                boldWords.push_back(styled.string().substr(run.range.lowerBound.offset,
                                                           run.range.upperBound.offset - run.range.lowerBound.offset));
            } else {
                EXPECT_EQ(run.attributes, link());  // the rest keeps its attributes
            }
        }
        EXPECT_EQ(boldWords, c.boldWords);
        EXPECT_EQ(source.string(), c.text);  // the receiver is unchanged
    }
}

TEST(AttributedStringSearchTests, LeavesSpansWhoseMarkersClusterWithTheText) {
    // As plain text "e" + U+0301 is a start marker "e" and an end marker
    // U+0301; as characters it is one "é", so the inner range would end
    // before it begins. The span stays as it is.
    const AttributedString source("e\u0301");
    const AttributedString styled = nvk::applyingAttributesBetween(source, "e", "\u0301", makeBold);
    EXPECT_EQ(styled, source);
}

}  // namespace attributed_string_search_tests
