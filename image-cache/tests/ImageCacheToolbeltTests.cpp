// The shared cache's limits, the image view bound to it, the cached-file
// operations and the type sniffing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestImages.h"
#include "nvk/CachedImageFiles.h"
#include "nvk/ImageCacheToolbelt.h"
#include "nvk/ImageDecoding.h"

namespace nvk::image_cache_toolbelt_tests {

namespace fs = std::filesystem;

// A folder that lives as long as the object and is removed with its contents, so it has to outlive
// the caches and URLs that point into it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        char pattern[] = "/tmp/nvk-image-files-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TemporaryFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    URL write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its URL is returned.
        std::ofstream(path + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
        return URL::fileURL(path + "/" + name);
    }
    std::string path;
};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ImageCacheToolbelt, TheMemoryLimitIsATwentiethOfTheMachineAndAtMost100MiB) {
    // The middle pair sits on both sides of the cap: 2,097,151,999 / 20 rounds down to
    // 104,857,599, and one byte more of memory gives exactly 104,857,600.
    const std::pair<std::uint64_t, std::size_t> cases[] = {{1'073'741'824, 53'687'091},
                                                           {2'097'151'999, 104'857'599},
                                                           {2'097'152'000, 104'857'600},
                                                           {68'719'476'736, 104'857'600}};
    for (auto [memory, limit] : cases) EXPECT_EQ(imageCacheMemoryCostLimit(memory), limit) << memory;
}

TEST(ImageCacheToolbelt, TheSharedCacheIsOneNamedCacheWithItsLimitsAndTheViewUsesIt) {
    auto cache = imageCache();
    EXPECT_EQ(cache, imageCache());
    // The name also shows that the named cache was made, and not replaced by the pipeline's
    // default one.
    EXPECT_EQ(cache->name(), "com.norvik.chat");
    EXPECT_EQ(cache->diskStorage().config().sizeLimit, 104'857'600u);
    EXPECT_EQ(cache->diskStorage().config().expiration, StorageExpiration::days(7));
    EXPECT_FALSE(cache->memoryStorage().config().keepWhenEnteringBackground);
    // Only an upper bound, since the exact limit depends on the memory of the machine running the
    // test.
    EXPECT_LE(cache->memoryStorage().config().totalCostLimit, 104'857'600u);
    EXPECT_NE(cache->diskStorage().directoryURL().path().find("/nvk.webimage/nvk.webimage.ImageCache.com.norvik.chat"),
              std::string::npos);

    // A key without a URL has nothing to apply to, yet the view still gets the caches and
    // background decoding.
    auto none = cachedRemoteImage(std::nullopt, "ignored");
    EXPECT_FALSE(none.source);
    EXPECT_EQ(none.options.targetCache, cache);
    EXPECT_EQ(none.options.originalCache, cache);
    EXPECT_TRUE(none.options.backgroundDecode);
    auto keyed = cachedRemoteImage(URL::parse("https://example.com/a.png"), "custom");
    EXPECT_EQ(keyed.source->cacheKey(), "custom");
    // With no key given, the URL's own text serves as the key.
    EXPECT_EQ(cachedRemoteImage(URL::parse("https://example.com/a.png"), std::nullopt).source->cacheKey(),
              "https://example.com/a.png");
    EXPECT_EQ(cachedRemoteImage(URL::fileURL("/tmp/a.png"), std::nullopt).source->kind(), ImageSource::Kind::localFile);
}

TEST(ImageCacheToolbelt, LimitsApplyToAnyCache) {
    TemporaryFolder folder;
    ImageCache cache("limits", URL::fileURL(folder.path, true));
    // 1 GiB lies below the cap, so the memory limit differs from the disk limit and a mix-up of
    // the two would show.
    applyImageCacheLimits(cache, 1'073'741'824);
    EXPECT_EQ(cache.memoryStorage().config().totalCostLimit, 53'687'091u);
    EXPECT_EQ(cache.diskStorage().config().sizeLimit, 104'857'600u);
}

TEST(CachedImageFiles, SniffsTheTypeFromAtMostTwelveBytes) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> mime;
    };
    // png10 and gif are shorter than the twelve bytes asked for and must still be recognised.
    // riff11 stops one byte before the end of the WebP mark, so it has no type. An entry without a
    // MIME string expects unknownType.
    const Case cases[] = {
        {"png10", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, "image/png"},
        {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, "image/jpeg"},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1}, "image/gif"},
        {"webp", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}, "image/webp"},
        {"riff11", bytes("RIFF1234WEB"), std::nullopt},
        {"text", bytes("just some text"), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        URL file = folder.write(c.name, c.bytes);
        if (c.mime) {
            EXPECT_EQ(imageContentType(file).identifier(), *c.mime) << c.name;
        } else {
            try {
                imageContentType(file);
                // Reached only if nothing was thrown. ADD_FAILURE records the failure and lets the
                // remaining cases run.
                ADD_FAILURE() << c.name;
            } catch (const Error& e) {
                ASSERT_TRUE(e.as<ImageTypeError>()) << c.name;
                EXPECT_EQ(*e.as<ImageTypeError>(), ImageTypeError{ImageTypeError::Case::unknownType}) << c.name;
            }
        }
    }
    try {
        // The scheme is checked before the file is opened, so no network or file is needed here.
        imageContentType(*URL::parse("https://example.com/a.png"));
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(*e.as<ImageTypeError>(), ImageTypeError{ImageTypeError::Case::nonFileURL});
    }
    EXPECT_FALSE(isWebP(bytes("RIFF1234WEB")));
    EXPECT_TRUE(isWebP(bytes("RIFF1234WEBP")));
}

TEST(CachedImageFiles, CopiesAnEntryOutWithItsExtensionAndAnExistingCopyCountsAsDone) {
    TemporaryFolder folder;
    ImageCache cache("files", URL::fileURL(folder.path + "/cache", true));
    auto png = test::pngImage(4, 4, {1, 2, 3}, {4, 5, 6});
    // Stored straight into the disk storage, so the file holds exactly these bytes and its size
    // can be compared with the copy.
    cache.diskStorage().store("key", png);
    auto file = cachedFileURL(cache.diskStorage(), "key");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, cache.diskStorage().cacheFileURL("key"));
    EXPECT_FALSE(cachedFileURL(cache.diskStorage(), "other"));

    // The target folder is created here because copyCachedImage() does not make it.
    fs::create_directories(folder.path + "/out");
    URL out = URL::fileURL(folder.path + "/out", true);
    URL copied = copyCachedImage(FileManager::defaultManager(), "key", out, cache.diskStorage());
    EXPECT_EQ(copied.lastPathComponent(), ImageDiskStorage::fileName("key") + ".png");
    EXPECT_EQ(fs::file_size(copied.path()), png.size());
    // Cutting the copy to 3 bytes marks it. The second call must return the same URL and leave the
    // size at 3; a fresh copy would bring back the full size. The extension is still found, since
    // the type comes from the cached entry.
    fs::resize_file(copied.path(), 3);
    EXPECT_EQ(copyCachedImage(FileManager::defaultManager(), "key", out, cache.diskStorage()), copied);
    EXPECT_EQ(fs::file_size(copied.path()), 3u) << "not copied again";
    try {
        // A key that was never stored must throw rather than return a URL to a file that does not
        // exist.
        copyCachedImage(FileManager::defaultManager(), "never", out, cache.diskStorage());
        ADD_FAILURE();
    } catch (const Error& e) {
        ASSERT_TRUE(e.as<CachedResourceError>());
        EXPECT_EQ(e.domain(), "ImageCacheToolbelt.CachedResourceError");
    }
}

}  // namespace nvk::image_cache_toolbelt_tests
