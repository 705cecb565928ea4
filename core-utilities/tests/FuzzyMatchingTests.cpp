/*
 * Checks a text search that ignores case and accents. The query is split into words at white
 * space, and each word must occur in the text, either anywhere or at the start of a word,
 * depending on the mode. The tests cover folding alone, one text, a collection searched as a
 * whole, and forms prepared ahead of time.
 */
#include "nvk/FuzzyMatching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nvk {
namespace fuzzy_matching_tests {

using Mode = FuzzyMatchMode;

TEST(FuzzyMatching, FoldsCaseAndDiacritics) {
    EXPECT_EQ(foldForSearch("Café Crème"), "cafe creme");
    EXPECT_EQ(foldForSearch("ÉCOLE"), "ecole");
    // Folding can change the number of letters, here from six to seven, so positions in folded
    // text do not map straight back to the original.
    EXPECT_EQ(foldForSearch("Straße"), "strasse");
    EXPECT_EQ(foldForSearch("e\xCC\x81"), "e");  // e + combining acute
    EXPECT_EQ(foldForSearch("İstanbul"), "istanbul");
    EXPECT_EQ(foldForSearch("ÅNGSTRÖM Ñandú"), "angstrom nandu");
}

TEST(FuzzyMatching, CasesOnASingleText) {
    struct Case {
        const char* query;
        bool anywhere;
        bool wordPrefix;
    };
    // "afe" lies inside "cafe" but starts no word, so only the first mode finds it. "cafécrème"
    // fails in both modes because the text has a space there. Blank queries hold no words and so
    // match.
    const std::vector<Case> cases{
        {"caf", true, true},
        {"creme", true, true},
        {"CRÈME", true, true},
        {"afe", true, false},
        {"crème café", true, true},  // order does not matter
        {"café tea", false, false},
        {"cafe cafe", true, true},   // one text word may serve two query words
        {"   ", true, true},
        {"", true, true},
        {"\n\t caf \u2028", true, true},
        {"rem", true, false},
        {"cafécrème", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fuzzyMatches("Café Crème", c.query, Mode::anywhere), c.anywhere) << c.query;
        EXPECT_EQ(fuzzyMatches("Café Crème", c.query, Mode::wordPrefix), c.wordPrefix) << c.query;
    }
}

TEST(FuzzyMatching, ACollectionMatchesAsAWhole) {
    const std::vector<std::string> texts{"Alpha", "Beta"};
    // "alp" comes from the first text and "bet" from the second, so no single text has to hold all
    // the words.
    EXPECT_TRUE(fuzzyMatches(texts, "alp bet", Mode::anywhere));
    EXPECT_TRUE(fuzzyMatches(texts, "alp bet", Mode::wordPrefix));
    EXPECT_FALSE(fuzzyMatches(texts, "alp gam", Mode::anywhere));
    EXPECT_FALSE(fuzzyMatches(texts, "lph", Mode::wordPrefix));

    const std::vector<std::string> empty;
    EXPECT_TRUE(fuzzyMatches(empty, "  ", Mode::anywhere));
    EXPECT_FALSE(fuzzyMatches(empty, "a", Mode::anywhere));
    EXPECT_TRUE(fuzzyMatches("", " ", Mode::wordPrefix));
}

TEST(FuzzyMatching, PrecomputedFormsAgreeWithTheDirectCall) {
    const std::vector<std::string> titles{"Über Café", "naïve plan", "Weekly ROUND-up", "Ærø trip"};
    const std::vector<std::string> queries{"uber", "cafe ub", "NAIVE", "round", "up", "aero", "ærø", "trip x"};
    std::vector<FoldedSearchText> folded;
    for (const auto& title : titles) folded.emplace_back(title);
    for (const auto& query : queries) {
        // The query is prepared once and used for all titles and both modes. This compares two
        // routes with each other, while the fixed answers are in the tests above.
        const FuzzyMatchQuery prepared(query);
        for (std::size_t i = 0; i < titles.size(); ++i) {
            for (const auto mode : {Mode::anywhere, Mode::wordPrefix}) {
                EXPECT_EQ(prepared.matches(folded[i], mode), fuzzyMatches(titles[i], query, mode))
                    << query << " / " << titles[i];
            }
        }
    }
}

}  // namespace
}  // namespace nvk
