/*
 * Exercises searches that return byte ranges into UTF-8 text: blocks between two delimiters,
 * occurrences of a target, and conversion from scalar offsets. Ranges are half-open, and unless
 * the literal option is set, an occurrence must begin and end on character boundaries. Many
 * expectations are raw byte offsets, so the byte length of each spelling matters when a case is
 * changed.
 */
#include "nvk/StringSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nvk {
namespace string_search_tests {

// Turns ranges back into the text they cover, so that expectations can be read as words instead of
// offsets. The pieces are copied into strings and do not depend on the searched text afterwards.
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
    // The flags are, in order: keep the delimiters, demand full lines, and accept a last block
    // with no closing delimiter. With full lines, a block that fails either end is skipped: "[y]"
    // after "mid " does not start its line, and "[z]" is followed by " tail". An unterminated
    // block runs to the end of the text, but its opening must still start a line.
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
    // The opening delimiter leaves off its ">", so a tag with attributes matches too. The final
    // "<style>z" has no closing tag and is dropped because unterminated blocks are not asked for.
    EXPECT_EQ(texts(html, delimitedRanges(html, "<style", "</style>", true, false, false)),
              (Strings{"<style a>x</style>", "<style>y</style>"}));
}

TEST(OccurrenceRanges, FindsNonOverlappingMatches) {
    EXPECT_EQ(occurrenceRanges("banana", "a").size(), 3u);
    // The range limits the search to "ban", where the only "a" is at byte 1.
    EXPECT_EQ(occurrenceRanges("banana", "a", StringCompareOptions::none, TextRange{0, 3}),
              (std::vector<TextRange>{{1, 2}}));
    // The search resumes at the end of each match, so the possible match at 1 to 3 is not
    // reported.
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
    // Ignoring accents alone keeps case significant: "Résumé" fails on its capital R, not on its
    // accents.
    EXPECT_EQ(texts(text, occurrenceRanges(text, "resume", StringCompareOptions::diacriticInsensitive)),
              (Strings{"resume"}));
    // The accented word takes 8 bytes, as each é has two, so the range of 9 covers it and the
    // comma and leaves the later words out.
    EXPECT_EQ(texts(text, occurrenceRanges(text, "RÉSUMÉ", StringCompareOptions::caseInsensitive, TextRange{0, 9},
                                           std::string("fr_FR"))),
              Strings{"Résumé"});
}

TEST(OccurrenceRanges, CanonicalEquivalenceCharacterBoundariesAndLiteral) {
    // The lengths behind the offsets below are 3 bytes for this form, 2 for the precomposed one, 4
    // for the man and 11 for the family.
    const std::string decomposed = "e\xCC\x81";  // e + combining acute
    const std::string precomposed = "\xC3\xA9";  // é
    const std::string capitalPrecomposed = "\xC3\x89";  // É
    const std::string man = "\xF0\x9F\x91\xA8";
    const std::string family = man + "\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman: one character
    using enum StringCompareOptions;
    struct Case {
        const char* name;
        std::string text;
        std::string target;
        StringCompareOptions options;
        std::optional<TextRange> range;
        std::optional<std::string> locale;
        std::vector<TextRange> expected;
    };
    // A match covers the bytes of the spelling found, not of the target: a precomposed é of 2
    // bytes matches the decomposed one at 0 to 3. When accents are ignored, the range takes in the
    // combining mark, so "cafe" with an accent spans 0 to 6. Under Turkish rules i pairs with İ
    // and not with I, while the root rules pair it with I.
    const std::vector<Case> cases{
        {"precomposed finds both spellings", decomposed + "x" + precomposed, precomposed, none, {}, {},
         {{0, 3}, {4, 6}}},
        {"decomposed finds both spellings", precomposed + decomposed, decomposed, none, {}, {}, {{0, 2}, {2, 5}}},
        {"no match inside a combining sequence", decomposed + " e", "e", none, {}, {}, {{4, 5}}},
        {"no match inside an emoji sequence", family + " " + man, man, none, {}, {}, {{12, 16}}},
        {"a range that cuts a character", "x" + decomposed, "e", none, TextRange{0, 2}, {}, {}},
        {"case differs without options", "Ee", "e", none, {}, {}, {{1, 2}}},
        {"case-insensitive across spellings", decomposed + " " + capitalPrecomposed, precomposed, caseInsensitive,
         {}, {}, {{0, 3}, {4, 6}}},
        {"diacritics ignored cover the marks", "cafe" + decomposed.substr(1) + " cafe", "cafe",
         diacriticInsensitive, {}, {}, {{0, 6}, {7, 11}}},
        {"diacritics ignored, case kept", "E" + decomposed + " " + precomposed, "e", diacriticInsensitive, {}, {},
         {{1, 4}, {5, 7}}},
        {"Turkish dotted and dotless i", "I \xC4\xB1 i \xC4\xB0", "i", caseInsensitive, {}, std::string("tr"),
         {{5, 6}, {7, 9}}},
        {"root dotted and dotless i", "I \xC4\xB1 i \xC4\xB0", "i", caseInsensitive, {}, {}, {{0, 1}, {5, 6}}},
        {"literal matches inside a character", decomposed + " e", "e", literal, {}, {}, {{0, 1}, {4, 5}}},
        {"literal keeps spellings apart", decomposed + "x" + precomposed, precomposed, literal, {}, {}, {{4, 6}}},
        {"literal case folding keeps spellings apart", decomposed + " " + capitalPrecomposed, precomposed,
         literal | caseInsensitive, {}, {}, {{4, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(occurrenceRanges(c.text, c.target, c.options, c.range, c.locale), c.expected);
    }
}

TEST(UnicodeScalarOffsets, PositionsOnCharacterBoundariesOnly) {
    EXPECT_EQ(indexAtUnicodeScalarOffset("abc", 0), 0u);
    // The offset just past the last scalar is valid and gives the end index; one further gives
    // nullopt.
    EXPECT_EQ(indexAtUnicodeScalarOffset("abc", 3), 3u);
    EXPECT_EQ(indexAtUnicodeScalarOffset("abc", 4), std::nullopt);
    EXPECT_EQ(indexAtUnicodeScalarOffset("abc", -1), std::nullopt);

    const std::string combining = "e\xCC\x81";  // e + combining acute: one character
    EXPECT_EQ(indexAtUnicodeScalarOffset(combining, 1), std::nullopt);
    EXPECT_EQ(indexAtUnicodeScalarOffset(combining, 2), combining.size());
    // Offset 2 would fall between CR and LF, which form one character.
    EXPECT_EQ(indexAtUnicodeScalarOffset("a\r\nb", 2), std::nullopt);
    EXPECT_EQ(indexAtUnicodeScalarOffset("\xC3\xA9x", 1), 2u);  // é is one scalar of two bytes

    // Scalars 1 and 2 are é and the first l, so three bytes are covered: 1 to 4.
    EXPECT_EQ(rangeOfUnicodeScalarOffsets("h\xC3\xA9llo", 1, 3), (TextRange{1, 4}));
    EXPECT_EQ(rangeOfUnicodeScalarOffsets("hello", 3, 1), std::nullopt);
    EXPECT_EQ(rangeOfUnicodeScalarOffsets("hello", -1, 1), std::nullopt);
    // Both ends must lie on character boundaries; here the end falls between the letter and its
    // accent.
    EXPECT_EQ(rangeOfUnicodeScalarOffsets(combining, 0, 1), std::nullopt);
}

}  // namespace
}  // namespace nvk
