/*
 * Recycles the storage of body chunks between the thread that fills them and whichever threads
 * drop them. A buffer from take has one holder while it is filled; seal then freezes it into a
 * BodyChunk whose shared owner hands the storage to giveBack when the last copy goes. The mutex
 * guards only the spare list, so filling and reading need no lock. Sealing calls shared_from_this,
 * so the pool must already be held by a shared_ptr.
 */
#include "BodyChunkPool.h"

#include <algorithm>
#include <cstring>

namespace nvk {

// The pointer is taken after the vector has moved into its shared holder, so it stays valid for as
// long as a copy holds the owner. Empty input allocates nothing and sets no owner.
BodyChunk::BodyChunk(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    auto held = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    data_ = held->data();
    size_ = held->size();
    owner_ = std::move(held);
}

// The size test comes before memcmp, which must not be given the null pointer an empty chunk may
// hold.
bool operator==(const BodyChunk& lhs, const BodyChunk& rhs) noexcept {
    return lhs.size_ == rhs.size_ && (lhs.size_ == 0 || std::memcmp(lhs.data_, rhs.data_, lhs.size_) == 0);
}

namespace detail {

namespace {

// Owns a sealed chunk's storage and returns it to the pool with the last copy.
struct PooledStorage {
    PooledStorage(std::unique_ptr<std::uint8_t[]> taken, std::size_t size, std::shared_ptr<BodyChunkPool> owner)
        : bytes(std::move(taken)), capacity(size), pool(std::move(owner)) {}
    // Members are destroyed after this body, so the pool outlives the call even when this was its
    // last reference.
    ~PooledStorage() { pool->giveBack(std::move(bytes), capacity); }
    PooledStorage(const PooledStorage&) = delete;
    PooledStorage& operator=(const PooledStorage&) = delete;

    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity;
    std::shared_ptr<BodyChunkPool> pool;
};

}  // namespace

BodyChunkPool::Buffer BodyChunkPool::take(std::size_t minimum) {
    Buffer buffer;
    if (minimum <= kBufferSize) {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            buffer.bytes = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // A minimum of 100 gives a capacity of 65536, one of 70000 gives 70000; the latter skipped the
    // spares, which are all kBufferSize long.
    buffer.capacity = std::max(minimum, kBufferSize);
    // Not value-initialised: every byte handed over is written first.
    if (!buffer.bytes) buffer.bytes.reset(new std::uint8_t[buffer.capacity]);
    return buffer;
}

BodyChunk BodyChunkPool::seal(Buffer buffer) {
    // Pointer and size are read before the storage moves into the owner, which leaves buffer.bytes
    // null.
    const auto* data = buffer.bytes.get();
    const std::size_t size = buffer.size;
    // One small allocation per chunk, for the shared count and the owner.
    auto owner = std::make_shared<const PooledStorage>(std::move(buffer.bytes), buffer.capacity, shared_from_this());
    return BodyChunk(std::move(owner), data, size);
}

void BodyChunkPool::giveBack(std::unique_ptr<std::uint8_t[]> bytes, std::size_t capacity) {
    // take relies on each spare having exactly this capacity, so an odd-sized buffer is freed here
    // instead.
    if (capacity != kBufferSize) return;
    std::lock_guard lock(mutex_);
    if (spare_.size() < kKeptBuffers) spare_.push_back(std::move(bytes));
}

std::size_t BodyChunkPool::spareCount() const {
    std::lock_guard lock(mutex_);
    return spare_.size();
}

}  // namespace detail
}  // namespace nvk
