/*
 * Stands in for a metrics service by storing each call as a MetricCall in a vector behind a mutex.
 * The three coroutine methods all go through one helper that appends and then wakes waiting
 * threads, so a test can block until metrics sent from elsewhere have arrived.
 */
#pragma once
// A metrics back-end that records every call and lets a test wait for one.

#include "nvk/Statsc.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nvk::test_support {

struct MetricCall {
    std::string kind{};  // globals, count, histogram
    std::string statscNamespace{};
    std::string metric{};
    StatscTags tags{};
    // Holds both counts and histogram values. Integers beyond 2^53 may be rounded.
    double value = 0;
    std::optional<LogUserIdentity> identity{};
    std::optional<StatscTags> lowCardinalityUserInfo{};
    SourceLocation location{};
};

class RecordingStatscService final : public StatscServiceProtocol {
public:
    explicit RecordingStatscService(std::string serviceName) : name(std::move(serviceName)) {}

    // Parameters come by value because the coroutine frame keeps its own copies; references could
    // dangle if the body ran after the caller's arguments were gone.
    Async<void> setGlobalTags(StatscTags tags) override {
        add({.kind = "globals", .tags = std::move(tags)});
        co_return;
    }
    Async<void> count(StatscNamespace ns, std::string metric, StatscTags tags, std::int64_t value,
                      std::optional<LogUserIdentity> identity, std::optional<StatscTags> info, std::string file,
                      std::uint64_t line, std::string function) override {
        // The values are matched to the MetricCall fields by position. Swapping the namespace and
        // metric members would still compile and mix them up. The cast is required because braces
        // reject the narrowing from integer to double.
        add({"count", ns.rawValue, std::move(metric), std::move(tags), static_cast<double>(value), std::move(identity),
             std::move(info), SourceLocation(std::move(file), line, std::move(function))});
        co_return;
    }
    Async<void> histogram(StatscNamespace ns, std::string metric, StatscTags tags, double value,
                          std::optional<LogUserIdentity> identity, std::optional<StatscTags> info, std::string file,
                          std::uint64_t line, std::string function) override {
        add({"histogram", ns.rawValue, std::move(metric), std::move(tags), value, std::move(identity),
             std::move(info), SourceLocation(std::move(file), line, std::move(function))});
        co_return;
    }

    // The calls for metric, once `count` of them have arrived (a failure
    // guard of 30 s; never a timing assumption).
    std::vector<MetricCall> waitFor(const std::string& metric, std::size_t count = 1) {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so calls that arrived earlier are counted. On
        // timeout the result is simply shorter than requested, so callers must check its size; it
        // can also be longer.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return matching(metric).size() >= count; });
        return matching(metric);
    }
    std::vector<MetricCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    const std::string name;

private:
    void add(MetricCall call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        // Notifies after the lock is released, so a woken thread doesn't run straight into a held
        // mutex.
        changed_.notify_all();
    }
    // The caller must already hold the mutex, as waitFor does. Locking here would deadlock.
    std::vector<MetricCall> matching(const std::string& metric) const {
        std::vector<MetricCall> result;
        for (const auto& call : calls_) {
            if (call.metric == metric) result.push_back(call);
        }
        return result;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MetricCall> calls_;
};

}  // namespace nvk::test_support
