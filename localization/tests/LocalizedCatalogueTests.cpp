// The generated catalogue, resolved against the generated English strings
// bundle (configured once for this binary).

#include "nvk/CompressedStringsBundle.h"
#include "nvk/Localized.h"
#include "nvk/SmallStrings.h"

#include "TableFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace nvk {
namespace localized_catalogue_tests {

using Localized::LocaleMode;

// Runs the setup once for the binary and keeps the main bundle alive in a static. LANG is C, which
// names no language, so the expected result is en, the development region of the main bundle.
void configureSharedStringsOnce() {
    static const bool configured = [] {
        static test_support::TemporaryBundle main;
        main.writeInfo({{"CFBundleDevelopmentRegion", "en"}});
        ::unsetenv("LANGUAGE");
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "C", 1);
        Bundle::setMain(main.bundle());
        const auto bundle = compressedStringsBundle();
        // The lambda returns a value, so it can only use EXPECT; the ASSERT forms need a function
        // returning void.
        EXPECT_TRUE(bundle);
        const auto configuration = SmallStrings::shared().configure(bundle);
        EXPECT_EQ(configuration.localeIdentifier, "en");
        return true;
    }();
    ASSERT_TRUE(configured);
}

// Every test in the suite reads the shared strings, so each one first makes sure they are
// configured. Only the first call does the work.
class LocalizedCatalogueTests : public ::testing::Test {
protected:
    void SetUp() override { configureSharedStringsOnce(); }
};

TEST_F(LocalizedCatalogueTests, RowCountsPerGroupAndLocaleMode) {
    const auto rows = Localized::catalogueRows();
    EXPECT_EQ(rows.size(), 471u);

    std::vector<std::pair<std::string_view, int>> groups;
    std::map<LocaleMode, int> modes;
    for (const auto& row : rows) {
        // A new group starts whenever the name changes, so this counts runs of neighbouring rows.
        // A group split over two places would appear twice and fail the comparison, which also
        // fixes the order of the groups.
        if (groups.empty() || groups.back().first != row.group) groups.emplace_back(row.group, 0);
        ++groups.back().second;
        ++modes[row.localeMode];
    }
    // Adding or removing an accessor changes its group's count here as well as the total, the sums
    // over the first twelve groups and the rest, and one of the locale modes.
    const std::vector<std::pair<std::string_view, int>> expected{
        {"Alert", 10},     {"Badge", 2},         {"Button", 144},     {"Camera", 8},
        {"QuorREL", 47},   {"ColorScheme", 1},   {"Colors", 1},       {"Connectors", 4},
        {"CustomInstructions", 4}, {"DateTimes", 5}, {"EmailVerification", 9}, {"Error", 16},
        {"Bexil", 7},      {"Health", 3},        {"Jobs", 3},         {"Label", 38},
        {"Link", 2},       {"Memory", 6},        {"Navigation", 28},  {"Notifications", 2},
        {"Onboarding", 6}, {"Other", 75},        {"Lembrix", 3},      {"Projects", 1},
        {"Reasoning", 6},  {"Sharing", 4},       {"User", 25},        {"Voice", 10},
        {"", 1},
    };
    EXPECT_EQ(groups, expected);
    int firstTwelve = 0;
    for (std::size_t i = 0; i < 12; ++i) firstTwelve += groups[i].second;
    // The groups from Alert to Error hold 251 rows and the rest 220, which together make the 471
    // checked above.
    EXPECT_EQ(firstTwelve, 251);
    EXPECT_EQ(static_cast<int>(rows.size()) - firstTwelve, 220);

    // The four modes add up to all rows: 444 + 9 + 16 + 2 = 471, so no row has a further mode.
    EXPECT_EQ(modes[LocaleMode::deviceLanguage], 444);
    EXPECT_EQ(modes[LocaleMode::currentLocale], 9);
    EXPECT_EQ(modes[LocaleMode::givenLocale], 16);
    EXPECT_EQ(modes[LocaleMode::none], 2);

    int identifierKeys = 0;
    // A row whose key equals its default uses the English text as its key. The others look up an
    // identifier and keep the text separately.
    for (const auto& row : rows) identifierKeys += row.key != row.defaultValue ? 1 : 0;
    EXPECT_EQ(identifierKeys, 29);  // keys that are identifiers with a separate English default
}

TEST_F(LocalizedCatalogueTests, TheEnglishTableHoldsEveryDefault) {
    for (const auto& row : Localized::catalogueRows()) {
        // A row without a key has nothing to look up in the table.
        if (row.key.empty()) continue;
        // The stored text is compared before any formatting, so conversions such as %@ must match
        // the default exactly. A default changed in the catalogue but not in the strings bundle
        // fails here.
        EXPECT_EQ(SmallStrings::shared().string(row.key).value, row.defaultValue) << row.member;
    }
}

TEST_F(LocalizedCatalogueTests, PlainAccessorsReturnTheirDefaults) {
    // The texts are compared character by character, including the line break, the curly
    // apostrophe and the single ellipsis character.
    EXPECT_EQ(Localized::Alert::discardChangesMessage(),
              "Are you sure you want to discard your changes?\nAny changes you made will be lost.");
    EXPECT_EQ(Localized::Button::dontAllow(), "Don’t allow");
    // These two differ only in capitals and must stay separate entries.
    EXPECT_EQ(Localized::Button::sendEmail(), "Send email");
    EXPECT_EQ(Localized::Button::sendEmailCapitalized(), "Send Email");
    EXPECT_EQ(Localized::Button::saveImageAsCapitalized(), "Save Image As…");
    // The trailing underscore in these names is needed because new, continue and delete are C++
    // keywords.
    EXPECT_EQ(Localized::Badge::new_(), "New");
    EXPECT_EQ(Localized::Button::continue_(), "Continue");
    EXPECT_EQ(Localized::Button::delete_(), "Delete");
    EXPECT_EQ(Localized::User::getStandardPlan(), "Get Plus");
    EXPECT_EQ(Localized::Other::openAdjective(), "Open");
    // Asking for French still gives the English text.
    EXPECT_EQ(Localized::Other::openAction(Locale("fr")), "Open");
    EXPECT_EQ(Localized::Navigation::settingsEllipsis(), "Settings…");
    EXPECT_EQ(Localized::Button::cancel(), "Cancel");
    // Passing the current locale explicitly must give the same text as leaving it out.
    EXPECT_EQ(Localized::Button::cancel(Locale::current()), Localized::Button::cancel());
    EXPECT_EQ(Localized::Button::retry(), "Retry");
}

TEST_F(LocalizedCatalogueTests, CountBranches) {
    struct Case {
        // Only accessors that take just a count fit this pointer type; reviews also takes a locale
        // and is checked separately below.
        std::string (*accessor)(std::int64_t);
        std::int64_t count;
        const char* expected;
    };
    // Only exactly 1 takes the singular: 0 and -1 both use the plural. Counts are printed without
    // digit grouping, so 1234 stays 1234.
    const Case cases[] = {
        {&Localized::Navigation::tabs, 1, "1 tab"},      {&Localized::Navigation::tabs, 0, "0 tabs"},
        {&Localized::Navigation::tabs, 2, "2 tabs"},     {&Localized::Navigation::tabs, -1, "-1 tabs"},
        {&Localized::Navigation::tabs, 1234, "1234 tabs"},
        {&Localized::Other::sources, 1, "1 source"},     {&Localized::Other::files, 0, "0 files"},
        {&Localized::Other::photos, 3, "3 photos"},      {&Localized::Other::videos, 1, "1 video"},
        {&Localized::Other::searches, 0, "0 searches"},  {&Localized::Other::items, 1, "1 item"},
        {&Localized::Other::items, 0, "0 items"},        {&Localized::Other::more, 1, "1 more"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.accessor(c.count), c.expected) << c.count;
    // This accessor has no singular form, so a count of 1 still reads "1 reviews".
    EXPECT_EQ(Localized::Other::reviews(1, Locale("en")), "1 reviews");
}

TEST_F(LocalizedCatalogueTests, AccessorsWithArgumentsAndSeveralLookups) {
    EXPECT_EQ(Localized::Button::connect("Drive"), "Connect Drive");
    EXPECT_EQ(Localized::Other::pair("a", "b", Locale("en")), "a - b");
    // The rating arrives as text, so the German locale does not turn its point into a comma.
    EXPECT_EQ(Localized::Other::rating("4.5", Locale("de")), "4.5 rating");
    // A name wins over both flags, so "Ana" gives "Message Ana" even with both set. An empty name
    // counts as no name, and then the last flag selects the temporary chat text. With that flag
    // off, the first one chooses between the two "Ask" prompts.
    EXPECT_EQ(Localized::QuorREL::messagePrompt("", true, true), "Temporary chat");
    EXPECT_EQ(Localized::QuorREL::messagePrompt(std::nullopt, true, false), "Ask anything");
    EXPECT_EQ(Localized::QuorREL::messagePrompt(std::nullopt, false, false), "Ask QuorREL");
    EXPECT_EQ(Localized::QuorREL::messagePrompt("Ana", true, true), "Message Ana");
    EXPECT_EQ(Localized::QuorREL::trialOfferTitle("Plus"), "Try Plus for free");
    // An empty string still counts as a value here and is inserted as it is, leaving nothing
    // before the full stop. Only nullopt selects the "limited time" wording.
    EXPECT_EQ(Localized::QuorREL::trialOfferDescription(""),
              "Enjoy faster responses, more advanced reasoning, higher file upload limits, and expanded image "
              "creation — all free for the next .");
    EXPECT_EQ(Localized::QuorREL::trialOfferDescription(std::nullopt),
              "Enjoy faster responses, more advanced reasoning, higher file upload limits, and expanded image "
              "creation — all free for a limited time.");
    EXPECT_EQ(Localized::Error::tryAgainLater(), "Please try again later.");
    // The error's message is added in parentheses after a blank line; without an error the
    // sentence stands alone.
    EXPECT_EQ(Localized::Error::tryAgainLater(std::make_shared<const nvk::Error>("D", 1, "It broke")),
              "Please try again later.\n\n(It broke)");
    // The search term is already part of the key and there are no arguments, so the text is not
    // run through formatting. The asterisks are still markdown at this point.
    const auto noResults = Localized::Error::noResultsFor("cats");
    EXPECT_EQ(noResults.key(), "No results for **cats**");
    EXPECT_TRUE(noResults.arguments().empty());
    const auto explanation = Localized::QuorREL::improveModelExplanation();
    EXPECT_EQ(explanation.arguments().size(), 1u);
    // Only the end of the link is checked, together with its closing parenthesis, so the wording
    // around it can change without breaking the test.
    EXPECT_NE(explanation.localizedString().find("/articles/7730893-data-controls-faq)"), std::string::npos);
    // With position 0, rfind can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(Localized::Connectors::learnMoreLink().rfind("[Learn more](", 0), 0u);
    EXPECT_EQ(Localized::User::signUp(true), "Sign up for free");
    EXPECT_EQ(Localized::User::signUp(false), "Sign up");
    EXPECT_EQ(Localized::Other::whatsApp(), "WhatsApp");
    // The accessor outside the groups and the one in the Voice group must give the same text.
    EXPECT_EQ(Localized::voice(), Localized::Voice::voice());
}

}  // namespace
}  // namespace nvk
