#include "nvk/BuildInfo.h"

#include "nvk/Bundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

using namespace nvk::BuildInfo;

// One test per binary run: the values are computed once per process, from
// the main bundle in force at the first read.
TEST(BuildInfoProcessTests, ValuesComeFromTheMainBundleOnce) {
    nvk::Bundle::setMain(nvk::Bundle::at(std::filesystem::path(NVK_TEST_DATA_DIR) / "Kavel.app"));

    std::vector<std::thread> readers;
    std::vector<const Process*> seen(4);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        readers.emplace_back([&seen, i] { seen[i] = &process(); });
    }
    for (auto& reader : readers) reader.join();
    for (const auto* p : seen) EXPECT_EQ(p, seen.front());

    EXPECT_EQ(process(), Process::mainApp(Application::kavel));
    EXPECT_EQ(application(), Application::kavel);
    EXPECT_TRUE(isMainApp());
    EXPECT_EQ(appGroupIdentifier(), "7QH195KXZ8.group.com.norvik.kavel");
    EXPECT_EQ(appVersion(), "1.2");
    EXPECT_EQ(displayVersion(), "1.2b");
    EXPECT_EQ(buildNumber(), "345");
    EXPECT_EQ(commitHash(), "0123abcd");
    EXPECT_EQ(appName(), "QuorREL Kavel");
    EXPECT_EQ(versionDescription(), "1.2 (1.2b 345)");
    EXPECT_EQ(buildDate(), Date(std::chrono::seconds(1700000000)));
    EXPECT_EQ(osBuild(), std::nullopt);
    EXPECT_FALSE(isOSBuild24E5206s());
    EXPECT_TRUE(deviceModel().has_value());
    EXPECT_EQ(std::count(osVersion().begin(), osVersion().end(), '.'), 2);

    // Later changes of the main bundle are not seen.
    nvk::Bundle::setMain(nullptr);
    EXPECT_EQ(appVersion(), "1.2");
    EXPECT_EQ(application(), Application::kavel);
}
