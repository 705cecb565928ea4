/*
 * Records counts and histograms and delivers them to the configured services in batches. A metric
 * becomes a closure that takes a service; recordMetric() queues it, and the first of a batch
 * starts a task that sleeps for the window and then drains the queue. The drain goes through
 * performOnStatscServices(), which waits until configureServices() has supplied the service list.
 * flush() drains at once and also waits for batches that other drains have taken. The policy,
 * client cache, service queue and batches are process-wide, and code from other modules is mostly
 * called outside their locks.
 */
#include "nvk/Statsc.h"

#include "nvk/CheckedContinuation.h"
#include "nvk/LockedActionQueue.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/Sleep.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <unordered_map>
#include <vector>

namespace nvk {

namespace {

using ServiceList = std::shared_ptr<const std::vector<Statsc::ServiceRef>>;

// Counts and histograms wait here, in the order they were recorded, and go
// to the services in batches: a task per metric would wake a pool thread
// per metric. A batch leaves at most kMetricBatchWindow after its first
// metric, or at Statsc::flush().
struct MetricBatches {
    std::vector<Statsc::Operation> pending;
    // True from the first metric of a batch until a drain takes it, so one batch starts one timer.
    // flush() clears it too; the timer left behind then takes whatever is waiting when it fires,
    // which can only shorten the window for later metrics.
    bool drainScheduled = false;
    int running = 0;  // batches taken and not yet run on every service
    // Continuations of flush() calls that found batches running. The drain that brings running
    // back to 0 takes and resumes them.
    std::vector<CheckedContinuation<void>> idleWaiters;
};

constexpr Duration kMetricBatchWindow = Duration::milliseconds(100);

// Process-wide, never destroyed: metrics may be recorded during static
// destruction.
struct StatscState {
    // Must not hold null: isPolicyEnabled() dereferences it unchecked. It starts with the default
    // policy, and setPolicy() replaces null with that default.
    OSAllocatedUnfairLock<std::shared_ptr<const StatscPolicy>> policy{
        std::shared_ptr<const StatscPolicy>(std::make_shared<DefaultStatscPolicy>())};
    // Keyed by log name, so logs that share a name share one client.
    OSAllocatedUnfairLock<std::unordered_map<std::string, Statsc>> cache;
    LockedActionQueue<ServiceList> services;
    OSAllocatedUnfairLock<MetricBatches> batches;
};

StatscState& state() {
    static StatscState* value = new StatscState();
    return *value;
}

// True for empty text and for text made up of Unicode white space. A malformed UTF-8 sequence
// gives a negative character and counts as not blank.
bool isBlank(std::string_view text) {
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        UChar32 character;
        // Advances offset past the whole sequence, malformed ones included, so the loop ends.
        U8_NEXT(text.data(), offset, length, character);
        if (character < 0 || !u_isUWhiteSpace(character)) return false;
    }
    return true;
}

// Runs the operation on one service after another and resumes the continuation once, after the
// last. The parameters are taken by value because the coroutine frame has to keep them alive
// across its suspensions.
Async<void> runOnServices(Statsc::Operation operation, ServiceList services, CheckedContinuation<void> continuation) {
    for (const auto& service : *services) {
        try {
            co_await operation(service);
        } catch (...) {
            // Back-ends do not fail; one that throws anyway must not keep
            // the caller waiting.
        }
    }
    continuation.resume();
}

// Each metric of the batch on one service, in order; one that throws does
// not keep the others from it.
Async<void> runBatchOn(std::shared_ptr<const std::vector<Statsc::Operation>> batch, Statsc::ServiceRef service) {
    for (const auto& operation : *batch) {
        try {
            co_await operation(service);
        } catch (...) {
        }
    }
}

// Hands the metrics waiting now to the services and returns once they have
// run on every one (waits while the service queue is pending).
Async<void> drainMetrics() {
    auto batch = std::make_shared<std::vector<Statsc::Operation>>();
    // These changes belong under one lock. A metric recorded afterwards finds drainScheduled false
    // and starts its own timer, and flush() can't find a batch that has left pending but is not
    // yet counted in running. An empty batch is not counted, because the early return below would
    // skip the decrement.
    state().batches.withLock([&](MetricBatches& batches) {
        batch->swap(batches.pending);
        batches.drainScheduled = false;
        if (!batch->empty()) ++batches.running;
    });
    if (batch->empty()) co_return;
    // Named, not a temporary of the co_await expression: GCC 12 destroys
    // such temporaries twice.
    Statsc::Operation operation = [shared = std::shared_ptr<const std::vector<Statsc::Operation>>(std::move(batch))](
                                      const Statsc::ServiceRef& service) { return runBatchOn(shared, service); };
    co_await Statsc::performOnStatscServices(std::move(operation));
    // The waiters are collected under the lock but resumed after it, since the code they continue
    // with may record metrics or flush, which takes the same lock.
    auto waiters = state().batches.withLock([](MetricBatches& batches) {
        --batches.running;
        std::vector<CheckedContinuation<void>> idle;
        if (batches.running == 0) idle.swap(batches.idleWaiters);
        return idle;
    });
    for (const auto& waiter : waiters) waiter.resume();
}

Async<void> drainMetricsAfterWindow() {
    try {
        co_await sleep(kMetricBatchWindow);
    } catch (...) {
        // Cancelled: the batch leaves now.
    }
    co_await drainMetrics();
}

// The policy is checked when the metric is recorded: with it disabled the metric is dropped, not
// held for later. Three metrics within one window give one task: the first sets drainScheduled and
// starts it, the other two are just appended.
void recordMetric(Statsc::Operation operation) {
    if (!Statsc::isPolicyEnabled()) return;
    const bool schedule = state().batches.withLock([&](MetricBatches& batches) {
        batches.pending.push_back(std::move(operation));
        if (batches.drainScheduled) return false;
        batches.drainScheduled = true;
        return true;
    });
    // Started outside the lock, because the task's drain needs that lock itself.
    if (schedule) Task<void>([] { return drainMetricsAfterWindow(); });
}

Async<void> configureServices(std::vector<Statsc::ServiceRef> services, StatscTags globalTags) {
    StatscTags present;
    for (auto& [key, value] : globalTags) {
        // Tags without a value are left out of the global tags.
        if (value) present.emplace(key, std::move(value));
    }
    // configure() checked the policy before starting this task, but it may have changed since.
    // Returning here leaves the service queue unconfigured.
    if (!Statsc::isPolicyEnabled()) co_return;
    for (const auto& service : services) {
        try {
            // Global tags are set before the queue is configured, so metrics that waited for the
            // services don't reach them ahead of the tags.
            co_await service->setGlobalTags(present);
        } catch (...) {
            // As when metrics run on the services: one back-end that throws
            // must not leave the queue pending for every other one.
        }
    }
    state().services.configure(std::make_shared<const std::vector<Statsc::ServiceRef>>(std::move(services)));
}

}  // namespace

bool StatscCharacterSet::contains(char32_t character) const {
    const auto c = static_cast<UChar32>(character);
    if (character == U'_' || character == U'-' || character == U'.' || character == U':' || character == U'/') {
        return true;
    }
    // Goes by Unicode category, so lowercase letters and decimal digits of other scripts pass too:
    // 'a' and 'é' are allowed, 'A' and a space are not.
    const auto type = u_charType(c);
    return type == U_LOWERCASE_LETTER || type == U_DECIMAL_DIGIT_NUMBER;
}

const StatscCharacterSet& Statsc::allowedCharacters() {
    // Allocated once and not freed, so the reference stays valid during static destruction.
    static const StatscCharacterSet* characters = new StatscCharacterSet();
    return *characters;
}

// Relies on namespace_ being declared before log_: members are initialised in declaration order,
// and log.name() must be read before the parameter is moved from.
Statsc::Statsc(Log log) : namespace_(std::string(log.name())), log_(std::move(log)) {
    if (isBlank(namespace_.rawValue)) {
        Log::statsc().assertionFailure("Statsc name can't be empty", {}, NVK_LOG_SITE("init(log:)"));
    }
    if (namespace_.rawValue == "internal") {
        Log::statsc().assertionFailure("Namespace 'internal' is reserved for internal use", {},
                                       NVK_LOG_SITE("init(log:)"));
    }
}

// Returns a copy of the cached client for this log's name. Two threads that miss together each
// make one and the later insert stays in the cache; both were built from a log of the same name.
Statsc Log::statscClient() const {
    const std::string key(name_);
    auto& cache = state().cache;
    auto cached = cache.withLock([&](auto& entries) -> std::optional<Statsc> {
        const auto found = entries.find(key);
        if (found == entries.end()) return std::nullopt;
        return found->second;
    });
    if (cached) return *cached;
    Statsc made(*this);  // outside the lock: it may report on the "statsc" log
    cache.withLock([&](auto& entries) { entries.insert_or_assign(key, made); });
    return made;
}

void Statsc::setPolicy(std::shared_ptr<const StatscPolicy> policy) {
    if (!policy) policy = std::make_shared<DefaultStatscPolicy>();
    state().policy.exchange(std::move(policy));
}

bool Statsc::isPolicyEnabled() {
    // isEnabled() runs while the lock is held, so a policy that records a metric or calls
    // setPolicy() from it would ask for the same lock again.
    return state().policy.withLock([](const std::shared_ptr<const StatscPolicy>& policy) {
        return policy->isEnabled();
    });
}

// Returns at once; a task does the work. Metrics recorded before it finishes wait in the batches
// and the service queue.
void Statsc::configure(std::vector<ServiceRef> services, Tags globalTags) {
    if (!isPolicyEnabled()) return;
    Task<void>([services = std::move(services), globalTags = std::move(globalTags)]() {
        return configureServices(services, globalTags);
    });
}

// Goes straight to the service queue, not through the batches, so the tags can reach a service
// before metrics recorded shortly earlier. Await flush() first where that order matters.
void Statsc::setGlobalTags(Tags tags) {
    performOnStatscServicesInTask(
        [tags = std::move(tags)](const ServiceRef& service) { return service->setGlobalTags(tags); });
}

// Completes when runOnServices() resumes the continuation, that is, after the last service has run
// the operation. Before the services are configured, the caller stays suspended.
Async<void> Statsc::performOnStatscServices(Operation operation) {
    // The operation (which holds the metric's arguments) is moved along,
    // never copied: while the queue is pending only the queued action holds it.
    co_await withCheckedContinuation<void>(
        [&operation](CheckedContinuation<void> continuation) {
            state().services.perform(
                [operation = std::move(operation), continuation](const ServiceList& services) mutable {
                    // The queued action merely starts a task, so the queue does not have to wait
                    // for the back-ends.
                    Task<void>([operation = std::move(operation), continuation, services]() mutable {
                        return runOnServices(std::move(operation), services, continuation);
                    });
                });
        },
        "performOnStatscServices(_:)");
}

// Draining comes first, so that metrics still inside their window are sent too. If any are waiting
// and the services are not configured yet, this does not return until they are.
Async<void> Statsc::flush() {
    co_await drainMetrics();
    // Batches that other drains took before this one still have to finish.
    co_await withCheckedContinuation<void>(
        [](CheckedContinuation<void> continuation) {
            // Checking running and adding the waiter happen under the lock that also guards the
            // decrement. Otherwise the last batch could finish in between and the waiter would not
            // be resumed by it.
            const bool idle = state().batches.withLock([&](MetricBatches& batches) {
                if (batches.running == 0) return true;
                batches.idleWaiters.push_back(continuation);
                return false;
            });
            if (idle) continuation.resume();
        },
        "flush()");
}

// Callers get a task to await in either case; with the policy disabled it does nothing.
Task<void> Statsc::performOnStatscServicesInTask(Operation operation) {
    if (!isPolicyEnabled()) {
        return Task<void>([]() -> Async<void> { co_return; });
    }
    return Task<void>(
        [operation = std::move(operation)]() mutable { return performOnStatscServices(std::move(operation)); });
}

void Statsc::count(std::string metric, std::int64_t value, std::string tagKeyPrefix, Tags tags,
                   std::optional<LogUserIdentity> userIdentityOverride, std::optional<Tags> lowCardinalityUserInfo,
                   LogCallSite site, bool prefixesTagKeys) const {
    // Identity, user info and location are settled now and captured by value, since the metric is
    // sent later from another task.
    auto identity = log_.resolvedUserIdentity(userIdentityOverride);
    auto info = log_.mergedLowCardinalityUserInfo(std::move(lowCardinalityUserInfo));
    auto location = site.sourceLocation();
    if (value < 1) log_.assertionFailure("Count must be greater than 0: " + std::to_string(value), {}, location);
    // Without prefixing, the tags go out unchanged and tagKeyPrefix is not checked.
    if (prefixesTagKeys) tags = addingKeyPrefix(tags, tagKeyPrefix);
    recordMetric([ns = namespace_, metric = std::move(metric), tags = std::move(tags), value,
                  identity = std::move(identity), info = std::move(info),
                  location = std::move(location)](const ServiceRef& service) {
        return service->count(ns, metric, tags, value, identity, info, location.file, location.line,
                              location.function);
    });
}

void Statsc::histogram(std::string metric, double value, std::string tagKeyPrefix, Tags tags,
                       std::optional<LogUserIdentity> userIdentityOverride, std::optional<Tags> lowCardinalityUserInfo,
                       LogCallSite site) const {
    auto identity = log_.resolvedUserIdentity(userIdentityOverride);
    auto info = log_.mergedLowCardinalityUserInfo(std::move(lowCardinalityUserInfo));
    auto location = site.sourceLocation();
    // Written as a negation so that NaN is caught as well; value < 0 would be false for it. A
    // rejected value is not recorded.
    if (!(value >= 0)) {
        log_.assertionFailure("Histogram value must be greater than or equal to 0: " + floatingPointText(value), {},
                              location);
        Task<void>([]() -> Async<void> { co_return; });
        return;
    }
    sendHistogram(std::move(metric), value, addingKeyPrefix(tags, tagKeyPrefix), std::move(identity),
                  std::move(info), std::move(location));
}

void Statsc::recordLatency(std::string metric, const std::string& tagKeyPrefix, Tags tags, Duration duration,
                           std::optional<LogUserIdentity> identity, std::optional<Tags> lowCardinalityUserInfo,
                           SourceLocation sourceLocation) const {
    if (duration < Duration::zero()) {
        log_.assertionFailure("Negative latency, this is likely a programmer error", {}, sourceLocation);
    }
    const auto milliseconds = duration.milliseconds();
    // Anything below 1 ms is sent as 1: 0 ms becomes 1.0, while 250 ms stays 250.0.
    const double value = milliseconds < 1 ? 1.0 : static_cast<double>(milliseconds);
    sendHistogram(std::move(metric), value, addingKeyPrefix(tags, tagKeyPrefix), std::move(identity),
                  std::move(lowCardinalityUserInfo), std::move(sourceLocation));
}

// Shared last step of histogram() and recordLatency(). The tags must already carry their prefix,
// and the identity is sent as given.
void Statsc::sendHistogram(std::string metric, double value, Tags tags, std::optional<LogUserIdentity> identity,
                           std::optional<Tags> lowCardinalityUserInfo, SourceLocation sourceLocation) const {
    recordMetric([ns = namespace_, metric = std::move(metric), tags = std::move(tags), value,
                  identity = std::move(identity), info = std::move(lowCardinalityUserInfo),
                  location = std::move(sourceLocation)](const ServiceRef& service) {
        return service->histogram(ns, metric, tags, value, identity, info, location.file, location.line,
                                  location.function);
    });
}

// Puts the prefix and a dot before keys that don't have them yet. With prefix "app", "screen"
// becomes "app.screen" and "app.id" stays; "apple" becomes "app.apple", because the comparison
// includes the dot.
StatscTags addingKeyPrefix(const StatscTags& tags, std::string_view prefix) {
    if (isBlank(prefix)) {
        Log::statsc().assertionFailure("Key prefix must not be empty", {}, NVK_LOG_SITE("addingKeyPrefix(_:)"));
    }
    // Comes after the blank check, so a blank prefix is reported even when there are no tags.
    if (tags.empty()) return tags;
    std::string dotted(prefix);
    if (dotted.empty() || dotted.back() != '.') dotted += '.';
    StatscTags result;
    // Keys that already carry the prefix go in first. try_emplace() below does not overwrite, so
    // {"app.id": 1, "id": 2} keeps 1 for "app.id" whatever the order of the map.
    for (const auto& [key, value] : tags) {
        if (key.starts_with(dotted)) result.insert_or_assign(key, value);
    }
    for (const auto& [key, value] : tags) {
        if (!key.starts_with(dotted)) result.try_emplace(dotted + key, value);
    }
    return result;
}

URL appendingStatscFlushPath(const URL& base) {
    return base.appendingPathComponent("ces").appendingPathComponent("statsc").appendingPathComponent("flush");
}

void Log::count(std::string metric, std::int64_t value, std::string tagKeyPrefix, LogMetricOptions options,
                LogCallSite site) const {
    // The cached client may hold a different log of the same name, so identity and user info are
    // resolved on this log and handed over as overrides.
    auto identity = resolvedUserIdentity(options.userIdentityOverride);
    auto info = mergedLowCardinalityUserInfo(std::move(options.lowCardinalityUserInfo));
    statscClient().count(std::move(metric), value, std::move(tagKeyPrefix), std::move(options.tags),
                         std::move(identity), std::move(info), site, options.prefixesTagKeys);
}

void Log::histogram(std::string metric, double value, std::string tagKeyPrefix, LogMetricOptions options,
                    LogCallSite site) const {
    auto identity = resolvedUserIdentity(options.userIdentityOverride);
    auto info = mergedLowCardinalityUserInfo(std::move(options.lowCardinalityUserInfo));
    statscClient().histogram(std::move(metric), value, std::move(tagKeyPrefix), std::move(options.tags),
                             std::move(identity), std::move(info), site);
}

}  // namespace nvk
