#pragma once
// The session's spare body buffers. Chunks are filled on the thread driving
// the session and let go on whatever thread consumes them; freed to malloc
// there, their memory would go back to the filling thread's heap, and glibc gives that
// heap's free top to the kernel each time it passes the trim threshold (128
// KiB until the process has freed a larger block), so the next chunks would
// fault in fresh pages. A few buffers kept here cover the chunks in flight
// of a consumer that keeps up; a slower one costs allocations beyond them.

#include "nvk/BodyChunk.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace nvk::detail {

class BodyChunkPool : public std::enable_shared_from_this<BodyChunkPool> {
public:
    // The size of the buffers kept: under malloc's mmap threshold, so ones
    // beyond the pool are still reused by malloc rather than mapped afresh.
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // At most this many spare buffers (2 MiB) while the session lives: a
    // consumer on a loaded machine has had 30 to 60 chunks in flight.
    static constexpr std::size_t kKeptBuffers = 32;

    // A chunk being filled; touched by one thread.
    struct Buffer {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;

        bool empty() const noexcept { return size == 0; }
    };

    static std::shared_ptr<BodyChunkPool> make() { return std::make_shared<BodyChunkPool>(); }

    // An empty buffer with room for at least minimum bytes: a spare one when
    // it fits.
    Buffer take(std::size_t minimum);
    // The filled buffer as a chunk; its storage comes back here when the
    // last copy of the chunk goes (this pool lives as long as its chunks).
    BodyChunk seal(Buffer buffer);

    // Keeps a sealed chunk's storage when it is of the kept size and there
    // is room; frees it otherwise.
    void giveBack(std::unique_ptr<std::uint8_t[]> bytes, std::size_t capacity);

    std::size_t spareCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<std::uint8_t[]>> spare_;
};

}  // namespace nvk::detail
