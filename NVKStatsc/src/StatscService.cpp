// The metrics service: aggregation per key, the 60 s timer, the send
// through the signed-out client and the count of failed sends.

#include "nvk/StatscService.h"

#include "nvk/BaseAPI.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/Decoder.h"
#include "nvk/Encoder.h"
#include "nvk/ErrorClassification.h"
#include "nvk/Hashing.h"
#include "nvk/LoggedOutAPI.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sleep.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstring>

namespace nvk {

namespace statsc_service {

constexpr std::string_view kStatscServiceFile = "NVKStatsc/StatscService";

nlohmann::json tagsJSON(const StatscAPITags& tags) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [name, value] : tags) to_json(json[name], value);
    return json;
}

void encodeEntry(KeyedEncodingContainer& container, const std::string& statscNamespace, const std::string& metric,
                 const StatscAPITags& tags) {
    container.encode("namespace", statscNamespace);
    container.encode("metric", metric);
    // Tag names are written exactly as given, never key-converted.
    if (!tags.empty()) container.superEncoder("tags").encodeJSON(tagsJSON(tags));
}

StatscAPITags keyTags(const StatscTags& tags) {
    StatscAPITags result;
    for (const auto& [name, value] : tags) {
        if (value) result.emplace(name, value->apiTagValue());
    }
    return result;
}

StatscOptionalAPITags optionalTags(const std::optional<StatscTags>& tags) {
    StatscOptionalAPITags result;
    if (!tags) return result;
    for (const auto& [name, value] : *tags) result.emplace(name, anyAPITagValue(value));
    return result;
}

// The call's tags, the global ones over them, the user's over both; absent
// values remove the tag.
StatscAPITags sentTags(const StatscMetricKey& key, const StatscOptionalAPITags& global) {
    StatscOptionalAPITags merged(key.tags.begin(), key.tags.end());
    for (const auto& [name, value] : global) merged.insert_or_assign(name, value);
    for (const auto& [name, value] : key.additionalGlobalTags) merged.insert_or_assign(name, value);
    StatscAPITags result;
    for (auto& [name, value] : merged) {
        if (value) result.emplace(name, std::move(*value));
    }
    return result;
}

void warnNonFiniteOnce(double value) {
    static std::atomic<bool> warned{false};
    if (warned.exchange(true)) return;
    Log::statsc().warn("Dropped a histogram value that is not finite: " + floatingPointText(value), {},
                       LogCallSite(kStatscServiceFile, __LINE__, "histogram(_:metric:tags:value:)"));
}

// The aggregation's key hash runs once per recording over a handful of
// short texts (namespace, metric, tag names); a call of the library's
// string hash per text cost more than the look-up itself. Texts are read
// eight bytes at a time and mixed by multiplication; tag values keep their
// own hash.
class KeyHasher {
public:
    void add(std::string_view text) noexcept {
        const char* bytes = text.data();
        std::size_t left = text.size();
        while (left >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes, 8);
            mix(word);
            bytes += 8;
            left -= 8;
        }
        mix(tailWord(bytes, left) ^ (static_cast<std::uint64_t>(text.size()) << 56));
    }
    void add(std::uint64_t value) noexcept { mix(value); }
    std::size_t value() const noexcept {
        std::uint64_t h = state_;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }

private:
    // The last 0 to 7 bytes as one word, with fixed-size loads only.
    static std::uint64_t tailWord(const char* bytes, std::size_t count) noexcept {
        if (count >= 4) {
            std::uint32_t first;
            std::uint32_t last;
            std::memcpy(&first, bytes, 4);
            std::memcpy(&last, bytes + count - 4, 4);
            return (static_cast<std::uint64_t>(first) << 32) | last;
        }
        if (count == 0) return 0;
        const auto byte = [bytes](std::size_t at) { return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at])); };
        return (byte(0) << 16) | (byte(count / 2) << 8) | byte(count - 1);
    }

    void mix(std::uint64_t word) noexcept {
        state_ = (state_ ^ word) * 0x9e3779b97f4a7c15ULL;
        state_ ^= state_ >> 29;
    }
    std::uint64_t state_ = 0x243f6a8885a308d3ULL;
};

void hashTags(KeyHasher& hasher, const StatscTags& tags, bool skipsAbsent) {
    for (const auto& [name, value] : tags) {
        if (!value && skipsAbsent) continue;
        hasher.add(name);
        hasher.add(value ? value->hashValue() : 0);
    }
}

// a with its absent values skipped equals b (which has none).
bool sameTagsSkippingAbsent(const StatscTags& a, const StatscTags& b) {
    auto other = b.begin();
    for (const auto& [name, value] : a) {
        if (!value) continue;
        if (other == b.end() || other->first != name || !(*other->second == *value)) return false;
        ++other;
    }
    return other == b.end();
}

StatscTags presentTags(const StatscTags& tags) {
    StatscTags result;
    for (const auto& [name, value] : tags) {
        if (value) result.emplace(name, value);
    }
    return result;
}

StatscRawMetricKey ownedKey(const StatscRawMetricKeyView& view) {
    return {std::string(view.statscNamespace), std::string(view.metric), presentTags(view.tags),
            view.userTags ? *view.userTags : StatscTags{}};
}

StatscMetricKey convertedKey(const StatscRawMetricKey& raw) {
    return {raw.statscNamespace, raw.metric, keyTags(raw.tags), optionalTags(raw.userTags)};
}

Async<bool> flushThroughContainer(StatscFlushRequest request) {
    co_await MainExecutor::shared().hop();
    auto api = loggedOutAPIRegistration().resolve();
    co_return co_await flushStatsc(std::move(api), std::move(request));
}

}  // namespace statsc_service

void StatscFlushRequest::encode(Encoder& encoder) const {
    auto container = encoder.container();
    if (!counters.empty()) {
        auto list = container.nestedUnkeyedContainer("counters");
        for (const auto& counter : counters) {
            auto entry = list.nestedContainer();
            statsc_service::encodeEntry(entry, counter.statscNamespace, counter.metric, counter.tags);
            entry.encode("value", counter.value);
        }
    }
    if (!histograms.empty()) {
        auto list = container.nestedUnkeyedContainer("histograms");
        for (const auto& histogram : histograms) {
            auto entry = list.nestedContainer();
            statsc_service::encodeEntry(entry, histogram.statscNamespace, histogram.metric, histogram.tags);
            auto values = entry.nestedUnkeyedContainer("values");
            for (const double value : histogram.values) values.encode(value);
        }
    }
    container.encode("clientType", clientType);
}

StatscFlushResponse StatscFlushResponse::decode(Decoder& decoder) {
    return StatscFlushResponse{decoder.container().decode<bool>("success")};
}

void StatscFlushResponse::encode(Encoder& encoder) const { encoder.container().encode("success", success); }

Async<bool> flushStatsc(std::shared_ptr<LoggedOutAPI> api, StatscFlushRequest request, URL url) {
    BaseAPI::RequestOptions options{.retryPolicy = BaseAPI::RetryPolicy::none};
    options.location = SourceLocation{std::string(statsc_service::kStatscServiceFile), 0, "flushStatsc(_:)"};
    const auto response = co_await api->post<StatscFlushResponse>(request, std::move(url), std::move(options));
    co_return response.success;
}

Async<bool> flushStatsc(std::shared_ptr<LoggedOutAPI> api, StatscFlushRequest request) {
    return flushStatsc(std::move(api), std::move(request), statscFlushURL());
}

std::string statscClientType(BuildInfo::Platform platform) {
    switch (platform) {
        case BuildInfo::Platform::iOS: return "ios";
        case BuildInfo::Platform::macOS: return "macos";
        case BuildInfo::Platform::watchOS: return "watchos";
        case BuildInfo::Platform::visionOS: return "visionos";
        case BuildInfo::Platform::windows: break;
    }
    return "windows";
}

std::size_t StatscMetricKeyHash::operator()(const StatscMetricKey& key) const noexcept {
    std::size_t seed = std::hash<std::string>()(key.statscNamespace);
    hashCombine(seed, key.metric);
    for (const auto& [name, value] : key.tags) {
        hashCombine(seed, name);
        hashCombine(seed, value.hashValue());
    }
    for (const auto& [name, value] : key.additionalGlobalTags) {
        hashCombine(seed, name);
        hashCombine(seed, value ? value->hashValue() : 0);
    }
    return seed;
}

void StatscAggregates::setGlobalTags(const StatscTags& tags) {
    for (const auto& [name, value] : tags) globalTags_.insert_or_assign(name, anyAPITagValue(value));
}

std::size_t StatscRawMetricKeyHash::operator()(const StatscRawMetricKey& key) const {
    statsc_service::KeyHasher hasher;
    hasher.add(key.statscNamespace);
    hasher.add(key.metric);
    statsc_service::hashTags(hasher, key.tags, true);
    statsc_service::hashTags(hasher, key.userTags, false);
    return hasher.value();
}

std::size_t StatscRawMetricKeyHash::operator()(const StatscRawMetricKeyView& key) const {
    statsc_service::KeyHasher hasher;
    hasher.add(key.statscNamespace);
    hasher.add(key.metric);
    statsc_service::hashTags(hasher, key.tags, true);
    if (key.userTags) statsc_service::hashTags(hasher, *key.userTags, false);
    return hasher.value();
}

bool StatscRawMetricKeyEqual::operator()(const StatscRawMetricKey& a, const StatscRawMetricKey& b) const {
    return a.statscNamespace == b.statscNamespace && a.metric == b.metric && a.tags == b.tags &&
           a.userTags == b.userTags;
}

bool StatscRawMetricKeyEqual::operator()(const StatscRawMetricKeyView& a, const StatscRawMetricKey& b) const {
    if (a.statscNamespace != b.statscNamespace || a.metric != b.metric) return false;
    if (!statsc_service::sameTagsSkippingAbsent(a.tags, b.tags)) return false;
    return a.userTags ? *a.userTags == b.userTags : b.userTags.empty();
}

void StatscAggregates::count(const std::string& statscNamespace, const std::string& metric, const StatscTags& tags,
                             std::int64_t value, const std::optional<StatscTags>& lowCardinalityUserInfo) {
    const StatscRawMetricKeyView view{statscNamespace, metric, tags, lowCardinalityUserInfo};
    if (const auto found = counters_.find(view); found != counters_.end()) {
        found->second += value;
        return;
    }
    counters_.emplace(statsc_service::ownedKey(view), value);
}

bool StatscAggregates::histogram(const std::string& statscNamespace, const std::string& metric,
                                 const StatscTags& tags, double value,
                                 const std::optional<StatscTags>& lowCardinalityUserInfo) {
    if (!std::isfinite(value)) return false;
    const StatscRawMetricKeyView view{statscNamespace, metric, tags, lowCardinalityUserInfo};
    if (const auto found = histograms_.find(view); found != histograms_.end()) {
        found->second.push_back(value);
        return true;
    }
    histograms_.emplace(statsc_service::ownedKey(view), std::vector<double>{value});
    return true;
}

StatscFlushRequest StatscAggregates::takeRequest(std::string clientType, std::int64_t postErrors) {
    // Raw keys that convert alike (a tag 1 and a tag "1") are one aggregate.
    std::unordered_map<StatscMetricKey, std::int64_t, StatscMetricKeyHash> counters;
    for (auto& [raw, sum] : counters_) counters[statsc_service::convertedKey(raw)] += sum;
    std::unordered_map<StatscMetricKey, std::vector<double>, StatscMetricKeyHash> histograms;
    for (auto& [raw, values] : histograms_) {
        auto& merged = histograms[statsc_service::convertedKey(raw)];
        merged.insert(merged.end(), values.begin(), values.end());
    }
    counters_.clear();
    histograms_.clear();

    StatscFlushRequest request;
    request.clientType = std::move(clientType);
    request.counters.reserve(counters.size() + 1);
    for (auto& [key, sum] : counters) {
        request.counters.push_back({key.statscNamespace, key.metric, statsc_service::sentTags(key, globalTags_), sum});
    }
    request.histograms.reserve(histograms.size());
    for (auto& [key, values] : histograms) {
        request.histograms.push_back(
            {key.statscNamespace, key.metric, statsc_service::sentTags(key, globalTags_), std::move(values)});
    }
    if (postErrors >= 1) request.counters.push_back({"internal", "post_errors", {}, postErrors});
    return request;
}

StatscService::StatscService(Options options) : options_(std::move(options)) {
    if (!options_.sleep) options_.sleep = [](Duration duration) { return nvk::sleep(duration); };
    if (!options_.flush) options_.flush = statsc_service::flushThroughContainer;
}

std::shared_ptr<StatscService> StatscService::make(Options options) {
    return std::make_shared<StatscService>(std::move(options));
}

Async<void> StatscService::setGlobalTags(StatscTags tags) {
    auto self = shared_from_this();
    co_await self->executor_->hop();
    self->aggregates_.setGlobalTags(tags);
}

Async<void> StatscService::count(StatscNamespace statscNamespace, std::string metric, StatscTags tags,
                                 std::int64_t value, std::optional<LogUserIdentity>,
                                 std::optional<StatscTags> lowCardinalityUserInfo, std::string, std::uint64_t,
                                 std::string) {
    auto self = shared_from_this();
    co_await self->executor_->hop();
    self->aggregates_.count(statscNamespace.rawValue, metric, tags, value, lowCardinalityUserInfo);
    self->scheduleIfNeeded();
}

Async<void> StatscService::histogram(StatscNamespace statscNamespace, std::string metric, StatscTags tags,
                                     double value, std::optional<LogUserIdentity>,
                                     std::optional<StatscTags> lowCardinalityUserInfo, std::string, std::uint64_t,
                                     std::string) {
    auto self = shared_from_this();
    co_await self->executor_->hop();
    if (!self->aggregates_.histogram(statscNamespace.rawValue, metric, tags, value, lowCardinalityUserInfo)) {
        statsc_service::warnNonFiniteOnce(value);
        co_return;
    }
    self->scheduleIfNeeded();
}

Async<bool> StatscService::isSending() {
    auto self = shared_from_this();
    co_await self->executor_->hop();
    co_return self->pendingRequestTask_.has_value();
}

void StatscService::scheduleIfNeeded() {
    if (isScheduled_) return;
    if (aggregates_.isEmpty() && metricPostErrorCount_ < 1) return;
    startTimer();
}

void StatscService::startTimer() {
    isScheduled_ = true;
    Task<void>(TaskOptions{.name = "StatscService.timer", .executor = executor_},
               [self = shared_from_this()]() { return timer(self); });
}

Async<void> StatscService::timer(std::shared_ptr<StatscService> self) {
    ErrorPtr failure;
    try {
        co_await self->options_.sleep(postInterval());
    } catch (...) {
        failure = toError(std::current_exception());
    }
    co_await self->executor_->hop();
    if (failure && !isCancellation(failure)) {
        self->isScheduled_ = false;
        Log::statsc().error("Error during sleep for schedule", {.error = failure},
                            LogCallSite(statsc_service::kStatscServiceFile, __LINE__, "scheduleIfNeeded()"));
        co_return;
    }
    self->postMetrics();
}

void StatscService::postMetrics() {
    auto request = aggregates_.takeRequest(statscClientType(options_.platform), metricPostErrorCount_);
    pendingRequestTask_ = Task<void>(TaskOptions{.name = "StatscService.upload", .executor = executor_},
                                     [self = shared_from_this(), request = std::move(request)]() {
                                         return upload(self, request);
                                     });
}

Async<void> StatscService::upload(std::shared_ptr<StatscService> self, StatscFlushRequest request) {
    std::optional<bool> success;
    ErrorPtr failure;
    try {
        success = co_await self->options_.flush(std::move(request));
    } catch (...) {
        failure = toError(std::current_exception());
    }
    co_await self->executor_->hop();
    if (success == true) {
        self->handleFlushSuccess();
    } else {
        if (failure && !isCancellation(failure)) {
            Log::statsc().error("Error while flushing stats", {.error = failure},
                                LogCallSite(statsc_service::kStatscServiceFile, __LINE__, "postMetrics()"));
        }
        self->handleFlushError();
    }
    self->pendingRequestTask_.reset();
}

void StatscService::handleFlushSuccess() {
    metricPostErrorCount_ = 0;
    isScheduled_ = false;
    if (!aggregates_.isEmpty()) startTimer();
}

void StatscService::handleFlushError() {
    ++metricPostErrorCount_;
    if (metricPostErrorCount_ > maxMetricPostErrorCount) {
        metricPostErrorCount_ = 0;
        Log::statsc().warn("Exceeded maximum number of post errors. Dropping metrics.", {},
                           LogCallSite(statsc_service::kStatscServiceFile, __LINE__, "handleFlushError()"));
    }
    isScheduled_ = false;
    scheduleIfNeeded();
}

}  // namespace nvk
