/*
 * Checks the life of pooled storage behind body pieces: take a buffer, fill it, seal it, share it,
 * and get it back once no piece refers to it. Spare counts and raw data pointers show whether
 * storage was really reused instead of allocated afresh. The last test needs no pool and compares
 * pieces built straight from vectors.
 */
#include "BodyPiecePool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace nvk {
namespace body_piece_pool_tests {

using detail::BodyPiecePool;

// Fills exactly the requested bytes and records that number before sealing, since capacity alone
// would not tell how much of the buffer is in use.
BodyPiece filled(BodyPiecePool& pool, std::size_t size, std::uint8_t value) {
    auto buffer = pool.take(size);
    std::memset(buffer.bytes.get(), value, size);
    buffer.size = size;
    return pool.seal(std::move(buffer));
}

TEST(BodyPiecePoolTest, StorageComesBackWithTheLastCopyAndIsReused) {
    auto pool = BodyPiecePool::make();
    BodyPiece piece = filled(*pool, 100, 7);
    const std::uint8_t* storage = piece.data();
    BodyPiece copy = piece;
    EXPECT_EQ(copy.data(), storage);
    piece = BodyPiece();
    EXPECT_EQ(pool->spareCount(), 0u);
    EXPECT_EQ(copy, BodyPiece(std::vector<std::uint8_t>(100, 7)));

    // Let go on another thread, as a consumer does.
    std::thread([released = std::move(copy)] {}).join();
    EXPECT_EQ(pool->spareCount(), 1u);
    // Ten bytes are asked for, yet the spare of full capacity is handed out, which takes the count
    // from 1 back to 0.
    auto again = pool->take(10);
    EXPECT_EQ(again.bytes.get(), storage);
    EXPECT_EQ(again.capacity, BodyPiecePool::kBufferSize);
    EXPECT_EQ(pool->spareCount(), 0u);
}

TEST(BodyPiecePoolTest, KeepsABoundedNumberOfBuffersOfTheUsualSize) {
    auto pool = BodyPiecePool::make();
    {
        std::vector<BodyPiece> inFlight;
        for (std::size_t i = 0; i < BodyPiecePool::kKeptBuffers + 5; ++i) inFlight.push_back(filled(*pool, 1, 1));
        // A single write larger than a buffer gets its own, never kept.
        auto large = filled(*pool, BodyPiecePool::kBufferSize + 1, 2);
        EXPECT_EQ(large.size(), BodyPiecePool::kBufferSize + 1);
        EXPECT_EQ(large[BodyPiecePool::kBufferSize], 2);
        inFlight.push_back(std::move(large));
    }
    // Of the kKeptBuffers + 5 ordinary buffers released, five are dropped, and so is the large
    // one.
    EXPECT_EQ(pool->spareCount(), BodyPiecePool::kKeptBuffers);
}

TEST(BodyPiecePoolTest, PiecesOutliveThePoolsOwner) {
    auto pool = BodyPiecePool::make();
    BodyPiece piece = filled(*pool, 3, 9);
    // The piece is read after the only named pool handle is gone, so its storage must not depend
    // on that handle.
    pool.reset();
    EXPECT_EQ(piece.toVector(), (std::vector<std::uint8_t>{9, 9, 9}));
}

TEST(BodyPieceTest, AdoptsAVectorAndComparesByBytes) {
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    const BodyPiece piece(bytes);
    EXPECT_EQ(piece.size(), 3u);
    EXPECT_EQ(piece, BodyPiece(std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(piece == BodyPiece(std::vector<std::uint8_t>{1, 2, 4}));
    EXPECT_FALSE(piece == BodyPiece());
    EXPECT_TRUE(BodyPiece(std::vector<std::uint8_t>{}).empty());
    EXPECT_EQ(BodyPiece(), BodyPiece(std::vector<std::uint8_t>{}));
}

}  // namespace body_piece_pool_tests
}  // namespace nvk
