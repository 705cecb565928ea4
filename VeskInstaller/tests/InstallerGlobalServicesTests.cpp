/*
 * Runs the localization cache set-up against a bundle folder with nothing in it and against the
 * built strings bundle, then reads the journal to see what was reported. Each test takes the
 * journal before configuring the cache and inspects its entries afterwards.
 */
#include "InstallerTestSupport.h"

#include "nvk/Bundle.h"
#include "nvk/CompressedStringsBundle.h"
#include "nvk/InstallerGlobalServices.h"
#include "nvk/SmallStrings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace nvk::test {
namespace installer_global_services_tests {

TEST(InstallerStartUp, FailedLocalizationCacheIsOneAssertionFailureAndStartUpGoesOn) {
    auto& journal = Journal::installed();
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto empty = std::filesystem::temp_directory_path() / ("nvk-empty-strings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    SmallStrings cache(Bundle::at(empty));
    InstallerGlobalServices::configureLocalizationCache(cache, Bundle::at(empty));
    std::filesystem::remove_all(empty);

    const auto entries = journal.entries();
    // Fatal on a mismatch, because the checks below index the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, "assertion");
    EXPECT_EQ(entries[0].text, "Error loading SmallStrings cache");
    EXPECT_EQ(entries[0].function, "init()");
    EXPECT_TRUE(entries[0].error);
    EXPECT_EQ(entries[0].category, "installer");
}

TEST(InstallerStartUp, TheBuiltStringsBundleLoadsWithoutReport) {
    auto& journal = Journal::installed();
    auto bundle = compressedStringsBundle();
    ASSERT_TRUE(bundle);
    // Fixes the language list to English, whatever the machine's own settings are.
    SmallStrings cache(bundle, [] { return std::vector<Locale>{Locale("en")}; });
    InstallerGlobalServices::configureLocalizationCache(cache, bundle);
    EXPECT_TRUE(journal.entries().empty());
}

}  // namespace
}  // namespace nvk::test
