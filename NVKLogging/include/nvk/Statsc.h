#pragma once
// The metrics facade. Every Log has one Statsc (namespace = the log's
// name); counters, histogram values and latencies recorded through it are
// validated, get their tag keys prefixed and are handed to every metrics
// back-end (StatscServiceProtocol) installed by Statsc::configure.
//
// Fire-and-forget: a metric operation resolves the identity, validates,
// prefixes the tags and starts a task of its own, then returns; it never
// waits. That task waits, in the metrics service queue, until configure has
// installed the back-ends, then calls them one after another in list
// order. Until then every metric keeps one suspended task and one queued
// action holding its arguments (for the life of the process if configure
// never runs). Operations recorded one after another may reach the
// back-ends in another order.
//
// Bad input is reported as an assertion failure (on the facade's log for a
// metric, on Log::statsc() for names and prefixes) and the operation goes
// on, except a negative or not-a-number histogram value, which is dropped.
//
// Process-wide state (policy, facade cache, service queue) is created on
// first use and never destroyed. Every operation may be called from any
// thread; no lock is held while a back-end runs.

#include "nvk/Async.h"
#include "nvk/Executor.h"
#include "nvk/Log.h"
#include "nvk/Result.h"
#include "nvk/StatscTagValue.h"
#include "nvk/Task.h"
#include "nvk/Timing.h"
#include "nvk/URL.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

// A Statsc namespace: tagged text, not interchangeable with other texts.
struct StatscNamespace {
    std::string rawValue;
    explicit StatscNamespace(std::string value) : rawValue(std::move(value)) {}
    friend bool operator==(const StatscNamespace&, const StatscNamespace&) = default;
};

// A metrics back-end. Called from tasks, one call at a time per metric
// operation; back-ends serialise themselves. The requirements do not fail.
class StatscServiceProtocol {
public:
    virtual ~StatscServiceProtocol() = default;

    virtual Async<void> setGlobalTags(StatscTags tags) = 0;
    virtual Async<void> count(StatscNamespace statscNamespace, std::string metric, StatscTags tags, std::int64_t value,
                              std::optional<LogUserIdentity> userIdentityOverride,
                              std::optional<StatscTags> lowCardinalityUserInfo, std::string file, std::uint64_t line,
                              std::string function) = 0;
    virtual Async<void> histogram(StatscNamespace statscNamespace, std::string metric, StatscTags tags, double value,
                                  std::optional<LogUserIdentity> userIdentityOverride,
                                  std::optional<StatscTags> lowCardinalityUserInfo, std::string file,
                                  std::uint64_t line, std::string function) = 0;

    // Without identity and low-cardinality information.
    Async<void> count(StatscNamespace statscNamespace, std::string metric, StatscTags tags, std::int64_t value,
                      std::string file, std::uint64_t line, std::string function) {
        return count(std::move(statscNamespace), std::move(metric), std::move(tags), value, std::nullopt,
                     std::nullopt, std::move(file), line, std::move(function));
    }
    Async<void> histogram(StatscNamespace statscNamespace, std::string metric, StatscTags tags, double value,
                          std::string file, std::uint64_t line, std::string function) {
        return histogram(std::move(statscNamespace), std::move(metric), std::move(tags), value, std::nullopt,
                         std::nullopt, std::move(file), line, std::move(function));
    }
};

class StatscPolicy {
public:
    virtual ~StatscPolicy() = default;
    virtual bool isEnabled() const = 0;
};

class DefaultStatscPolicy final : public StatscPolicy {
public:
    bool isEnabled() const override { return true; }
};

// Lowercase letters and decimal digits of all of Unicode plus "_-.:/".
class StatscCharacterSet {
public:
    bool contains(char32_t character) const;
};

class Statsc {
public:
    using TagValue = StatscTagValue;
    using AnyAPITagValue = StatscAnyAPITagValue;
    using Tags = StatscTags;
    using ServiceRef = std::shared_ptr<StatscServiceProtocol>;
    using Operation = std::function<Async<void>(const ServiceRef&)>;

    // `init(log:)`: reports a blank or "internal" name on Log::statsc(),
    // and makes the facade anyway.
    explicit Statsc(Log log);

    const StatscNamespace& statscNamespace() const noexcept { return namespace_; }
    const Log& log() const noexcept { return log_; }

    // Installs the back-ends: in a task, sets the global tags that have a
    // value on each (in order), then configures the service queue, which
    // releases every waiting metric. Nothing at all when the policy is off.
    // The queue keeps the first list it is configured with.
    static void configure(std::vector<ServiceRef> services, Tags globalTags);
    static void setGlobalTags(Tags tags);
    static void setPolicy(std::shared_ptr<const StatscPolicy> policy);
    static bool isPolicyEnabled();

    void count(std::string metric, std::int64_t value, std::string tagKeyPrefix, Tags tags = {},
               std::optional<LogUserIdentity> userIdentityOverride = std::nullopt,
               std::optional<Tags> lowCardinalityUserInfo = std::nullopt,
               LogCallSite site = std::source_location::current(), bool prefixesTagKeys = true) const;
    void histogram(std::string metric, double value, std::string tagKeyPrefix, Tags tags = {},
                   std::optional<LogUserIdentity> userIdentityOverride = std::nullopt,
                   std::optional<Tags> lowCardinalityUserInfo = std::nullopt,
                   LogCallSite site = std::source_location::current()) const;

    // Runs operation on `isolation` (the shared pool when empty), records
    // its latency in whole milliseconds (at least 1) as a histogram value
    // with tags(outcome), then returns its value or rethrows its error,
    // without waiting for the back-ends. The provider must outlive the await.
    template <class T, class TagsFunction>
        requires std::invocable<TagsFunction&, const Result<T>&>
    Async<T> measureLatency(std::string metric, std::string tagKeyPrefix, TagsFunction tags,
                            std::optional<LogUserIdentity> userIdentityOverride,
                            std::optional<Tags> lowCardinalityUserInfo, SourceLocation sourceLocation,
                            const CurrentInstantProvider& instantProvider, ExecutorRef isolation,
                            std::function<Async<T>()> operation) const {
        return measureLatencyIn<T>(*this, std::move(metric), std::move(tagKeyPrefix),
                                   std::function<Tags(const Result<T>&)>(std::move(tags)),
                                   std::move(userIdentityOverride), std::move(lowCardinalityUserInfo),
                                   std::move(sourceLocation), instantProvider, std::move(isolation),
                                   std::move(operation));
    }

    // Counts and histograms reach the back-ends in batches, at most a tenth
    // of a second after they are recorded. flush() returns once every metric
    // recorded before the call has run on every back-end (waiting while the
    // queue is pending): before the process ends, for one.
    static Async<void> flush();

    // Returns after operation has run on every installed back-end (waits
    // while the queue is pending).
    static Async<void> performOnStatscServices(Operation operation);
    // The policy gate and a task around performOnStatscServices (a task
    // that does nothing when the policy is off).
    static Task<void> performOnStatscServicesInTask(Operation operation);

    static const StatscCharacterSet& allowedCharacters();

private:
    template <class T>
    static Async<T> measureLatencyIn(Statsc self, std::string metric, std::string tagKeyPrefix,
                                     std::function<Tags(const Result<T>&)> tags,
                                     std::optional<LogUserIdentity> userIdentityOverride,
                                     std::optional<Tags> lowCardinalityUserInfo, SourceLocation sourceLocation,
                                     const CurrentInstantProvider& instantProvider, ExecutorRef isolation,
                                     std::function<Async<T>()> operation) {
        auto identity = self.log_.resolvedUserIdentity(userIdentityOverride);
        auto info = self.log_.mergedLowCardinalityUserInfo(std::move(lowCardinalityUserInfo));
        auto measured = co_await measureDuration(instantProvider, std::move(isolation), std::move(operation));
        self.recordLatency(std::move(metric), tagKeyPrefix, tags(measured.result), measured.duration,
                           std::move(identity), std::move(info), std::move(sourceLocation));
        if constexpr (std::is_void_v<T>) {
            measured.result.get();
        } else {
            co_return std::move(measured.result).get();
        }
    }

    void recordLatency(std::string metric, const std::string& tagKeyPrefix, Tags tags, Duration duration,
                       std::optional<LogUserIdentity> identity, std::optional<Tags> lowCardinalityUserInfo,
                       SourceLocation sourceLocation) const;
    void sendHistogram(std::string metric, double value, Tags tags, std::optional<LogUserIdentity> identity,
                       std::optional<Tags> lowCardinalityUserInfo, SourceLocation sourceLocation) const;

    StatscNamespace namespace_;
    Log log_;
};

// `addingKeyPrefix(_:)`: reports a blank prefix on Log::statsc() and
// applies it anyway; keys that already start with the dotted prefix keep
// their form (and win over a key that becomes equal once prefixed).
StatscTags addingKeyPrefix(const StatscTags& tags, std::string_view prefix);

// base + "ces/statsc/flush".
URL appendingStatscFlushPath(const URL& base);

// Log's metric shortcut, declared in Log.h.
template <class T, class TagsFunction>
Async<T> Log::measureLatency(std::string metric, std::string tagKeyPrefix, TagsFunction tags,
                             std::function<Async<T>()> operation, LogMetricOptions options,
                             LogCallSite site) const {
    static const DefaultCurrentInstantProvider provider;
    auto identity = resolvedUserIdentity(options.userIdentityOverride);
    auto info = mergedLowCardinalityUserInfo(std::move(options.lowCardinalityUserInfo));
    return statscClient().measureLatency<T>(std::move(metric), std::move(tagKeyPrefix), std::move(tags),
                                            std::move(identity), std::move(info), site.sourceLocation(), provider,
                                            std::move(options.isolation), std::move(operation));
}

}  // namespace nvk
