#include "nvk/PresentationQueueWithLog.h"

#include <gtest/gtest.h>

#include <string>

using namespace nvk;

namespace presentation_queue_with_log_tests {

// The logged queue moves through the same states as a queue without
// callbacks: its callbacks are told and change nothing.
TEST(PresentationQueueWithLogTests, BehavesAsAPlainQueue) {
    const Log log("presentation-queue-tests");
    auto logged = presentation_queue::withLog<std::string>(log, NVK_LOG_SITE("BehavesAsAPlainQueue()"));
    PresentationQueue<std::string> plain;
    EXPECT_EQ(logged, plain);

    const auto both = [&](auto step) {
        step(logged);
        step(plain);
        EXPECT_EQ(logged, plain);
    };
    both([](auto& q) { q.enqueue("first"); });
    both([](auto& q) { q.enqueue("second"); });
    EXPECT_TRUE(logged.isPresented("first"));
    both([](auto& q) { q.dismiss("first"); });
    both([](auto& q) { q.finishDismissal("first"); });
    EXPECT_FALSE(logged.isPresented("first"));
    both([](auto& q) { q.removeAll(); });
}

}  // namespace presentation_queue_with_log_tests
