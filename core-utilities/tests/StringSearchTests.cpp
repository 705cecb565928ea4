#include "nvk/StringSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nvk {
namespace string_search_tests {

std::vector<std::string> texts(std::string_view text, const std::vector<TextRange>& ranges) {
    std::vector<std::string> out;
    for (const auto& range : ranges) out.emplace_back(range.of(text));
    return out;
}

using Strings = std::vector<std::string>;

TEST(DelimitedRanges, Table) {
    struct Case {
        std::string text;
        bool including;
        bool fullLines;
        bool unterminated;
        Strings expected;
    };
    const std::vector<Case> cases{
        {"a[b]c[d]e", false, false, false, {"b", "d"}},
        {"a[b]c[d]e", true, false, false, {"[b]", "[d]"}},
        {"a[b]c[d", false, false, true, {"b", "d"}},
        {"a[b]c[d", false, false, false, {"b"}},
        {"a[b]c[d", true, false, true, {"[b]", "[d"}},
        {"[]", false, false, false, {""}},
        {"no blocks", true, false, true, {}},
        // Full lines: opening starts a line, closing ends one.
        {"[x]\nmid [y]\n[z] tail\n[w]", true, true, false, {"[x]", "[w]"}},
        {"[x]\r\n[y]", true, true, false, {"[x]", "[y]"}},
        {"[x]\u2028[y]", true, true, false, {"[x]", "[y]"}},
        {"[x] more\n[y]\n", true, true, false, {"[y]"}},
        {"[multi\nline]\nrest", true, true, false, {"[multi\nline]"}},
        {"pre [open\nrest", true, true, true, {}},
        {"pre\n[open\nrest", true, true, true, {"[open\nrest"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts(c.text, delimitedRanges(c.text, "[", "]", c.including, c.fullLines, c.unterminated)),
                  c.expected)
            << c.text;
    }
}

TEST(DelimitedRanges, StyleBlocks) {
    const std::string html = "<p>a</p><style a>x</style><b><style>y</style><style>z";
    EXPECT_EQ(texts(html, delimitedRanges(html, "<style", "</style>", true, false, false)),
              (Strings{"<style a>x</style>", "<style>y</style>"}));
}

TEST(OccurrenceRanges, FindsNonOverlappingMatches) {
    EXPECT_EQ(occurrenceRanges("banana", "a").size(), 3u);
    EXPECT_EQ(occurrenceRanges("banana", "a", StringCompareOptions::none, TextRange{0, 3}),
              (std::vector<TextRange>{{1, 2}}));
    EXPECT_EQ(occurrenceRanges("aaaa", "aa"), (std::vector<TextRange>{{0, 2}, {2, 4}}));
    EXPECT_TRUE(occurrenceRanges("banana", "").empty());
    EXPECT_TRUE(occurrenceRanges("banana", "x").empty());
}

TEST(OccurrenceRanges, InsensitiveOptions) {
    const std::string text = "Résumé, resume, RESUME";
    EXPECT_EQ(texts(text, occurrenceRanges(text, "resume")), Strings{"resume"});
    EXPECT_EQ(texts(text, occurrenceRanges(text, "resume", StringCompareOptions::caseInsensitive)),
              (Strings{"resume", "RESUME"}));
    EXPECT_EQ(texts(text, occurrenceRanges(text, "resume",
                                           StringCompareOptions::caseInsensitive |
                                               StringCompareOptions::diacriticInsensitive)),
              (Strings{"Résumé", "resume", "RESUME"}));
    EXPECT_EQ(texts(text, occurrenceRanges(text, "resume", StringCompareOptions::diacriticInsensitive)),
              (Strings{"resume"}));
    EXPECT_EQ(texts(text, occurrenceRanges(text, "RÉSUMÉ", StringCompareOptions::caseInsensitive, TextRange{0, 9},
                                           std::string("fr_FR"))),
              Strings{"Résumé"});
}

TEST(UnicodeScalarOffsets, PositionsOnCharacterBoundariesOnly) {
    EXPECT_EQ(indexAtUnicodeScalarOffset("abc", 0), 0u);
    EXPECT_EQ(indexAtUnicodeScalarOffset("abc", 3), 3u);
    EXPECT_EQ(indexAtUnicodeScalarOffset("abc", 4), std::nullopt);
    EXPECT_EQ(indexAtUnicodeScalarOffset("abc", -1), std::nullopt);

    const std::string combining = "e\xCC\x81";  // e + combining acute: one character
    EXPECT_EQ(indexAtUnicodeScalarOffset(combining, 1), std::nullopt);
    EXPECT_EQ(indexAtUnicodeScalarOffset(combining, 2), combining.size());
    EXPECT_EQ(indexAtUnicodeScalarOffset("a\r\nb", 2), std::nullopt);
    EXPECT_EQ(indexAtUnicodeScalarOffset("\xC3\xA9x", 1), 2u);  // é is one scalar of two bytes

    EXPECT_EQ(rangeOfUnicodeScalarOffsets("h\xC3\xA9llo", 1, 3), (TextRange{1, 4}));
    EXPECT_EQ(rangeOfUnicodeScalarOffsets("hello", 3, 1), std::nullopt);
    EXPECT_EQ(rangeOfUnicodeScalarOffsets("hello", -1, 1), std::nullopt);
    EXPECT_EQ(rangeOfUnicodeScalarOffsets(combining, 0, 1), std::nullopt);
}

}  // namespace
}  // namespace nvk
