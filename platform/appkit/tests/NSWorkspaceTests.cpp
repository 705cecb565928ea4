#include "nvk/NSWorkspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;
using nvk::NSWorkspace;
using nvk::URL;

namespace ns_workspace_tests {

struct TempDir {
    fs::path path;
    TempDir() {
        char pattern[] = "/tmp/nvk-workspace-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
};

// A bundle whose executable is the argv recorder.
fs::path makeRecorderBundle(const fs::path& dir, const std::string& name) {
    fs::path bundle = dir / name;
    fs::create_directories(bundle / "Contents/MacOS");
    fs::copy_file(NVK_ARGV_RECORDER, bundle / "Contents/MacOS/recorder");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<plist><dict><key>CFBundleExecutable</key><string>recorder</string>"
           "<key>CFBundleIdentifier</key><string>com.norvik.recorder</string></dict></plist>";
    return bundle;
}

// Polls for a file another process writes; the deadline only guards against a hang.
std::optional<std::string> waitForFile(const fs::path& file) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(file)) {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

bool waitUntilReaped(int pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!fs::exists("/proc/" + std::to_string(pid))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> split(const std::string& recorded) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < recorded.size()) {
        auto end = recorded.find('\0', start);
        parts.push_back(recorded.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}


TEST(NSWorkspaceTests, OpensApplicationBundleDetachedWithExactArguments) {
    TempDir dir;
    fs::path bundle = makeRecorderBundle(dir.path, "Recorder Test.app");
    NSWorkspace::OpenConfiguration configuration;
    configuration.arguments = {"installer", "two words; rm -rf /tmp/x", "$HOME", "*", ""};

    std::shared_ptr<const nvk::NSRunningApplication> launched;
    nvk::ErrorPtr failure;
    int calls = 0;
    NSWorkspace::shared().open(URL::fileURL(bundle.string(), true), configuration,
                               [&](std::shared_ptr<const nvk::NSRunningApplication> app, nvk::ErrorPtr error) {
                                   ++calls;
                                   launched = std::move(app);
                                   failure = std::move(error);
                               });
    ASSERT_EQ(calls, 1);
    ASSERT_FALSE(failure) << failure->description();
    ASSERT_TRUE(launched);
    EXPECT_EQ(launched->bundleIdentifier(), "com.norvik.recorder");
    EXPECT_GT(launched->processIdentifier(), 0);

    auto recorded = waitForFile(bundle / "argv.out");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(split(*recorded), (std::vector<std::string>{"session-leader", "installer", "two words; rm -rf /tmp/x",
                                                          "$HOME", "*", ""}));
    EXPECT_TRUE(waitUntilReaped(launched->processIdentifier()));
}

TEST(NSWorkspaceTests, ReportsBundlesThatCannotBeOpened) {
    TempDir dir;
    fs::create_directories(dir.path / "NoExec.app/Contents");
    std::ofstream(dir.path / "NoExec.app/Contents/Info.plist")
        << "<plist><dict><key>CFBundleExecutable</key><string>missing</string></dict></plist>";
    for (const fs::path& p : {dir.path / "NoExec.app", dir.path / "Absent.app"}) {
        nvk::ErrorPtr failure;
        bool appReported = true;
        NSWorkspace::shared().open(URL::fileURL(p.string(), true), {},
                                   [&](auto app, nvk::ErrorPtr error) {
                                       appReported = app != nullptr;
                                       failure = std::move(error);
                                   });
        ASSERT_TRUE(failure) << p;
        EXPECT_FALSE(appReported);
    }
}

TEST(NSWorkspaceTests, UnclaimedSchemeHasNoApplication) {
    auto url = *URL::parse("x-nvk-unclaimed-scheme:whatever");
    EXPECT_FALSE(NSWorkspace::shared().urlForApplicationToOpen(url));
    nvk::ErrorPtr failure;
    NSWorkspace::shared().open(url, {}, [&](auto app, nvk::ErrorPtr error) {
        EXPECT_FALSE(app);
        failure = std::move(error);
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain(), "NSWorkspaceErrorDomain");
    NSWorkspace::shared().open(url, {});  // without completion: nothing to report to
}

}  // namespace ns_workspace_tests
