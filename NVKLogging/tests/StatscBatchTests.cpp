// Metrics leave in batches, each run on a back-end in one loop: a batch of
// many metrics whose back-end completes every call at once keeps the stack
// flat. Configures the metrics queue, so it has a process of its own.
#include "nvk/BlockingWait.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/Statsc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <latch>
#include <memory>

namespace nvk {
namespace statsc_batch_tests {

// Counts what reaches it; every call completes without suspending.
class TallyingStatscService final : public StatscServiceProtocol {
public:
    Async<void> setGlobalTags(StatscTags) override { co_return; }
    Async<void> count(StatscNamespace, std::string, StatscTags, std::int64_t value, std::optional<LogUserIdentity>,
                      std::optional<StatscTags>, std::string, std::uint64_t, std::string) override {
        counts.fetch_add(1, std::memory_order_relaxed);
        total.fetch_add(value, std::memory_order_relaxed);
        co_return;
    }
    Async<void> histogram(StatscNamespace, std::string, StatscTags, double, std::optional<LogUserIdentity>,
                          std::optional<StatscTags>, std::string, std::uint64_t, std::string) override {
        co_return;
    }
    std::atomic<std::int64_t> counts = 0;
    std::atomic<std::int64_t> total = 0;
};

TEST(StatscBatchTest, AHundredThousandCountsInOneBatchReachABackEndThatAnswersAtOnce) {
    auto service = std::make_shared<TallyingStatscService>();
    Statsc::configure({service}, {});
    // Every pool thread held while the counts are recorded: the batch
    // window cannot close before the last one, so they leave as one batch.
    auto& pool = GlobalConcurrentExecutor::shared();
    const auto threads = static_cast<std::ptrdiff_t>(pool.threadCount());
    auto held = std::make_shared<std::latch>(threads);
    auto release = std::make_shared<std::latch>(1);
    for (std::ptrdiff_t i = 0; i < threads; ++i) {
        pool.enqueue([held, release] {
            held->count_down();
            release->wait();
        });
    }
    held->wait();
    const Log log("batched");
    constexpr std::int64_t kCounts = 100'000;
    for (std::int64_t i = 1; i <= kCounts; ++i) log.count("batched", i, "ios");
    release->count_down();
    blockingWait(Statsc::flush());
    EXPECT_EQ(service->counts.load(), kCounts);
    EXPECT_EQ(service->total.load(), kCounts * (kCounts + 1) / 2);
}

}  // namespace statsc_batch_tests
}  // namespace nvk
