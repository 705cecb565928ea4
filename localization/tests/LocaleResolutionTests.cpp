/*
 * Checks the steps that lead from a user's language settings to a strings file. Preferred
 * languages are read from POSIX variables, matched against what a bundle ships, widened into a
 * chain of locales, and mapped to file names through a fixed table. The tests call each step
 * directly with literal input, so a failure points at one step. The bundle test builds a temporary
 * folder for its input.
 */
#include "nvk/BundleLocalizations.h"
#include "nvk/LocaleFileNames.h"
#include "nvk/PlatformPreferredLanguages.h"
#include "nvk/SmallStrings.h"

#include "TableFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace nvk {
namespace locale_resolution_tests {

std::vector<Locale> locales(std::initializer_list<const char*> identifiers) {
    std::vector<Locale> result;
    for (const char* id : identifiers) result.emplace_back(id);
    return result;
}

TEST(LocaleResolutionTests, FileNameTableHasItsFixedShape) {
    const auto rows = localeFileNames();
    ASSERT_EQ(rows.size(), 151u);
    std::set<std::string_view> identifiers;
    std::map<std::string_view, int> perFile;
    // Each row falls into exactly one class: the file has the identifier's own name, the name of
    // its bare language, or some other name, as when pt-AO uses pt-PT. The three counts add up to
    // the 151 rows: 59 + 51 + 41.
    int same = 0, toLanguage = 0, others = 0;
    for (const auto& row : rows) {
        // A repeated identifier would make the lookup ambiguous, so each may appear once.
        EXPECT_TRUE(identifiers.insert(row.identifier).second) << row.identifier;
        ++perFile[row.fileName];
        if (row.identifier == row.fileName) {
            ++same;
        } else if (row.identifier.substr(0, row.identifier.find('-')) == row.fileName) {
            ++toLanguage;
        } else {
            ++others;
        }
    }
    // The size is checked before the lookups below, because operator[] adds an entry for a name
    // that is not there.
    EXPECT_EQ(perFile.size(), 64u);
    EXPECT_EQ(same, 59);
    EXPECT_EQ(toLanguage, 51);
    EXPECT_EQ(others, 41);
    EXPECT_EQ(perFile["es-419"], 24);  // its own row and 23 regions
    EXPECT_EQ(perFile["pt-PT"], 12);
    EXPECT_EQ(perFile["zh-Hant"], 3);
    EXPECT_EQ(perFile["zh-HK"], 2);
    EXPECT_EQ(perFile["fr-CA"], 1);
}

TEST(LocaleResolutionTests, FileNameResolvesExactThenPrefixesThenCanonical) {
    struct Case {
        const char* identifier;
        std::string fileName;
    };
    // Subtags are dropped from the end until a row matches: zh-Hant-TW finds zh-Hant, while zh-MO,
    // which names no script, ends at zh. Letter case and underscores do not matter, as ZH-HANT and
    // en_US show. With no match at all, the canonical identifier is the file name.
    const Case cases[] = {
        {"pt-BR", "pt"},         {"pt-AO", "pt-PT"},     {"zh-Hant-TW", "zh-Hant"}, {"zh-Hans-CN", "zh"},
        {"zh_CN", "zh"},         {"zh-Hant-MO", "zh-Hant"}, {"zh-MO", "zh"},        {"es-MX", "es-419"},
        {"es-GQ", "es"},         {"sr-Latn", "sr"},      {"sr-Latn-RS", "sr"},      {"en-GB", "en"},
        {"en_US", "en"},         {"fr-CH", "fr"},        {"fr-CA", "fr-CA"},        {"ZH-HANT", "zh-Hant"},
        {"lv-LV", "lv"},         {"es-419", "es-419"},   {"zh--tw", "zh"},          {"pt", "pt"},
        {"lv", Locale::canonicalLanguageIdentifier("lv")},
        {"xx_YY", Locale::canonicalLanguageIdentifier("xx_YY")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SmallStrings::fileName(Locale(c.identifier)), c.fileName) << c.identifier;
    }
    // The table above compares with this function's own result, so the actual value is fixed here.
    EXPECT_EQ(Locale::canonicalLanguageIdentifier("xx_YY"), "xx-YY");
}

TEST(LocaleResolutionTests, LocaleChainAddsBareLanguagesAndDropsRepeats) {
    EXPECT_EQ(SmallStrings::localeChain(locales({"pt-BR", "en"})), locales({"pt-BR", "pt", "en"}));
    // Only the bare language is added: zh-Hant-TW is followed by zh, with no zh-Hant in between.
    // Each added language comes right after its locale, ahead of the user's next choice.
    EXPECT_EQ(SmallStrings::localeChain(locales({"zh-Hant-TW", "en"})), locales({"zh-Hant-TW", "zh", "en"}));
    // Repeats go by locale value, not by file name: pt-BR and pt both stay.
    EXPECT_EQ(SmallStrings::localeChain(locales({"pt-BR", "pt", "pt-BR", "en", "en"})), locales({"pt-BR", "pt", "en"}));
    EXPECT_EQ(SmallStrings::localeChain(locales({""})), locales({""}));
    EXPECT_TRUE(SmallStrings::localeChain({}).empty());
}

TEST(LocaleResolutionTests, POSIXEnvironmentGivesPreferredLanguages) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::vector<std::string> languages;
    };
    // LC_ALL and LC_MESSAGES win over LANG. The encoding is cut off, and the @latin modifier
    // becomes a script between language and region: sr_RS@latin gives sr-Latn-RS. LANGUAGE is a
    // list separated by colons whose empty items are skipped.
    const Case cases[] = {
        {{{"LANG", "pt_BR.UTF-8"}}, {"pt-BR"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_CA.UTF-8"}}, {"fr-CA"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "sr_RS@latin"}}, {"sr-Latn-RS"}},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_TW:ja::en_US"}}, {"zh-TW", "ja", "en-US"}},
        // LANGUAGE is ignored when the message locale is C.
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // The lookup returns null for an unset name, as getenv does, so the test never depends on
        // the real environment.
        const auto languages = preferredLanguagesFromPOSIXEnvironment([&](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(languages, c.languages);
    }
}

TEST(LocaleResolutionTests, PreferredLocalizationsFollowTheUserWithinWhatTheBundleShips) {
    const std::vector<std::string> shipped{"en", "pt", "zh-Hant", "zh-Hans", "es-419", "es"};
    using List = std::vector<std::string>;
    // The result follows the user's order and uses the bundle's spelling. For Chinese the region
    // decides the script, so zh-TW gives zh-Hant. es-MX gives es here, unlike the file name table,
    // which sends it to es-419.
    EXPECT_EQ(preferredLocalizations(shipped, {"pt-BR", "en-US"}), (List{"pt", "en"}));
    EXPECT_EQ(preferredLocalizations(shipped, {"zh-TW"}), (List{"zh-Hant"}));
    EXPECT_EQ(preferredLocalizations(shipped, {"zh-CN", "zh-Hant"}), (List{"zh-Hans", "zh-Hant"}));
    EXPECT_EQ(preferredLocalizations(shipped, {"ES_419", "de"}), (List{"es-419"}));
    EXPECT_EQ(preferredLocalizations(shipped, {"es-MX"}), (List{"es"}));
    // Nothing the bundle does not ship, also when it ships nothing.
    EXPECT_EQ(preferredLocalizations(shipped, {"ko", "tr"}), List{});
    EXPECT_EQ(preferredLocalizations({}, {"de-AT", "en"}), List{});
}

TEST(LocaleResolutionTests, BundleLocalizationsComeFromInfoFoldersAndDevelopmentRegion) {
    test_support::TemporaryBundle folder;
    folder.writeInfo({{"CFBundleDevelopmentRegion", "en"},
                      {"CFBundleLocalizations", PropertyList::Array{"fr", "de"}}});
    std::filesystem::create_directories(folder.path() / "pt-BR.lproj");
    std::filesystem::create_directories(folder.path() / "Base.lproj");
    const auto bundle = folder.bundle();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundleDevelopmentLocalization(*bundle), "en");
    // The Info list comes first, then the .lproj folders, then the development region if it is not
    // yet listed. Base.lproj is not a language and is left out.
    EXPECT_EQ(bundleLocalizations(*bundle), (std::vector<std::string>{"fr", "de", "pt-BR", "en"}));
}

}  // namespace
}  // namespace nvk
