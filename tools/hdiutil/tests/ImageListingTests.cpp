/*
 * Checks how the printed listing of a disk image is parsed into archives and their items, and how
 * two short texts found in it, a mode and a partition comment, are decoded. The listing tests pass
 * a recorded text, read through fixture(), or a short literal to parseImageListing() and inspect
 * the result. For a wrapped file system the order of archives matters: the outer image comes
 * first, and the path of its single item is the path of the second archive. No state is shared, so
 * the tests can run in any order.
 */
#include "ImageListing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace nvk::hdiutil::image_listing_tests {

// A file that can't be opened gives an empty string rather than an error. The parser then returns
// no archives, so a missing fixture shows up as a failed archive count in the calling test.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(NVK_HDIUTIL_TEST_DATA) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ImageListingTests, UdifImageWithAnIsoFileSystem) {
    const ImageListing listing = parseImageListing(fixture("udif-iso-listing.txt"));
    // ASSERT rather than EXPECT, because the indexing below would run past the end of a shorter
    // vector.
    ASSERT_EQ(listing.archives.size(), 2u);
    const ListedArchive& image = listing.archives[0];
    EXPECT_EQ(image.type, "Dmg");
    ASSERT_EQ(image.items.size(), 1u);
    EXPECT_EQ(image.items[0].path, "0.iso");
    EXPECT_EQ(image.items[0].comment, "whole disk (Apple_ISO : 0)");
    // The name belongs to the file system inside, so the wrapping image has no value at all here.
    EXPECT_FALSE(image.volumeName);

    const ListedArchive& fileSystem = listing.archives[1];
    EXPECT_EQ(fileSystem.path, "0.iso");
    EXPECT_EQ(fileSystem.type, "Iso");
    EXPECT_EQ(fileSystem.volumeName, "DEMO");
    std::vector<std::string> paths;
    for (const auto& item : fileSystem.items) paths.push_back(item.path);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "Demo.app/Contents/MacOS/demo"), paths.end());
    // The two escaped bytes are one UTF-8 letter, so this checks that a name outside ASCII, with
    // spaces in it, comes through byte for byte.
    EXPECT_NE(std::find(paths.begin(), paths.end(), "Read Me \xC3\xBC.txt"), paths.end());
}

TEST(ImageListingTests, ItemsCarryTheirModesAndLinkTargets) {
    const ImageListing listing = parseImageListing(fixture("udif-iso-listing.txt"));
    ASSERT_EQ(listing.archives.size(), 2u);
    const auto item = [&](const std::string& path) {
        for (const auto& i : listing.archives[1].items) {
            if (i.path == path) return i;
        }
        // FAIL() would not compile here, since it returns void from a lambda that returns an item.
        // The empty item lets the remaining checks run after the failure is recorded.
        ADD_FAILURE() << "no item " << path;
        return ListedItem{};
    };
    EXPECT_EQ(item("Applications").mode, "lr-xr-xr-x");
    EXPECT_EQ(item("Applications").symbolicLink, "/Applications");
    EXPECT_EQ(item("Demo.app/Contents/MacOS/demo-link").symbolicLink, "demo");
    EXPECT_FALSE(item("Demo.app/Contents/MacOS/demo").symbolicLink);
    EXPECT_FALSE(item("Demo.app").symbolicLink);

    // Values are kept as printed, spaces at either end included.
    const ImageListing spaced = parseImageListing(
        "--\nPath = v.iso\nType = Iso\n----------\nPath =  lead\nMode = lrwxrwxrwx\nSymbolic Link = ../a b \n");
    ASSERT_EQ(spaced.archives.size(), 1u);
    ASSERT_EQ(spaced.archives[0].items.size(), 1u);
    // The input has two spaces after the equals sign: the first is part of the separator, the
    // second belongs to the path.
    EXPECT_EQ(spaced.archives[0].items[0].path, " lead");
    EXPECT_EQ(spaced.archives[0].items[0].symbolicLink, "../a b ");
}

TEST(ImageListingTests, ModeTexts) {
    struct Case {
        const char* text;
        std::optional<unsigned> mode;
    };
    // A lower-case s or t stands for the special bit plus execute, an upper-case one for the
    // special bit alone: rws gives 04755 but rwS in the second row gives 04644. Refused are the
    // empty text, a device type, nine or eleven characters, an unknown letter, and a t in the
    // owner's place.
    const Case cases[] = {
        {"drwxr-xr-x", S_IFDIR | 0755},  {"-rw-r--r--", S_IFREG | 0644}, {"lrwxrwxrwx", S_IFLNK | 0777},
        {"-rwsr-xr-x", S_IFREG | 04755}, {"-rwSr--r--", S_IFREG | 04644}, {"drwxr-sr-x", S_IFDIR | 02755},
        {"drwxrwxrwt", S_IFDIR | 01777}, {"drwxrwxrwT", S_IFDIR | 01776}, {"----------", S_IFREG},
        {"", std::nullopt},              {"crw-r--r--", std::nullopt},    {"-rwxr-xr-", std::nullopt},
        {"-rwxr-xr-xx", std::nullopt},   {"-rzxr-xr-x", std::nullopt},    {"-rwtr-xr-x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseModeText(c.text), c.mode) << c.text;
}

// `x` prints the same blocks before extracting, naming only the item that
// holds the file system.
TEST(ImageListingTests, ExtractionHeaderOfAUdifImage) {
    const ImageListing listing = parseImageListing(fixture("udif-iso-extraction.txt"));
    ASSERT_EQ(listing.archives.size(), 2u);
    EXPECT_EQ(listing.archives[0].type, "Dmg");
    ASSERT_EQ(listing.archives[0].items.size(), 1u);
    EXPECT_EQ(listing.archives[0].items[0].path, "0.iso");
    EXPECT_EQ(listing.archives[0].items[0].comment, "whole disk (Apple_ISO : 0)");
    EXPECT_EQ(listing.archives[1].path, "0.iso");
    EXPECT_EQ(listing.archives[1].type, "Iso");
    EXPECT_EQ(listing.archives[1].volumeName, "Kavel Demo");
    EXPECT_TRUE(listing.archives[1].items.empty());
}

TEST(ImageListingTests, RawIsoAndNoise) {
    const ImageListing iso = parseImageListing(fixture("iso-listing.txt"));
    ASSERT_EQ(iso.archives.size(), 1u);
    EXPECT_EQ(iso.archives[0].type, "Iso");
    EXPECT_EQ(iso.archives[0].volumeName, "DEMO");

    EXPECT_TRUE(parseImageListing("").archives.empty());
    // Messages around a failed open must not be taken for an archive, even when they hold a colon
    // and a file name.
    EXPECT_TRUE(parseImageListing("Listing archive: t.txt\n\nERROR: t.txt : Cannot open the file as archive\n")
                    .archives.empty());
    EXPECT_TRUE(parseImageListing("Extracting archive: t.txt\n\nCan't open as archive: 1\nFiles: 0\n")
                    .archives.empty());
}

TEST(ImageListingTests, PartitionComments) {
    struct Case {
        const char* comment;
        std::optional<std::string> hint;
        int index;
    };
    // The hint may contain spaces, and the text before the bracket may be blank. An index that
    // isn't a number voids the whole comment instead of falling back to 0; the 0 in the last two
    // rows is never compared.
    const Case cases[] = {
        {"whole disk (Apple_ISO : 0)", "Apple_ISO", 0},
        {"disk image (Apple_HFS : 4)", "Apple_HFS", 4},
        {"GPT Header (Primary GPT Header : 1)", "Primary GPT Header", 1},
        {" (Apple_Free : 3)", "Apple_Free", 3},
        {"no partition", std::nullopt, 0},
        {"broken (Apple_HFS : x)", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto hint = parsePartitionComment(c.comment);
        ASSERT_EQ(hint.has_value(), c.hint.has_value()) << c.comment;
        if (!hint) continue;
        EXPECT_EQ(hint->contentHint, *c.hint);
        EXPECT_EQ(hint->index, c.index);
    }
}

}  // namespace nvk::hdiutil::image_listing_tests
