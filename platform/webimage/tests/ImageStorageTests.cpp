// The memory store's limits and expiry, and the disk store's names, expiry,
// size limit and refusals, on a virtual clock.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "nvk/ImageCache.h"
#include "nvk/ImageDecoding.h"
#include "nvk/ImageDiskStorage.h"
#include "nvk/ImageMemoryStorage.h"

namespace nvk::image_storage_tests {

namespace fs = std::filesystem;

// The tests never look at the pixels, only at what the size costs: width × height × 4 bytes, so 4
// × 4 costs 64.
std::shared_ptr<NSImage> image(int w, int h) {
    auto i = std::make_shared<NSImage>(Size{static_cast<double>(w), static_cast<double>(h)});
    i->lockFocus();
    i->unlockFocus();
    return i;
}

// The time sits behind a shared pointer that function() copies into its lambda. A storage given
// that function sees each later advance().
struct VirtualClock {
    std::shared_ptr<Date> now = std::make_shared<Date>(std::chrono::duration<double>(1.8e9));
    std::function<Date()> function() const {
        return [n = now] { return *n; };
    }
    void advance(double seconds) { *now += std::chrono::duration<double>(seconds); }
};

// Declared before the storages in the tests, so the folder is removed after they are gone.
class TemporaryFolder {
public:
    TemporaryFolder() {
        char pattern[] = "/tmp/nvk-webimage-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TemporaryFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // Only names the child and does not create it, which lets a test see when a store makes its
    // own directory.
    URL url(const std::string& child = {}) const { return URL::fileURL(child.empty() ? path_ : path_ + "/" + child, true); }

private:
    std::string path_;
};

TEST(ImageMemoryStorage, DropsTheLeastRecentlyUsedOverTheCostOrCountLimit) {
    // 10 × 10 costs 400 bytes.
    struct Case {
        const char* name;
        std::size_t costLimit, countLimit;
        std::vector<std::string> kept;
    };
    // The first two cases have room for two images, the first by cost (2 × 400 = 800) and the
    // second by count. Storing c pushes out b, because a was read after b was stored.
    const Case cases[] = {
        {"cost", 800, 10, {"a", "c"}},
        {"count", 100000, 2, {"a", "c"}},
        {"both roomy", 100000, 10, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        ImageMemoryStorage storage({.totalCostLimit = c.costLimit, .countLimit = c.countLimit});
        storage.store("a", image(10, 10));
        storage.store("b", image(10, 10));
        EXPECT_TRUE(storage.value("a")) << c.name;  // a is now the most recent
        storage.store("c", image(10, 10));
        std::vector<std::string> kept;
        for (const char* k : {"a", "b", "c"})
            if (storage.isCached(k)) kept.push_back(k);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
    ImageMemoryStorage small({.totalCostLimit = 300});
    // 400 bytes against a limit of 300: evicting others could never make it fit.
    small.store("big", image(10, 10));
    EXPECT_EQ(small.count(), 0u) << "an image over the whole limit is not kept";
}

// Both entries are due at 60 s. The read at 50 s moves a to 110 s, so at 70 s a is still there and
// b is not.
TEST(ImageMemoryStorage, EntriesExpireFromTheirLastUseAndZeroLimitsKeepNothing) {
    VirtualClock clock;
    ImageMemoryStorage storage({.totalCostLimit = 1 << 20, .expiration = StorageExpiration::seconds(60)}, clock.function());
    storage.store("a", image(4, 4));
    storage.store("b", image(4, 4));
    clock.advance(50);
    EXPECT_TRUE(storage.value("a"));
    clock.advance(20);
    EXPECT_TRUE(storage.value("a")) << "the read at 50 s extended it";
    EXPECT_FALSE(storage.value("b"));
    EXPECT_EQ(storage.count(), 1u);

    // New limits apply to what is already stored, not just to later stores: the count is zero
    // before anything else is added.
    storage.setConfig({.totalCostLimit = 0, .countLimit = 0, .expiration = StorageExpiration::expired()});
    EXPECT_EQ(storage.count(), 0u);
    storage.store("c", image(1, 1));
    EXPECT_FALSE(storage.isCached("c"));
}

TEST(ImageDiskStorage, NamesFilesBySHA256AndExpiresThemOnTheClock) {
    TemporaryFolder folder;
    VirtualClock clock;
    // A size limit of 0 does not stop the disk store from keeping files, unlike the zero limits of
    // the memory store above.
    ImageDiskStorage disk(folder.url("store"), {.sizeLimit = 0, .expiration = StorageExpiration::days(7)}, clock.function());
    // A SHA-256 digest is 32 bytes, so a name is 64 hexadecimal digits whatever the key contains;
    // slashes in a URL never reach the file system.
    EXPECT_EQ(ImageDiskStorage::fileName("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    disk.store("https://example.com/a.png", {1, 2, 3});
    EXPECT_TRUE(fs::is_regular_file(disk.cacheFileURL("https://example.com/a.png").path()));
    EXPECT_EQ(disk.value("https://example.com/a.png"), (std::vector<std::uint8_t>{1, 2, 3}));
    for (const auto& entry : fs::directory_iterator(folder.path() + "/store"))
        EXPECT_EQ(entry.path().filename().string().size(), 64u) << "no temporary file is left";

    clock.advance(6 * 86400);
    EXPECT_TRUE(disk.isCached("https://example.com/a.png"));
    // Asks about a later moment without moving the clock: 6 + 1.5 days is past the 7 day life.
    EXPECT_FALSE(disk.isCached("https://example.com/a.png", *clock.now + std::chrono::duration<double>(86400 * 1.5)));
    clock.advance(2 * 86400);
    EXPECT_FALSE(disk.value("https://example.com/a.png", false));
    // The clock now stands at 8 days, so the sweep deletes the file itself and not just the answer
    // to a lookup.
    disk.removeExpired();
    EXPECT_FALSE(fs::exists(disk.cacheFileURL("https://example.com/a.png").path()));
}

TEST(ImageDiskStorage, OverTheSizeLimitTheSoonestToExpireGoFirstAndLinksAreNotRead) {
    TemporaryFolder folder;
    VirtualClock clock;
    ImageDiskStorage disk(folder.url("store"), {.sizeLimit = 1000, .expiration = StorageExpiration::seconds(100)},
                          clock.function());
    std::vector<std::uint8_t> block(300, 7);
    for (const char* key : {"one", "two", "three"}) {
        // The clock moves one second after each store, so the files expire at 100, 101 and 102 s,
        // which fixes the order in which they are removed.
        disk.store(key, block);
        clock.advance(1);
    }
    EXPECT_EQ(disk.totalSize(), 900u);
    disk.store("four", block);  // 1200 > 1000: trimmed to at most 500
    // Removal goes from 1200 to 900, 600 and 300 bytes. At 600 the store is still over 500, so the
    // third file has to go as well.
    EXPECT_FALSE(disk.isCached("one"));
    EXPECT_FALSE(disk.isCached("two"));
    EXPECT_FALSE(disk.isCached("three"));
    EXPECT_TRUE(disk.isCached("four"));

    std::string target = folder.path() + "/secret";
    { std::FILE* f = std::fopen(target.c_str(), "w"); std::fputs("secret", f); std::fclose(f); }
    ::symlink(target.c_str(), disk.cacheFileURL("link").path().c_str());
    // The link has the exact file name of its key and points to a readable file outside the store,
    // so the lookup finds it and still returns nothing.
    EXPECT_FALSE(disk.value("link"));
}

TEST(ImageCache, KeysJoinTheProcessorAndAnUnnamedCacheIsRefused) {
    // Without a processor identifier the key stays bare, so unprocessed images are stored under
    // the plain key.
    EXPECT_EQ(ImageCache::cacheKey("k", ""), "k");
    EXPECT_EQ(ImageCache::cacheKey("k", "p(1)"), "k@p(1)");
    TemporaryFolder folder;
    EXPECT_THROW(ImageCache("", folder.url()), std::invalid_argument);
    ImageCache cache("named", folder.url());
    EXPECT_EQ(cache.diskStorage().directoryURL().path(), folder.path() + "/nvk.webimage.ImageCache.named");
    EXPECT_FALSE(fs::exists(cache.diskStorage().directoryURL().path())) << "made by the first store";
    { std::FILE* f = std::fopen((folder.path() + "/nvk.webimage.ImageCache.file").c_str(), "w"); std::fclose(f); }
    // A plain file occupies the directory's path. The constructor reports this at once, although
    // it leaves making the directory to the first store.
    EXPECT_THROW(ImageCache("file", folder.url()), Error);
}

}  // namespace nvk::image_storage_tests
