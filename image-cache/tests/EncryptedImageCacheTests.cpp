// The sealed disk serializer over the in-memory keychain: the key's first
// store and later reads, entries that do not open, keychain failures that
// turn caching off, and clearing.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "TestImages.h"
#include "nvk/AESGCM.h"
#include "nvk/EncryptedImageCacheSerializerFactory.h"
#include "nvk/ImageDecoding.h"
#include "nvk/ImageManager.h"

namespace nvk::encrypted_image_cache_tests {

namespace fs = std::filesystem;
namespace Factory = EncryptedImageCacheSerializerFactory;

// One call of the log function, kept so that tests can check the message and the error code
// together.
struct LogLine {
    std::string message;
    ErrorPtr error;
};

// Gives each test its own folder, cache and in-memory keychain, so a key stored by one test is not
// seen by another. make() runs the factory against them and collects what it logs.
class EncryptedImageCacheTests : public ::testing::Test {
protected:
    EncryptedImageCacheTests() {
        // A writable array, because mkdtemp() replaces the X characters in place.
        char pattern[] = "/tmp/nvk-image-cache-XXXXXX";
        folder = ::mkdtemp(pattern);
        cache = std::make_shared<ImageCache>("sealed", URL::fileURL(folder, true));
    }
    ~EncryptedImageCacheTests() override {
        std::error_code ec;
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        fs::remove_all(folder, ec);
    }
    ImageCacheKeychainMaker maker() {
        return [this](const std::string& suffix, bool synchronizable) {
            madeWith.emplace_back(suffix, synchronizable);
            // backend is read through this when the maker runs, so a test can swap the keychain
            // and the next make() uses the new one.
            return Keychain("test." + suffix, "group", {}, backend);
        };
    }
    ImageCacheLogFunction log() {
        return [this](const std::string& message, const ErrorPtr& error) { logs.push_back({message, error}); };
    }
    std::shared_ptr<const CacheSerializer> make(bool clear = false, std::function<void()> completion = nullptr) {
        return Factory::makeSerializer(*cache, maker(), log(), clear, std::move(completion));
    }
    std::optional<InMemoryKeychainBackend::Stored> keyItem() const {
        // The service name is what maker() builds: "test." followed by the suffix "image-cache".
        return backend->item({"test.image-cache", std::string(Factory::kKeyItemName), "group"});
    }

    std::string folder;
    std::shared_ptr<ImageCache> cache;
    std::shared_ptr<InMemoryKeychainBackend> backend = std::make_shared<InMemoryKeychainBackend>();
    std::vector<std::pair<std::string, bool>> madeWith;
    std::vector<LogLine> logs;
    std::vector<std::uint8_t> png = test::pngImage(8, 4, {255, 0, 0}, {0, 255, 0});
    // Must stay declared after png, since members are initialised in order of declaration and this
    // one decodes those bytes.
    std::shared_ptr<NSImage> image = decodeImage(png);
    ImageOptions options;
};

// Follows one key through two serializers: the first creates it and seals two entries, the second
// finds it in the keychain and opens both.
TEST_F(EncryptedImageCacheTests, TheFirstCallStoresA32ByteKeyThatLaterCallsReadAndOpenWith) {
    auto first = make();
    ASSERT_TRUE(keyItem());
    EXPECT_EQ(keyItem()->data.size(), 32u);
    EXPECT_EQ(madeWith, (std::vector<std::pair<std::string, bool>>{{"image-cache", false}}));
    auto sealed = first->data(*image, &png);
    ASSERT_TRUE(sealed);
    // 28 bytes is what the nonce and the tag add together; the ciphertext is as long as the plain
    // bytes.
    EXPECT_EQ(sealed->size(), png.size() + 28);
    // Opened with the key taken from the keychain rather than from the serializer, which shows
    // that the stored key is the one in use.
    EXPECT_EQ(AESGCM::open(std::string(sealed->begin(), sealed->end()), SymmetricKey(keyItem()->data)),
              std::string(png.begin(), png.end()))
        << "nonce ‖ ciphertext ‖ tag of the default serializer's bytes";
    auto again = first->data(*image, &png);
    EXPECT_NE(*sealed, *again) << "a fresh nonce per entry";

    auto second = make();
    // Still one write after two make() calls: a second write would mean that a new key had
    // replaced the first.
    EXPECT_EQ(backend->writeCount(), 1) << "the second call reads the stored key";
    for (const auto& entry : {*sealed, *again}) {
        auto opened = second->image(entry, options);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->pixelWidth(), 8);
    }
    EXPECT_TRUE(second->originalDataUsedForSerialization());
    EXPECT_TRUE(logs.empty());
}

TEST_F(EncryptedImageCacheTests, ShortPlainAndForeignEntriesOpenAsNoImageWithOneMessageEach) {
    auto serializer = make();
    std::string foreign = AESGCM::seal(std::string(png.begin(), png.end()), SymmetricKey::generate());
    // 27 bytes is one less than the nonce and tag need, so it fails on size. The plain PNG and the
    // entry sealed under another key are long enough and fail on authentication, which is the
    // order of the codes below.
    const std::vector<std::vector<std::uint8_t>> entries = {
        std::vector<std::uint8_t>(27, 1), png, std::vector<std::uint8_t>(foreign.begin(), foreign.end())};
    for (const auto& entry : entries) EXPECT_FALSE(serializer->image(entry, options));
    ASSERT_EQ(logs.size(), 3u);
    const std::int64_t codes[] = {CryptoKitError::incorrectParameterSize, CryptoKitError::authenticationFailure,
                                  CryptoKitError::authenticationFailure};
    for (std::size_t i = 0; i < logs.size(); ++i) {
        EXPECT_EQ(logs[i].message, "Decrypting the image cache entry failed");
        ASSERT_TRUE(logs[i].error);
        EXPECT_EQ(logs[i].error->code(), codes[i]) << i;
    }
}

// AES takes keys of 16, 24 or 32 bytes, so ten bytes cannot work. The factory still returns a
// sealing serializer, and the wrong length shows only when an entry is sealed or opened.
TEST_F(EncryptedImageCacheTests, AKeyOfAnotherLengthIsUsedAndEverySealAndOpenFailsLogged) {
    backend->write({"test.image-cache", std::string(Factory::kKeyItemName), "group"}, "ten bytes!", {});
    auto serializer = make();
    EXPECT_FALSE(serializer->data(*image, &png));
    EXPECT_FALSE(serializer->image(std::vector<std::uint8_t>(64, 0), options));
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].message, "Encrypting the image cache entry failed");
    EXPECT_EQ(logs[1].message, "Decrypting the image cache entry failed");
    EXPECT_EQ(logs[0].error->code(), CryptoKitError::incorrectKeySize);
}

TEST_F(EncryptedImageCacheTests, KeychainFailuresTurnCachingOffForThatCache) {
    struct Case {
        const char* name;
        bool failRead;
    };
    // The read case fails on looking up the key. In the write case the lookup finds nothing, a key
    // is generated, and storing it fails. Both must end in the same closed cache.
    for (const Case c : {Case{"read", true}, Case{"write", false}}) {
        SCOPED_TRACE(c.name);
        logs.clear();
        cache = std::make_shared<ImageCache>(std::string("off-") + c.name, URL::fileURL(folder, true));
        // Puts an entry in before the failure, so that the memory count of 0 below shows a real
        // clearing.
        cache->store(image, &png, "before", "", *DefaultCacheSerializer::shared());
        auto disk = cache->diskStorage().config();
        // A limit other than 0 is set first; otherwise the later check for 0 could pass without
        // the factory having changed anything.
        disk.sizeLimit = 100u << 20;
        cache->diskStorage().setConfig(disk);
        backend = std::make_shared<InMemoryKeychainBackend>();
        if (c.failRead)
            backend->failReads(KeychainError(KeychainError::interactionNotAllowedStatus, "locked"));
        else
            backend->failWrites(KeychainError(KeychainError::notAvailableStatus, "no service"));
        bool completed = false;
        auto serializer = make(true, [&] { completed = true; });
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].message, "Configuring the encrypted image cache serializer failed");
        EXPECT_EQ(logs[0].error->domain(), "NSOSStatusErrorDomain");
        EXPECT_FALSE(serializer->data(*image, &png)) << "stores nothing";
        // A valid plain PNG is refused as well, so nothing is read from disk unencrypted once the
        // key is unavailable.
        EXPECT_FALSE(serializer->image(png, options));
        EXPECT_FALSE(serializer->originalDataUsedForSerialization());
        EXPECT_FALSE(completed) << "the completion belongs to a clearing that did not happen";

        EXPECT_EQ(cache->memoryStorage().count(), 0u);
        EXPECT_EQ(cache->diskStorage().config().sizeLimit, 0u) << "the disk limit is 0 as well";
        // Stored with the default serializer on purpose: the storage settings have to keep the
        // entry out, not the disabled serializer.
        cache->store(image, &png, "after", "", *DefaultCacheSerializer::shared());
        EXPECT_EQ(cache->imageCachedType("after"), ImageCacheType::none) << "nothing is kept any more";
    }
}

TEST_F(EncryptedImageCacheTests, ClearingTheDiskCallsTheCompletionOnlyWhenAsked) {
    cache->store(image, &png, "entry", "", *DefaultCacheSerializer::shared());
    make(false, [] { ADD_FAILURE() << "no clearing was asked for"; });
    // The entry is still found in memory, so making a serializer without the flag left the cache
    // alone.
    EXPECT_EQ(cache->imageCachedType("entry"), ImageCacheType::memory);
    std::promise<void> done;
    make(true, [&] { done.set_value(); });
    // The completion may come later and from another thread, so the test waits on a future and
    // looks at the disk only afterwards. The 30 seconds bound a hang.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(cache->diskStorage().isCached("entry"));
}

}  // namespace nvk::encrypted_image_cache_tests
