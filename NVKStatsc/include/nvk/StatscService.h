#pragma once
// The default metrics back-end: counters and histogram values aggregated
// in memory per key (namespace, metric, tags, user tags) and sent to the
// maker's metrics endpoint ("/ces/statsc/flush", through the signed-out
// client) 60 s after the first recording. Failed sends are counted; the
// count goes with the next send as the counter "internal"/"post_errors"
// until a send succeeds, and the 11th consecutive failure drops it.
// The aggregates of a failed send are lost; nothing is sent at exit.
// A counter's sum stops at the largest (or smallest) 64-bit value rather
// than wrapping.
//
// A non-finite histogram value is dropped when recorded (with one warning
// per service): the encoder refuses it, and one such value would otherwise
// fail the whole request and lose every aggregate of its interval.
//
// StatscService is an actor (its own serial executor); the aggregation
// itself is StatscAggregates, a plain value.

#include "nvk/Async.h"
#include "nvk/BuildInfo.h"
#include "nvk/Duration.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Statsc.h"
#include "nvk/Task.h"
#include "nvk/URL.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nvk {

class Decoder;
class Encoder;
class LoggedOutAPI;

using StatscAPITags = std::map<std::string, StatscAnyAPITagValue, std::less<>>;
using StatscOptionalAPITags = std::map<std::string, std::optional<StatscAnyAPITagValue>, std::less<>>;

// One send. Empty lists and tag maps write no key.
struct StatscFlushRequest {
    struct Counter {
        std::string statscNamespace;
        std::string metric;
        StatscAPITags tags;
        std::int64_t value = 0;
        bool operator==(const Counter&) const = default;
    };
    struct Histogram {
        std::string statscNamespace;
        std::string metric;
        StatscAPITags tags;
        std::vector<double> values;
        bool operator==(const Histogram&) const = default;
    };
    std::vector<Counter> counters;
    std::vector<Histogram> histograms;
    std::string clientType;
    void encode(Encoder& encoder) const;
};

struct StatscFlushResponse {
    bool success = false;
    static StatscFlushResponse decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
};

// What one send may cost: its answer ({"success": ...}) is read up to
// this many bytes, and the whole request ends at the deadline, so an answer
// that is oversized, trickles or never ends is a failed send.
inline constexpr std::size_t kStatscFlushMaxAnswerBytes = 64 * 1024;
inline constexpr std::chrono::milliseconds kStatscFlushDeadline{2 * 60 * 1000};

// `flushStatsc(_:)`: the request posted as JSON to url (statscFlushURL()
// by default) with retry policy none; the answer's "success". Every failure
// reaches the caller.
Async<bool> flushStatsc(std::shared_ptr<LoggedOutAPI> api, StatscFlushRequest request, URL url,
                        std::chrono::milliseconds deadline = kStatscFlushDeadline);
Async<bool> flushStatsc(std::shared_ptr<LoggedOutAPI> api, StatscFlushRequest request);

// "ios", "macos", "watchos", "visionos", "windows".
std::string statscClientType(BuildInfo::Platform platform);

struct StatscMetricKey {
    std::string statscNamespace;
    std::string metric;
    StatscAPITags tags;
    StatscOptionalAPITags additionalGlobalTags;
    bool operator==(const StatscMetricKey&) const = default;
};

struct StatscMetricKeyHash {
    std::size_t operator()(const StatscMetricKey& key) const noexcept;
};

// A recording's key as the caller gave it (absent call tags dropped; user
// tags as given, none and empty alike). Recordings are summed under it
// without converting anything; keys that convert to one StatscMetricKey
// are merged when the request is built. The call tags are a flat list in
// name order: every recording compares against them, and a tree walk per
// tag was a tenth of a count's cost.
struct StatscRawMetricKey {
    struct Tag {
        std::string name;
        StatscTagValue value;
        bool operator==(const Tag&) const = default;
    };
    std::string statscNamespace;
    std::string metric;
    std::vector<Tag> tags;
    StatscTags userTags;
};

struct StatscRawMetricKeyView {
    std::string_view statscNamespace;
    std::string_view metric;
    const StatscTags& tags;
    const std::optional<StatscTags>& userTags;
};

// Not noexcept, on purpose: the standard map then keeps each entry's hash
// and compares it before the keys, so a bucket's other entries cost one
// integer comparison instead of a comparison of their texts and tags.
struct StatscRawMetricKeyHash {
    using is_transparent = void;
    std::size_t operator()(const StatscRawMetricKey& key) const;
    std::size_t operator()(const StatscRawMetricKeyView& key) const;
};

struct StatscRawMetricKeyEqual {
    using is_transparent = void;
    bool operator()(const StatscRawMetricKey& a, const StatscRawMetricKey& b) const;
    bool operator()(const StatscRawMetricKeyView& a, const StatscRawMetricKey& b) const;
    bool operator()(const StatscRawMetricKey& a, const StatscRawMetricKeyView& b) const { return (*this)(b, a); }
};

// Aggregates per raw key, in the order they were first recorded. Open
// addressing over a power-of-two table of (hash, index) slots: a look-up
// is one mask and a scan of adjacent slots, where the standard map paid an
// integer division per bucket step and a pointer per entry. Keys with the
// same hash are still compared in full, so nothing is ever merged by hash.
template <class Value>
class StatscAggregateTable {
public:
    struct Entry {
        StatscRawMetricKey key;
        Value value;
    };
    Value* find(const StatscRawMetricKeyView& key, std::size_t hash);
    // The entry whose key satisfies isKey(key) among those of this hash.
    template <class IsKey>
    Value* findIf(std::size_t hash, const IsKey& isKey);
    // key is not in the table yet.
    Value& insert(StatscRawMetricKey key, std::size_t hash, Value value);
    std::vector<Entry>& entries() noexcept { return entries_; }
    bool empty() const noexcept { return entries_.empty(); }
    void clear() noexcept;

private:
    struct Slot {
        std::size_t hash = 0;
        std::uint32_t index = kEmpty;
    };
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    void grow();

    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
};

// The aggregates between two sends.
class StatscAggregates {
public:
    // Merged in: a new value replaces the old one, an absent one too.
    void setGlobalTags(const StatscTags& tags);
    void count(const std::string& statscNamespace, const std::string& metric, const StatscTags& tags,
               std::int64_t value, const std::optional<StatscTags>& lowCardinalityUserInfo);
    // False (nothing kept) for a value that is not finite.
    bool histogram(const std::string& statscNamespace, const std::string& metric, const StatscTags& tags,
                   double value, const std::optional<StatscTags>& lowCardinalityUserInfo);
    bool isEmpty() const { return counters_.empty() && histograms_.empty(); }
    // Everything gathered as one request (tags: the call's, then the global
    // ones over them, then the user's; absent values removed), with
    // "internal"/"post_errors" last when postErrors is 1 or more; the
    // aggregates are emptied.
    StatscFlushRequest takeRequest(std::string clientType, std::int64_t postErrors);

private:
    StatscOptionalAPITags globalTags_;
    StatscAggregateTable<std::int64_t> counters_;
    StatscAggregateTable<std::vector<double>> histograms_;
};

class StatscService final : public StatscServiceProtocol, public std::enable_shared_from_this<StatscService> {
public:
    using Sleep = std::function<Async<void>(Duration)>;
    using Flush = std::function<Async<bool>(StatscFlushRequest)>;
    struct Options {
        BuildInfo::Platform platform = BuildInfo::Platform::macOS;
        // Waits on the service's clock; nvk::sleep when empty.
        Sleep sleep{};
        // Sends one request; the container's "loggedOutAPI" to
        // statscFlushURL() (on the main executor) when empty.
        Flush flush{};
    };
    static constexpr std::int64_t maxMetricPostErrorCount = 10;
    static Duration postInterval() { return Duration::seconds(60); }

    static std::shared_ptr<StatscService> make(Options options);

    Async<void> setGlobalTags(StatscTags tags) override;
    Async<void> count(StatscNamespace statscNamespace, std::string metric, StatscTags tags, std::int64_t value,
                      std::optional<LogUserIdentity> userIdentityOverride, std::optional<StatscTags> lowCardinalityUserInfo,
                      std::string file, std::uint64_t line, std::string function) override;
    Async<void> histogram(StatscNamespace statscNamespace, std::string metric, StatscTags tags, double value,
                          std::optional<LogUserIdentity> userIdentityOverride,
                          std::optional<StatscTags> lowCardinalityUserInfo, std::string file, std::uint64_t line,
                          std::string function) override;

    // Whether a send is in flight (its answer not yet handled).
    Async<bool> isSending();

    explicit StatscService(Options options);

private:
    void scheduleIfNeeded();
    void startTimer();
    void postMetrics();
    void handleFlushSuccess();
    void handleFlushError();
    static Async<void> timer(std::shared_ptr<StatscService> self);
    static Async<void> upload(std::shared_ptr<StatscService> self, StatscFlushRequest request);

    const std::shared_ptr<SerialExecutor> executor_ = SerialExecutor::make("StatscService");
    Options options_;
    // On executor_ only.
    StatscAggregates aggregates_;
    bool isScheduled_ = false;
    bool warnedNonFinite_ = false;
    std::int64_t metricPostErrorCount_ = 0;
    std::optional<Task<void>> pendingRequestTask_;
};

}  // namespace nvk
