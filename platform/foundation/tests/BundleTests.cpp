/*
 * Checks how a Bundle is found on disk and what it reports from its property list. Fixed sample
 * bundles come from the test data directory, while other layouts are built in temporary
 * directories that are removed afterwards. The last test swaps the process-wide main bundle and
 * puts it back, since later code in the same process would see the change.
 */
#include "nvk/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using nvk::Bundle;

namespace bundle_tests {
const fs::path kData = NVK_TEST_DATA_DIR;

// Ties the directory to a scope, so it is removed even when a failed ASSERT leaves the test early.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/nvk-bundle-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
};

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a bundle reads it.
    std::ofstream(p) << text;
}

TEST(BundleTests, ReadsDesktopLayout) {
    auto bundle = Bundle::at(kData / "Sample.app");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.norvik.sample");
    EXPECT_EQ(bundle->executablePath(), kData / "Sample.app/Contents/MacOS/Sample");
    EXPECT_EQ(bundle->resourcePath(), kData / "Sample.app/Contents/Resources");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("LSMinimumSystemVersion")->integer(), 14);
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("Missing"), nullptr);
    EXPECT_EQ(bundle->bundleURL().lastPathComponent(), "Sample.app");
    EXPECT_TRUE(bundle->bundleURL().hasDirectoryPath());

    // Opening by file URL must lead to the same bundle path as opening by plain path.
    auto viaURL = Bundle::at(nvk::URL::fileURL((kData / "Sample.app").string(), true));
    ASSERT_TRUE(viaURL);
    EXPECT_EQ(viaURL->bundlePath(), bundle->bundlePath());
}

TEST(BundleTests, FlatLayoutRefusesEscapingExecutableAndEmptyIdentifier) {
    auto bundle = Bundle::at(kData / "Flat");
    ASSERT_TRUE(bundle);
    // The property list itself is read. It is the identifier and the executable path that come
    // back empty, without making the bundle unusable.
    EXPECT_TRUE(bundle->infoDictionary());
    EXPECT_FALSE(bundle->bundleIdentifier());
    EXPECT_FALSE(bundle->executablePath());
}

TEST(BundleTests, MissingOrMalformedInfo) {
    EXPECT_FALSE(Bundle::at(kData / "does-not-exist"));
    TempDir dir;
    // The key has no value and the plist element is never closed. The directory still counts as a
    // bundle, but one without an info dictionary, unlike the missing directory above, which gives
    // none at all.
    write(dir.path / "Broken.app/Contents/Info.plist", "<plist><dict><key>a</key></dict>");
    auto broken = Bundle::at(dir.path / "Broken.app");
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->infoDictionary());
    EXPECT_FALSE(broken->bundleIdentifier());
}

TEST(BundleTests, LocatesMainBundle) {
    TempDir dir;
    // Just the property lists are written in this test. The executables named below do not exist,
    // so locateMain has to work from the path alone.
    write(dir.path / "App.app/Contents/Info.plist",
          "<plist><dict><key>CFBundleIdentifier</key><string>a.desktop</string></dict></plist>");
    auto desktop = Bundle::locateMain(dir.path / "App.app/Contents/MacOS/app");
    EXPECT_EQ(desktop->bundlePath(), dir.path / "App.app");
    EXPECT_EQ(desktop->bundleIdentifier(), "a.desktop");
    EXPECT_EQ(desktop->executablePath(), dir.path / "App.app/Contents/MacOS/app");

    write(dir.path / "flat/Info.plist", "<plist><dict><key>CFBundleIdentifier</key><string>a.flat</string></dict></plist>");
    // The property list lies beside the executable here.
    EXPECT_EQ(Bundle::locateMain(dir.path / "flat/app")->bundleIdentifier(), "a.flat");

    write(dir.path / "prefix/share/tool/Info.plist",
          "<plist><dict><key>CFBundleIdentifier</key><string>a.share</string></dict></plist>");
    // For an installed program the list is found under share, in a directory named after the
    // executable: prefix/bin/tool leads to prefix/share/tool.
    auto installed = Bundle::locateMain(dir.path / "prefix/bin/tool");
    EXPECT_EQ(installed->bundleIdentifier(), "a.share");
    EXPECT_EQ(installed->executablePath(), dir.path / "prefix/bin/tool");

    // No share/other exists, so the result is a bundle on the executable's own directory with no
    // info dictionary. It does not pick up the list that belongs to tool.
    auto bare = Bundle::locateMain(dir.path / "prefix/bin/other");
    EXPECT_FALSE(bare->infoDictionary());
    EXPECT_EQ(bare->bundlePath(), dir.path / "prefix/bin");
}

TEST(BundleTests, MainCanBeReplaced) {
    auto discovered = Bundle::main();
    ASSERT_TRUE(discovered);
    EXPECT_EQ(Bundle::main(), discovered);
    auto sample = Bundle::at(kData / "Sample.app");
    Bundle::setMain(sample);
    EXPECT_EQ(Bundle::main(), sample);
    // Null drops the replacement and brings back the discovered bundle. The comparison is by path,
    // so the test does not require the very same object.
    Bundle::setMain(nullptr);
    EXPECT_EQ(Bundle::main()->bundlePath(), discovered->bundlePath());
}

}  // namespace bundle_tests
