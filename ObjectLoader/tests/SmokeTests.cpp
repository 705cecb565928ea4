/*
 * Builds each kind of cache once and round-trips a value through it: a sealed multi-item cache, a
 * plain single-item cache and an unsealed account cache. It is a quick check that the templates
 * instantiate and work together; edge cases are left to the other tests.
 */
#include "ObjectLoaderTestSupport.h"
#include "nvk/AccountScopedResponseCache.h"
#include "nvk/BlockingWait.h"
#include "nvk/FileBackedCache.h"

#include <gtest/gtest.h>

namespace smoke_tests {
using namespace nvk;
using test_support::Note;

TEST(Smoke, Builds) {
    test_support::TemporaryDirectory dir;
    auto keys = std::make_shared<test_support::FakeKeyStore>();
    auto loader = std::make_shared<EncryptedObjectLoader<Note>>(dir.url(), ObjectLoaderDecodingFailurePolicy::deleteFile(), keys, "k", false);
    FileBackedCache<Note> cache(loader, true);
    blockingWait(cache.setObject({"a", "t", 1}));
    EXPECT_EQ(blockingWait(cache.loadObjects()).size(), 1u);
    // Shares the directory with the sealed cache; the values land in separate files, "a.data" and
    // "one.data".
    auto single = std::make_shared<SingleItemObjectLoader<Note>>(
        std::make_shared<UnencryptedObjectLoader<SingleObjectItemWrapper<Note>>>(dir.url(), ObjectLoaderDecodingFailurePolicy::keep()), "one");
    SingleFileBackedCache<Note> sc(single, true);
    blockingWait(sc.setObject({"b", "t", 2}));
    EXPECT_TRUE(blockingWait(sc.object()));
    FileManager::Configuration config;
    config.dataHome = dir.path();
    FileManager fm(config);
    // Without encryption the cache never asks for a keychain, so a null backend is enough.
    AccountScopedResponseCache<Note> rc({Tagged<UserIDTag>("u"), Tagged<WorkspaceIDTag>("w")}, "p", "f", object_loader::objectLoaderLog(), std::nullopt, {&fm, nullptr});
    blockingWait(rc.cacheResponse({"c", "t", 3}));
    EXPECT_TRUE(blockingWait(rc.loadResponse()));
}
}
