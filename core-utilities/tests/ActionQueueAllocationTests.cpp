// Replaces the global allocation functions of this test binary with
// counting ones, to prove that perform on a configured queue allocates
// nothing.
#include "nvk/LockedActionQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

// Per thread, so that allocations made by other threads while a body runs are not counted.
thread_local bool tCounting = false;
std::atomic<long> gAllocations{0};

void* allocate(std::size_t size) {
    if (tCounting) gAllocations.fetch_add(1);
    // malloc(0) may return null, which would be taken for running out of memory, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (tCounting) gAllocations.fetch_add(1);
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc is given a size that is a multiple of the alignment: 40 bytes at alignment 32
    // become (40 + 31) / 32 * 32 = 64.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow form turns the bad_alloc of allocate into null, as its callers expect.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
// Memory from malloc and from aligned_alloc is both released with free, so the delete forms need
// no distinction between them.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace nvk {
namespace {

// Counts only what the body allocates on the calling thread. The counter is reset on entry, so
// calls must not overlap.
long countAllocations(auto&& body) {
    gAllocations = 0;
    tCounting = true;
    body();
    tCounting = false;
    return gAllocations.load();
}

// Proves that the replaced operators are in use; without it, a count of zero in the next test
// would mean nothing.
TEST(ActionQueueAllocationTests, CountingAllocatorSeesAllocations) {
    EXPECT_GE(countAllocations([] { auto p = std::make_unique<int>(1); }), 1);
}

TEST(ActionQueueAllocationTests, PerformOnAConfiguredQueueAllocatesNothing) {
    // A typical value: a shared immutable list of services.
    using Services = std::shared_ptr<const std::vector<int>>;
    LockedActionQueue<Services> queue;
    // Done before counting starts, because building the shared list allocates.
    queue.configure(std::make_shared<const std::vector<int>>(std::vector<int>{1, 2, 3}));

    long sum = 0;
    std::array<long, 4> captured{1, 2, 3, 4};  // larger than std::function's inline buffer
    const long allocations = countAllocations([&] {
        for (int i = 0; i < 1000; ++i) {
            queue.perform([&sum, captured](const Services& services) {
                for (int v : *services) sum += v + captured[0];
            });
        }
    });
    EXPECT_EQ(allocations, 0);
    // Each run adds 1 + 2 + 3 = 6 plus captured[0] = 1 three times, so 9 per run. The sum shows
    // that the actions really ran and the zero count does not come from skipped work.
    EXPECT_EQ(sum, 1000 * (6 + 3));
}

// With no value yet the queue has to store the action, and a capture of this size does not fit
// inline.
TEST(ActionQueueAllocationTests, QueuingAllocatesTheActionWrapper) {
    LockedActionQueue<int> queue;
    std::array<long, 4> captured{1, 2, 3, 4};
    long seen = 0;
    EXPECT_GE(countAllocations([&] { queue.perform([&seen, captured](int v) { seen = v + captured[3]; }); }), 1);
    queue.configure(1);
    // The stored action kept its own copy of the array: 1 + captured[3] = 1 + 4 = 5.
    EXPECT_EQ(seen, 5);
}

}  // namespace
}  // namespace nvk
