/*
 * Checks when the file-backed caches answer from memory and when they go to their loader.
 * CountingLoader sits between the cache and a real plain loader, so a test can tell a memory
 * answer from a disk read by its counters. Notes written through a separate loader change the
 * directory without the cache noticing, which shows whether its memory copy is in use. Later tests
 * cover failures that must leave memory and disk unchanged, and the variant that holds a single
 * value.
 */
#include "ObjectLoaderTestSupport.h"
#include "nvk/BlockingWait.h"
#include "nvk/CocoaError.h"
#include "nvk/FileBackedCache.h"
#include "nvk/PropertyListCoders.h"
#include "nvk/SingleFileBackedCache.h"
#include "nvk/UnencryptedObjectLoader.h"

#include <gtest/gtest.h>

#include <atomic>

namespace file_backed_cache_tests {

using namespace nvk;
using test_support::Note;
using test_support::TemporaryDirectory;
using Policy = ObjectLoaderDecodingFailurePolicy;

// Counts the loader calls that touch the disk, around a real plain loader.
class CountingLoader final : public ObjectLoader<Note> {
public:
    explicit CountingLoader(const URL& directory) : inner_(directory, Policy::deleteFile()) {}
    // Writes pass through uncounted; tests check them by listing the directory with another
    // loader.
    void persist(const Note& item) const override { inner_.persist(item); }
    std::optional<Note> loadItem(const std::string& id) const override {
        // The three kinds of read share one counter, so a test compares totals and not which call
        // was made.
        ++reads;
        return inner_.loadItem(id);
    }
    std::vector<Note> loadItems() const override {
        ++reads;
        return inner_.loadItems();
    }
    std::set<std::string> loadItemIDs() const override {
        ++reads;
        return inner_.loadItemIDs();
    }
    void deleteItemWithID(const std::string& id) const override {
        ++deletes;
        inner_.deleteItemWithID(id);
    }
    void deleteAllItems() const override {
        ++deleteAlls;
        inner_.deleteAllItems();
    }
    // Mutable because the loader interface is const, and atomic so that the counts hold if the
    // cache calls from another thread.
    mutable std::atomic<int> reads{0}, deletes{0}, deleteAlls{0};

private:
    UnencryptedObjectLoader<Note> inner_;
};

struct FileBackedCacheTest : ::testing::Test {
    TemporaryDirectory dir;
    // The fixture keeps its own handles on the loader and memory that the cache uses, to read the
    // counters and to drop entries. dir, loader and memory must be declared before cache, which is
    // built from them.
    std::shared_ptr<CountingLoader> loader = std::make_shared<CountingLoader>(dir.url());
    std::shared_ptr<MemoryCache<std::string, Note>> memory = std::make_shared<MemoryCache<std::string, Note>>();
    FileBackedCache<Note> cache{loader, memory};
    // Uses its own loader, so neither the counters nor the cache's memory see the write.
    void writeBehindTheCache(const Note& note) { UnencryptedObjectLoader<Note>(dir.url(), Policy::keep()).persist(note); }
};

TEST_F(FileBackedCacheTest, AnswersFromACompleteMemoryCopyAndRereadsWhenAnEntryIsDropped) {
    writeBehindTheCache({"a", "1", 1});
    writeBehindTheCache({"b", "2", 2});
    const auto first = blockingWait(cache.loadObjects());
    EXPECT_EQ(first, (std::vector<Note>{{"a", "1", 1}, {"b", "2", 2}}));
    // "c" is on disk, but the complete copy in memory hides it: the three calls below still know
    // only "a" and "b", and reads does not move.
    writeBehindTheCache({"c", "3", 3});
    const int reads = loader->reads;
    EXPECT_EQ(blockingWait(cache.loadObjects()), first);
    EXPECT_EQ(blockingWait(cache.allObjectIDs()), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(blockingWait(cache.object("a"))->text, "1");
    EXPECT_EQ(loader->reads, reads);

    // The platform drops an entry: the next load reads the directory again.
    memory->removeValue("a");
    // With "a" dropped the copy is no longer complete. One directory read restores it and also
    // picks up "c", which makes three.
    EXPECT_EQ(blockingWait(cache.loadObjects()).size(), 3u);
    EXPECT_EQ(loader->reads, reads + 1);
    EXPECT_EQ(blockingWait(cache.cachedItemIDs()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(FileBackedCacheTest, WrittenItemsMakeACompleteCopyOfTheirOwn) {
    writeBehindTheCache({"on-disk", "x", 1});
    blockingWait(cache.setObject({"a", "1", 1}));
    blockingWait(cache.setObject({"b", "2", 2}));
    // Items written through the cache count as a complete copy, so "on-disk" is missing from the
    // result and no read takes place.
    EXPECT_EQ(blockingWait(cache.loadObjects()), (std::vector<Note>{{"a", "1", 1}, {"b", "2", 2}}));
    EXPECT_EQ(loader->reads, 0);

    blockingWait(cache.removeObject("a"));
    EXPECT_EQ(blockingWait(cache.cachedItemIDs()), (std::vector<std::string>{"b"}));
    blockingWait(cache.removeAllObjects());
    EXPECT_TRUE(blockingWait(cache.cachedItemIDs()).empty());
    EXPECT_TRUE(blockingWait(cache.loadObjects()).empty());
}

TEST_F(FileBackedCacheTest, WithoutMemoryEveryReadGoesToDisk) {
    // The false turns memory off, so the cache holds nothing between calls.
    FileBackedCache<Note> plain(loader, false);
    blockingWait(plain.setObject({"a", "1", 1}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(blockingWait(plain.loadObjects()).size(), 1u);
        EXPECT_EQ(blockingWait(plain.allObjectIDs()).size(), 1u);
        EXPECT_TRUE(blockingWait(plain.object("a")));
    }
    // Two rounds of three calls, each reaching the loader: 2 * 3 = 6.
    EXPECT_EQ(loader->reads, 6);
    EXPECT_TRUE(blockingWait(plain.cachedItemIDs()).empty());
}

TEST_F(FileBackedCacheTest, BatchWritesGoOnPastFailuresAndThrowTheNewest) {
    try {
        // The slash makes the second name invalid. "c" comes after it and is still written, and
        // the error is thrown once the batch is done.
        blockingWait(cache.setObjects({{"a", "1", 1}, {"bad/name", "2", 2}, {"c", "3", 3}}));
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), CocoaError::fileWriteInvalidFileName);
    }
    // The refused item must not enter memory either, or the cache would offer a note that is not
    // on disk.
    EXPECT_EQ(blockingWait(cache.cachedItemIDs()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(UnencryptedObjectLoader<Note>(dir.url(), Policy::keep()).loadItemIDs(), (std::set<std::string>{"a", "c"}));

    // Replacing removes what is not kept, one by one, then writes the rest.
    blockingWait(cache.replaceAllObjects({{"c", "new", 4}, {"d", "4", 4}}));
    // The disk held "a" and "c"; "c" is in the new set, so only "a" is deleted.
    EXPECT_EQ(loader->deletes, 1);
    EXPECT_EQ(UnencryptedObjectLoader<Note>(dir.url(), Policy::keep()).loadItemIDs(), (std::set<std::string>{"c", "d"}));
    blockingWait(cache.replaceAllObjects({}));
    // Replacing with nothing deletes "c" and "d" one at a time, taking the count from 1 to 3.
    EXPECT_EQ(loader->deletes, 3);
    EXPECT_EQ(loader->deleteAlls, 0);
}

TEST(FileBackedCacheFailureTests, ReadFailuresLeaveMemoryAndDiskAsTheyWere) {
    TemporaryDirectory dir;
    auto keys = std::make_shared<test_support::FakeKeyStore>();
    // Under the delete policy a file that does not open is removed, which the "broken" check
    // relies on.
    auto sealed = std::make_shared<EncryptedObjectLoader<Note>>(dir.url(), Policy::deleteFile(), keys, "k", false);
    FileBackedCache<Note> cache(sealed, true);
    blockingWait(cache.setObject({"a", "1", 1}));
    // A file the loader cannot open: none, without error, and the policy ran.
    test_support::writeFile(dir.path() / "broken.data", std::string(40, 'x'));
    EXPECT_EQ(blockingWait(cache.object("broken")), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "broken.data"));
    // Replacing with nothing deletes item by item: the key stays.
    blockingWait(cache.replaceAllObjects({}));
    // On a sealed loader deleteAllItems would also drop the key, so this entry shows that
    // replaceAllObjects did not take that way.
    EXPECT_TRUE(keys->entry("k"));

    // A listing that fails changes nothing.
    FileBackedCache<Note> gone(std::make_shared<UnencryptedObjectLoader<Note>>(
                                   URL::fileURL((dir.path() / "absent").string(), true), Policy::keep()),
                               true);
    // The old names must be listed before replacing; since that fails, "x" is neither written nor
    // kept in memory.
    EXPECT_THROW(blockingWait(gone.replaceAllObjects({{"x", "1", 1}})), Error);
    EXPECT_TRUE(blockingWait(gone.cachedItemIDs()).empty());
}

TEST(SingleFileBackedCacheTests, KeepsOneBareValueUnderItsFileName) {
    TemporaryDirectory dir;
    using Wrapper = SingleObjectItemWrapper<Note>;
    auto counting = std::make_shared<UnencryptedObjectLoader<Wrapper>>(dir.url(), Policy::deleteFile());
    // Adapts the ordinary loader to one fixed item, so the value is stored in "profile.data".
    auto single = std::make_shared<SingleItemObjectLoader<Note>>(counting, "profile");
    SingleFileBackedCache<Note> cache(single, true);
    EXPECT_EQ(blockingWait(cache.object()), std::nullopt);
    const Note note{"n", "text", 1};
    blockingWait(cache.setObject(note));
    // The file holds exactly the bare value's encoding.
    EXPECT_EQ(test_support::fileContents(dir.path() / "profile.data"), PropertyListEncoder().encode(note));
    std::filesystem::remove(dir.path() / "profile.data");
    EXPECT_EQ(blockingWait(cache.object()), note);  // from memory
    blockingWait(cache.removeObject());
    // A second removal finds nothing to delete and is no error.
    blockingWait(cache.removeObject());
    EXPECT_EQ(blockingWait(cache.object()), std::nullopt);

    // Without memory the file is read each time.
    SingleFileBackedCache<Note> plain(single, false);
    blockingWait(plain.setObject(note));
    std::filesystem::remove(dir.path() / "profile.data");
    // The value was set through this cache, but without memory nothing remains once the file is
    // removed.
    EXPECT_EQ(blockingWait(plain.object()), std::nullopt);

    // A blank name is reported; an empty one is refused as no file name at
    // all, instead of a hidden ".data" nothing lists or wipes.
    auto unnamed = std::make_shared<SingleItemObjectLoader<Note>>(counting, "");
    SingleFileBackedCache<Note> nameless(unnamed, false);
    EXPECT_THROW(blockingWait(nameless.setObject(note)), Error);
    EXPECT_THROW(blockingWait(nameless.object()), Error);
    // The earlier files were removed above, so an empty directory shows that the refused name left
    // nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace file_backed_cache_tests
