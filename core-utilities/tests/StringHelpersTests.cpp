// GCC 12 reports a false maybe-uninitialized inside <regex> at -O1 with
// sanitizers; the regular expression is only the reference here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "nvk/StringHelpers.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "nvk/SeededRandom.h"
#include "nvk/StringBuilder.h"

namespace nvk {
namespace string_helpers_tests {

// Decomposed and precomposed forms used below.
const std::string kPrecomposedE = "\u00E9";       // é
// Two scalars in three bytes, against one scalar in two bytes for the precomposed form; both are
// the same character.
const std::string kDecomposedE = "e\u0301";       // e + COMBINING ACUTE ACCENT
// Five scalars that form a single character, so a count of scalars or bytes gives a different
// answer from a count of characters.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // man ZWJ woman ZWJ girl
// Both indicators make up one character. Two flags in a row are four indicators that must split in
// the middle.
const std::string kFlag = "\U0001F1F3\U0001F1F4";  // regional indicators N O

// Row type shared by the table tests of functions that take one text and return one.
struct TextCase {
    std::string input;
    std::string expected;
};

TEST(StringHelpersTests, SnakeCased) {
    // An underscore is placed only where [a-z0-9] is directly followed by [A-Z]. In "ABTestV2" the
    // pair "tV" is the sole such place, so the result is "abtest_v2", and a run of capitals as in
    // "URLSession" stays joined.
    const TextCase cases[] = {
        {"userID", "user_id"},
        {"appLaunch2Done", "app_launch2_done"},
        {"URLSession", "urlsession"},
        {"already_snake", "already_snake"},
        {"", ""},
        {"A", "a"},
        {"aB", "a_b"},
        {"a1B", "a1_b"},
        {"aBcD", "a_bc_d"},
        {"ABTestV2", "abtest_v2"},
        {"\U0001F600fooBar", "\U0001F600foo_bar"},             // emoji before a camel-case word
        {"\u00C9coleName", "\u00E9cole_name"},                  // non-ASCII É lower-cases, and the scan goes on
        {"caf\u00E9Bar", "caf\u00E9bar"},                      // é is not [a-z]
        {"\u00DCBER", "\u00FCber"},                             // non-ASCII upper case lower-cases
        {"\u0130stanbul", "i\u0307stanbul"},                   // default (not Turkish) mapping of İ
    };
    for (const auto& c : cases) EXPECT_EQ(snakeCased(c.input), c.expected) << c.input;
}

// Compares the function with the regular expression that defines it, on 500 short texts. The fixed
// seed makes a failing text come back on the next run.
TEST(StringHelpersTests, SnakeCasedMatchesTheRegularExpression) {
    const std::regex pattern("([a-z0-9])([A-Z])");
    // Mixes both letter cases, digits, an underscore and other separators, so that boundaries and
    // near misses are both frequent.
    const std::string alphabet = "aZ9_ Bz0.";
    SeededRandomNumberGenerator random(2024);
    for (int i = 0; i < 500; ++i) {
        std::string text;
        // The bound is exclusive: lengths run from 0 to 11, which includes the empty text.
        const auto length = random.next(12);
        for (std::uint64_t j = 0; j < length; ++j) text += alphabet[random.next(alphabet.size())];
        std::string expected = std::regex_replace(text, pattern, "$1_$2");
        // Lower-casing by adding 32 is enough here because the alphabet is pure ASCII; 'B' (66)
        // becomes 'b' (98).
        for (auto& c : expected) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        ASSERT_EQ(snakeCased(text), expected) << text;
    }
}

TEST(StringHelpersTests, CapitalizingFirstLetter) {
    // Only the first character changes, and the text may grow: ß becomes the two letters SS. With
    // a decomposed é the base letter is raised and the accent stays behind it.
    const TextCase cases[] = {
        {"hello world", "Hello world"},
        {"1st", "1st"},
        {"\u00E9lan", "\u00C9lan"},
        {kDecomposedE + "lan", "E\u0301lan"},
        {"\u00DFtrasse", "SStrasse"},
        {"", ""},
        {" x", " x"},
        {"\U0001F600 smile", "\U0001F600 smile"},
    };
    for (const auto& c : cases) EXPECT_EQ(capitalizingFirstLetter(c.input), c.expected) << c.input;
}

TEST(StringHelpersTests, HumanizedFileName) {
    // The last path component loses one extension, is split at hyphens and underscores, and is
    // joined again with spaces. "archive.tar.gz" therefore keeps ".tar", and the leading dot of
    // ".hidden" does not start an extension. Letters after the first of each piece keep their
    // case, as "IOS" shows.
    const TextCase cases[] = {
        {"/tmp/quarterly-report_final.pdf", "Quarterly Report Final"},
        {"iOS-notes.txt", "IOS Notes"},
        {"archive.tar.gz", "Archive.tar"},
        {"a--b", "A  B"},                   // empty pieces are kept
        {"/dir/", "Dir"},
        {".hidden", ".hidden"},
        {"\u00E9t\u00E9_plan.md", "\u00C9t\u00E9 Plan"},
        {"\u01C6emal.txt", "\u01C5emal"},   // dž takes its title-case form Dž
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(humanizedFileName(c.input), c.expected) << c.input;
}

TEST(StringHelpersTests, BlankTests) {
    for (const char* blank : {"", " ", "\t\n", "\r\n", "\u00A0\u3000", "\u2028"}) {
        EXPECT_TRUE(isBlank(blank)) << blank;
        EXPECT_EQ(nilIfBlank(blank), std::nullopt);
    }
    // U+200B, the zero width space, is not white space in Unicode, so a text made of it counts as
    // not blank.
    for (const char* text : {"a", " a ", "\u200B", "\u00A0x"}) EXPECT_FALSE(isBlank(text)) << text;
    // A text that passes comes back untrimmed, with its outer spaces.
    EXPECT_EQ(nilIfBlank(" a "), std::optional<std::string_view>(" a "));
}

TEST(StringHelpersTests, ValidatedTrimmed) {
    // A character set is a predicate over single scalars, so a plain lambda will do.
    const CharacterSet ab = [](char32_t c) { return c == U'a' || c == U'b'; };
    // The last argument decides what an empty result means: accepted as "" when true, rejected as
    // nullopt when false.
    EXPECT_EQ(validatedTrimmed("  ", ab, true), "");
    EXPECT_EQ(validatedTrimmed("  ", ab, false), std::nullopt);
    EXPECT_EQ(validatedTrimmed(" ab ", ab, false), "ab");
    // Trimming touches only the ends. The inner space remains, is not in the set, and makes the
    // whole text invalid.
    EXPECT_EQ(validatedTrimmed("a b", ab, true), std::nullopt);
    EXPECT_EQ(validatedTrimmed("\u00A0\nab\u2029", ab, false), "ab");
    EXPECT_EQ(validatedTrimmed("abc", ab, true), std::nullopt);
    // Membership is per scalar: a decomposed é needs both of its scalars.
    const CharacterSet eOnly = [](char32_t c) { return c == U'e'; };
    const CharacterSet eAndAccent = [](char32_t c) { return c == U'e' || c == U'\u0301'; };
    EXPECT_EQ(validatedTrimmed(kDecomposedE, eOnly, false), std::nullopt);
    EXPECT_EQ(validatedTrimmed(kDecomposedE, eAndAccent, false), kDecomposedE);
}

TEST(StringHelpersTests, RemovingPrefixComparesCharacters) {
    struct Case {
        std::string text, prefix, expected;
    };
    // A prefix matches only if it ends on a character boundary of the text, and canonically equal
    // spellings count as the same. The bytes removed are those of the text, which can differ in
    // number from the prefix: a two-byte é takes off a three-byte one.
    const Case cases[] = {
        {"ProtobufEvent", "Protobuf", "Event"},
        {"ab", "abc", "ab"},                                   // longer than the text
        {"abc", "", "abc"},
        {kPrecomposedE + "t\u00E9", kDecomposedE, "t\u00E9"},  // canonical equivalence
        {kDecomposedE + "x", kPrecomposedE, "x"},
        {kDecomposedE + "x", "e", kDecomposedE + "x"},         // e is not the character é
        {"\r\nx", "\r", "\r\nx"},                              // CR LF is one character
        {kFamily + "!", "\U0001F468", kFamily + "!"},          // part of a ZWJ sequence is not a character
        {kFamily + "!", kFamily, "!"},
        {kFlag + kFlag, kFlag, kFlag},
    };
    for (const auto& c : cases) EXPECT_EQ(removingPrefix(c.text, c.prefix), c.expected) << c.text << " - " << c.prefix;

    const std::string_view text = "prefix.rest";
    // The prefix "prefix." has seven bytes, so the result must start exactly there in the same
    // buffer. A copy would compare equal as text but fail this pointer check.
    EXPECT_EQ(removingPrefix(text, "prefix.").data(), text.data() + 7);  // a view into the receiver
    EXPECT_EQ(removingPrefix(std::string("xy"), "x"), std::string("y"));
}

TEST(StringHelpersTests, RemovingSuffixMirrorsPrefix) {
    struct Case {
        std::string text, suffix, expected;
    };
    // The same character rules apply from the end: a suffix that begins inside a character, such
    // as the line feed of CR LF, leaves the text unchanged.
    const Case cases[] = {
        {"report.pdf", ".pdf", "report"},
        {"pdf", "x.pdf", "pdf"},
        {"caf" + kDecomposedE, kPrecomposedE, "caf"},
        {"cafe\u0301", "e", "cafe\u0301"},   // the last character is é, not e
        {"x\r\n", "\n", "x\r\n"},
        {"!" + kFamily, "\U0001F467", "!" + kFamily},
        {"!" + kFamily, kFamily, "!"},
    };
    for (const auto& c : cases) EXPECT_EQ(removingSuffix(c.text, c.suffix), c.expected) << c.text << " - " << c.suffix;
}

TEST(StringHelpersTests, RemovingListsInOrder) {
    // The list is walked once, and each entry is removed at most once from what the earlier ones
    // left. Here "a" leaves "bab" and "b" leaves "ab"; the new leading "a" is not tried again.
    EXPECT_EQ(removingPrefixes("abab", {"a", "b"}), "ab");
    // "b" does not match at its turn and is not retried after "a" has exposed it.
    EXPECT_EQ(removingPrefixes("abab", {"b", "a"}), "bab");
    EXPECT_EQ(removingPrefixes("abab", {}), "abab");
    // From the end, "b" leaves "aba" and then "a" leaves "ab". In the opposite order, "a" fails
    // first and only "b" goes.
    EXPECT_EQ(removingSuffixes("abab", {"b", "a"}), "ab");
    EXPECT_EQ(removingSuffixes("abab", {"a", "b"}), "aba");
}

TEST(StringHelpersTests, PrefixIgnoringCase) {
    EXPECT_TRUE(hasPrefixIgnoringCase("Hello", "hE"));
    EXPECT_FALSE(hasPrefixIgnoringCase("Hello", "ello"));
    EXPECT_FALSE(hasPrefixIgnoringCase("He", "hello"));
    EXPECT_TRUE(hasPrefixIgnoringCase("Hello", ""));
    EXPECT_TRUE(hasPrefixIgnoringCase("\u00C9COLE", kDecomposedE + "c"));  // case and canonical equivalence
    EXPECT_TRUE(hasPrefixIgnoringCase("STRASSE", "stra\u00DF"));         // full folding: ß = ss
    // ß folds to "ss", so "s" would cover only half of it.
    EXPECT_FALSE(hasPrefixIgnoringCase("\u00DF", "s"));                  // no match inside a character
    EXPECT_FALSE(hasPrefixIgnoringCase("E\u0301t\u00E9", "e"));
    EXPECT_FALSE(hasPrefixIgnoringCase("Ab\u0301", "ab"));
    // Only the match ignores case; the remainder is returned as it was written.
    EXPECT_EQ(removingPrefixIgnoringCase("HTTPS://host", "https://"), "host");
    EXPECT_EQ(removingPrefixIgnoringCase("\u00C9t\u00E9", kPrecomposedE), "t\u00E9");
    EXPECT_EQ(removingPrefixIgnoringCase("data:x", "image:"), "data:x");
}

TEST(StringHelpersTests, Truncated) {
    struct Case {
        std::string text;
        std::ptrdiff_t max;
        std::string expected;
    };
    // The limit counts characters of the text and leaves out the ellipsis, so a cut result can be
    // one longer than the limit. White space before the cut is dropped: "ab cd" at 3 gives "ab ",
    // then "ab" and the ellipsis. A negative limit acts like zero, and an empty text fits a limit
    // of zero without an ellipsis.
    const Case cases[] = {
        {"abc", 3, "abc"},
        {"ab cd", 3, "ab\u2026"},
        {"abc", 0, "\u2026"},
        {"", 0, ""},
        {"abc", -1, "\u2026"},
        {"a\n\nbc", 3, "a\u2026"},
        {kFamily + kFamily + kFamily, 2, kFamily + kFamily + "\u2026"},      // emoji sequences count as one
        {kDecomposedE + kDecomposedE, 2, kDecomposedE + kDecomposedE},      // combining marks do not count
        {kFlag + kFlag, 1, kFlag + "\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(truncated(c.text, c.max), c.expected) << c.text << " to " << c.max;
}

TEST(StringHelpersTests, Excerpt) {
    struct Case {
        std::string text, term;
        std::ptrdiff_t context, max;
        std::string expected;
    };
    // The excerpt starts the given number of characters before the first match, or at the start of
    // the text if there are fewer, and runs for at most max characters. In the first row, four
    // characters before "needle" begin at the "h" of "with", and twelve from there give "h a
    // needle i". If the term is not found or is empty, the excerpt is taken from the start.
    const Case cases[] = {
        {"a haystack with a needle inside", "needle", 4, 12, "h a needle i"},
        {"a haystack with a needle inside", "NEEDLE", 4, 12, "h a needle i"},
        {"a haystack with a needle inside", "pin", 4, 12, "a haystack w"},
        {"needle first", "needle", 4, 6, "needle"},
        {"one  needle", "needle", 1, 7, "needle"},                        // leading space trimmed
        {"x\nneedle", "needle", 1, 7, "\nneedle"},                        // line breaks are kept
        {"short", "short", 3, 100, "short"},
        {"caf\u00E9 au lait", "CAFE\u0301", 2, 4, "caf\u00E9"},         // canonical + case
        {kFamily + " needle", "needle", 2, 4, kFamily + " ne"},           // characters, not bytes
        {"stra\u00DFe", "ss", 1, 3, "a\u00DFe"},                         // full folding: ß matches ss
        {"ma\u00DFe", "s", 1, 3, "ma\u00DF"},                            // but s alone is not inside ß
        {"abc", "", 1, 2, "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(excerpt(c.text, c.term, c.context, c.max), c.expected) << c.text << " / " << c.term;
    }
}

TEST(StringHelpersTests, StringBuilderConcatenates) {
    // An absent part adds nothing, not even a placeholder.
    const std::optional<std::string> absent;
    EXPECT_EQ(StringBuilder::build("a", absent, "b"), "ab");
    EXPECT_EQ(StringBuilder::build(std::string("x"), std::optional<std::string_view>("y"), std::nullopt), "xy");
    EXPECT_EQ(StringBuilder::buildBlock(StringBuilder::buildExpression("a"), StringBuilder::buildOptional(absent),
                                        StringBuilder::buildArray({"b", "c"}), StringBuilder::buildEither("d")),
              "abcd");
    // Compared as the two UTF-8 bytes of U+00A0, since the character looks like an ordinary space
    // in source text.
    EXPECT_EQ(nonBreakingSpace, "\xC2\xA0");
}

}  // namespace
}  // namespace nvk
