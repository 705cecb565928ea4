/*
 * Checks where statsigDeviceMetadata gets its fields: locale and language from environment
 * variables, the app fields from the main bundle, the device fields from uname. The first test
 * hands it a map in place of the process environment, so the results don't depend on the machine's
 * own settings. The second builds a bundle on disk, makes it the main one just long enough to take
 * the metadata, and compares afterwards.
 */
#include "nvk/Bundle.h"
#include "nvk/PropertyList.h"
#include "nvk/StatsigClient.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace statsig_device_metadata_tests {

using namespace nvk;

struct Environment {
    std::map<std::string, std::string> values;
    // Like getenv, gives null for a name that is not set but a pointer to an empty string for one
    // set to nothing, so the empty LC_ALL case differs from an absent one. The pointer belongs to
    // the map and lasts no longer than it.
    const char* operator()(const char* name) const {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    }
};

TEST(StatsigDeviceMetadataTests, LocaleAndLanguageComeFromTheMessageLocale) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<std::string> locale;
        std::optional<std::string> language;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and what follows "." or "@" is cut off.
    // LANGUAGE changes the language only: "cy_GB:en" gives cy-GB from its first entry while the
    // locale stays en_GB. An empty or malformed first entry falls back to the locale's language.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{{"LANG", "pt_BR.UTF-8"}}, "pt_BR", "pt-BR"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, "fr_FR", "fr-FR"},
        {{{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "sr_RS@latin"}}, "sr_RS", "sr-RS"},
        {{{"LC_ALL", ""}, {"LANG", "it_IT"}}, "it_IT", "it-IT"},
        {{{"LANG", "en_GB.UTF-8"}, {"LANGUAGE", "cy_GB:en"}}, "en_GB", "cy-GB"},
        {{{"LANG", "en_GB"}, {"LANGUAGE", ":en"}}, "en_GB", "en-GB"},
        // No locale: LANGUAGE is not read.
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, std::nullopt, std::nullopt},
        {{{"LANG", "POSIX"}}, std::nullopt, std::nullopt},
        // What is no plain name is left out.
        {{{"LANG", "en_US\xff"}}, std::nullopt, std::nullopt},
        {{{"LANG", std::string(65, 'a')}}, std::nullopt, std::nullopt},
        {{{"LANG", "en_US"}, {"LANGUAGE", "d\"e"}}, "en_US", "en-US"},
    };
    for (const auto& c : cases) {
        const auto metadata = statsigDeviceMetadata(Environment{c.environment});
        EXPECT_EQ(metadata.locale, c.locale) << testing::PrintToString(c.environment);
        EXPECT_EQ(metadata.language, c.language) << testing::PrintToString(c.environment);
    }
}

TEST(StatsigDeviceMetadataTests, TheAppAndTheDeviceComeFromTheBundleAndTheHost) {
    const auto directory = std::filesystem::temp_directory_path() / ("statsig-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    PropertyList::Dictionary info;
    info.set("CFBundleIdentifier", PropertyList("com.norvik.statsig-tests"));
    info.set("CFBundleShortVersionString", PropertyList("4.5"));
    // The temporary stream closes at the end of this statement, so the property list is complete
    // on disk before the bundle is opened.
    std::ofstream(directory / "Info.plist") << PropertyList(info).xmlData();
    Bundle::setMain(Bundle::at(directory));
    const auto metadata = statsigDeviceMetadata(Environment{});
    // The main bundle is shared by the whole process, so it is reset before the folder goes and
    // before an ASSERT can leave the test early.
    Bundle::setMain(nullptr);
    std::filesystem::remove_all(directory);

    struct utsname host {};
    ASSERT_EQ(::uname(&host), 0);
    EXPECT_EQ(metadata.appIdentifier, "com.norvik.statsig-tests");
    EXPECT_EQ(metadata.appVersion, "4.5");
    EXPECT_EQ(metadata.deviceModel, std::string(host.machine));
    EXPECT_EQ(metadata.deviceOS, std::string(host.sysname));
    EXPECT_EQ(metadata.systemName, std::string(host.sysname));
    ASSERT_TRUE(metadata.systemVersion);
    // Two dots mean three components: 6.8.0 passes, 6.8 does not.
    EXPECT_EQ(std::count(metadata.systemVersion->begin(), metadata.systemVersion->end(), '.'), 2);
    // The identity fields are the client's own.
    EXPECT_FALSE(metadata.stableID || metadata.sessionID || metadata.sdkType || metadata.sdkVersion);
}

}  // namespace statsig_device_metadata_tests
