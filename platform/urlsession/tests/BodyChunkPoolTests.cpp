/*
 * Checks that body bytes can be shared without copying and that their storage is recycled. A
 * buffer is taken from the pool, filled and sealed into a chunk; copies of the chunk share the
 * storage, and when the last one goes the buffer becomes a spare for the next take. The remaining
 * tests cover the limit on spares, chunks that outlast the pool handle, and comparison by content.
 */
#include "BodyChunkPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace nvk {
namespace body_chunk_pool_tests {

using detail::BodyChunkPool;

// The size is set by hand because the buffer's capacity may be larger: 100 bytes still sit in a
// buffer of kBufferSize. It must be set before seal(), which takes the buffer over.
BodyChunk filled(BodyChunkPool& pool, std::size_t size, std::uint8_t value) {
    auto buffer = pool.take(size);
    std::memset(buffer.bytes.get(), value, size);
    buffer.size = size;
    return pool.seal(std::move(buffer));
}

TEST(BodyChunkPoolTest, StorageComesBackWithTheLastCopyAndIsReused) {
    auto pool = BodyChunkPool::make();
    BodyChunk chunk = filled(*pool, 100, 7);
    const std::uint8_t* storage = chunk.data();
    BodyChunk copy = chunk;
    EXPECT_EQ(copy.data(), storage);
    // One holder remains, so nothing may return to the pool yet.
    chunk = BodyChunk();
    EXPECT_EQ(pool->spareCount(), 0u);
    EXPECT_EQ(copy, BodyChunk(std::vector<std::uint8_t>(100, 7)));

    // Let go on another thread, as a consumer does.
    std::thread([released = std::move(copy)] {}).join();
    EXPECT_EQ(pool->spareCount(), 1u);
    auto again = pool->take(10);
    EXPECT_EQ(again.bytes.get(), storage);
    EXPECT_EQ(again.capacity, BodyChunkPool::kBufferSize);
    EXPECT_EQ(pool->spareCount(), 0u);
}

TEST(BodyChunkPoolTest, KeepsABoundedNumberOfBuffersOfTheUsualSize) {
    auto pool = BodyChunkPool::make();
    {
        std::vector<BodyChunk> inFlight;
        // All are held at once, so no take can reuse an earlier buffer and more than kKeptBuffers
        // come back together at the end of the scope.
        for (std::size_t i = 0; i < BodyChunkPool::kKeptBuffers + 5; ++i) inFlight.push_back(filled(*pool, 1, 1));
        // A single write larger than a buffer gets its own, never kept.
        auto large = filled(*pool, BodyChunkPool::kBufferSize + 1, 2);
        EXPECT_EQ(large.size(), BodyChunkPool::kBufferSize + 1);
        EXPECT_EQ(large[BodyChunkPool::kBufferSize], 2);
        inFlight.push_back(std::move(large));
    }
    EXPECT_EQ(pool->spareCount(), BodyChunkPool::kKeptBuffers);
}

TEST(BodyChunkPoolTest, ChunksOutliveThePoolsOwner) {
    auto pool = BodyChunkPool::make();
    BodyChunk chunk = filled(*pool, 3, 9);
    pool.reset();
    EXPECT_EQ(chunk.toVector(), (std::vector<std::uint8_t>{9, 9, 9}));
}

TEST(BodyChunkTest, AdoptsAVectorAndComparesByBytes) {
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    const BodyChunk chunk(bytes);
    EXPECT_EQ(chunk.size(), 3u);
    EXPECT_EQ(chunk, BodyChunk(std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(chunk == BodyChunk(std::vector<std::uint8_t>{1, 2, 4}));
    EXPECT_FALSE(chunk == BodyChunk());
    EXPECT_TRUE(BodyChunk(std::vector<std::uint8_t>{}).empty());
    EXPECT_EQ(BodyChunk(), BodyChunk(std::vector<std::uint8_t>{}));
}

}  // namespace body_chunk_pool_tests
}  // namespace nvk
