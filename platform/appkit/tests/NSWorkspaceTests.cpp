/*
 * Launches real bundles through the shared NSWorkspace and checks what the started process saw.
 * Each launching test builds a throwaway bundle around a recorder program, opens it, then polls
 * for the files the recorder leaves in the bundle and splits them at NUL bytes for comparison.
 * Failure cases need no process and look only at what the completion callback received. The
 * workspace is shared by the tests, so a launch environment set on it stays in force until it is
 * cleared.
 */
#include "nvk/NSWorkspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;
using nvk::NSWorkspace;
using nvk::URL;

namespace nvk::workspace_tests {

// Owns a fresh directory for one test. The destructor removes the whole tree, also when a failed
// ASSERT returns from the test early.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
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
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller can open the bundle.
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

// A process that has exited keeps its /proc entry until its parent waits for it, so the entry
// vanishing proves both exit and reaping. Returns false if that takes longer than 30 seconds.
bool waitUntilReaped(int pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!fs::exists("/proc/" + std::to_string(pid))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Expects every part to end in a NUL, the last one included. Empty parts survive: the bytes a,
// NUL, NUL give "a" and "".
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
    // A shell would split, expand or drop these values: spaces, a semicolon, a variable, a glob
    // and an empty string. They must arrive as plain text.
    configuration.arguments = {"installer", "two words; rm -rf /tmp/x", "$HOME", "*", ""};

    std::shared_ptr<const nvk::NSRunningApplication> launched;
    nvk::ErrorPtr failure;
    int calls = 0;
    // The callback writes to locals by reference and the count is checked right after the call, so
    // completion has to run exactly once before open returns.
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
    // The leading "session-leader" is not among the configured arguments; the recorder adds it,
    // which is how the detached launch is checked. The final "" shows that an empty argument is
    // kept.
    EXPECT_EQ(split(*recorded), (std::vector<std::string>{"session-leader", "installer", "two words; rm -rf /tmp/x",
                                                          "$HOME", "*", ""}));
    // The launched object is still held here, so reaping must not depend on its release.
    EXPECT_TRUE(waitUntilReaped(launched->processIdentifier()));
}

// A process that set display variables for itself opens applications with
// the environment it recorded before, not its own.
TEST(NSWorkspaceTests, OpensApplicationsWithTheRecordedEnvironment) {
    ASSERT_EQ(::setenv("NVK_WORKSPACE_TEST_USER", "kept", 1), 0);
    // The snapshot is taken between the setenv calls: it holds USER=kept and lacks OWN, while the
    // live environment ends up with USER=changed and OWN=renderer.
    NSWorkspace::shared().setLaunchEnvironment(NSWorkspace::currentEnvironment());
    ASSERT_EQ(::setenv("NVK_WORKSPACE_TEST_OWN", "renderer", 1), 0);
    ASSERT_EQ(::setenv("NVK_WORKSPACE_TEST_USER", "changed", 1), 0);

    struct Case {
        const char* name;
        bool recorded;
    };
    // The recorded case has to come first, because the second one clears the snapshot. That also
    // leaves the shared workspace without a recorded environment for later tests.
    for (const Case c : {Case{"recorded", true}, Case{"current", false}}) {
        SCOPED_TRACE(c.name);
        if (!c.recorded) NSWorkspace::shared().setLaunchEnvironment(std::nullopt);
        TempDir dir;
        fs::path bundle = makeRecorderBundle(dir.path, "Environment.app");
        NSWorkspace::shared().open(URL::fileURL(bundle.string(), true), {});
        ASSERT_TRUE(waitForFile(bundle / "argv.out"));
        const auto entries = split(*waitForFile(bundle / "env.out"));
        // Compares whole NAME=value entries, so a variable with the wrong value counts as absent.
        const auto has = [&](const std::string& entry) {
            return std::find(entries.begin(), entries.end(), entry) != entries.end();
        };
        EXPECT_EQ(has("NVK_WORKSPACE_TEST_OWN=renderer"), !c.recorded);
        EXPECT_EQ(has("NVK_WORKSPACE_TEST_USER=kept"), c.recorded);
        EXPECT_EQ(has("NVK_WORKSPACE_TEST_USER=changed"), !c.recorded);
        // PATH is untouched by the test, so both cases must pass it on unchanged.
        if (const char* path = std::getenv("PATH")) {
            EXPECT_TRUE(has("PATH=" + std::string(path)));
        }
    }
    ::unsetenv("NVK_WORKSPACE_TEST_OWN");
    ::unsetenv("NVK_WORKSPACE_TEST_USER");
}

TEST(NSWorkspaceTests, ReportsBundlesThatCannotBeOpened) {
    TempDir dir;
    fs::create_directories(dir.path / "NoExec.app/Contents");
    std::ofstream(dir.path / "NoExec.app/Contents/Info.plist")
        << "<plist><dict><key>CFBundleExecutable</key><string>missing</string></dict></plist>";
    // Two different failures: a bundle whose plist names an executable that is not there, and a
    // path that does not exist at all.
    for (const fs::path& p : {dir.path / "NoExec.app", dir.path / "Absent.app"}) {
        nvk::ErrorPtr failure;
        // Starts as true so that the later check passes only if the callback ran and delivered a
        // null application.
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

}  // namespace nvk::workspace_tests
