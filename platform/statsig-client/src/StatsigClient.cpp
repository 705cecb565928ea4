/*
 * Serves gate, config and layer values from an in-memory snapshot and reports exposures and events
 * in batches. start publishes the cached snapshot, then fetches; an answer replaces the snapshot
 * and goes to the cache, unless the user changed meanwhile. Reads hash the name and look it up in
 * the snapshot, and the logging variants queue an exposure. Events move from pendingEvents to
 * outgoing, which one chain of tasks empties in order. The public methods are thin and work on a
 * shared State, which background tasks keep alive. One mutex guards the user, the queues and the
 * timers.
 */
#include "nvk/StatsigClient.h"

#include "nvk/JSONDecoder.h"
#include "nvk/ReadMostlyLock.h"
#include "nvk/RetryAfter.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/StatsigWire.h"
#include "nvk/Task.h"
#include "nvk/URLError.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"
#include "nvk/UUID.h"
#include "nvk/UserDefaults.h"

#include "nvk/JSON.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace nvk {

namespace {

constexpr std::string_view kSDKType = "nvk-cpp-client";
constexpr std::string_view kSDKVersion = "1.0.0";
// Users whose values the cache keeps; the oldest answer goes first.
constexpr std::size_t kMaximumCachedUsers = 10;
// A request that receives nothing for this long is abandoned (the
// completion ran at the initialization time-out long before); one that
// trickles is ended by the options' request deadline.
constexpr double kRequestTimeoutSeconds = 30;

// The text of a JSON value as it goes out. Texts from callers (event
// names, metadata, user fields) may hold invalid UTF-8: it is replaced, as
// the telemetry clients do, instead of failing the whole body.
std::string wireText(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An initialize answer larger than this is refused as a failed fetch (the
// cache and the values in use stay): it would be parsed at every start.
constexpr std::size_t kMaximumInitializeAnswerBytes = std::size_t{4} << 20;

// Every client of the process shares the cache's defaults key (or the
// provider's): its read-modify-write runs under one lock.
std::mutex& cacheUpdateMutex() {
    // Allocated once and not freed, so a cache update still running on another thread at process
    // exit finds a live mutex.
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Wall-clock time, which can jump when the clock is set. It is used for stamps only; the flush
// deadline uses the steady clock.
std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Hashing a name costs about as much as the rest of a read; a thread keeps
// the hashes of the names it read last.
struct NameHash {
    using is_transparent = void;
    // Together with equal_to<> this lets the map be searched with a string_view, so a hit builds
    // no std::string.
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// One map per thread, so no lock is needed. The returned reference holds until a later call on the
// same thread clears the map, so use it at once and do not store it.
const std::string& hashedNameCached(std::string_view name) {
    thread_local std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    // The whole map is emptied instead of evicting single names: with 512 names held, the next new
    // one leaves a map of one entry. This bounds the memory when callers make up names.
    if (cache.size() >= 512) cache.clear();
    return cache.emplace(std::string(name), statsigHashedName(name)).first->second;
}

nlohmann::json customFieldsJSON(const StatsigUser::CustomFields& fields) {
    auto object = nlohmann::json::object();
    for (const auto& [key, value] : fields) {
        // The visit assigns the alternative itself, so a number or a boolean stays one in JSON and
        // does not become text.
        std::visit([&, &k = key](const auto& v) { object[k] = v; }, value);
    }
    return object;
}

// The user as sent. Private attributes only in the initialize request.
nlohmann::json userJSON(const StatsigUser& user, bool includePrivateAttributes) {
    auto json = nlohmann::json::object();
    if (user.userID) json["userID"] = *user.userID;
    if (user.email) json["email"] = *user.email;
    if (user.ip) json["ip"] = *user.ip;
    if (user.country) json["country"] = *user.country;
    if (user.locale) json["locale"] = *user.locale;
    if (user.userAgent) json["userAgent"] = *user.userAgent;
    if (user.appVersion) json["appVersion"] = *user.appVersion;
    // Written even when empty, as is customIDs below, whereas the optional fields above are left
    // out when unset.
    json["custom"] = customFieldsJSON(user.custom);
    if (includePrivateAttributes && !user.privateAttributes.empty()) {
        json["privateAttributes"] = customFieldsJSON(user.privateAttributes);
    }
    auto customIDs = nlohmann::json::object();
    for (const auto& [key, value] : user.customIDs) customIDs[key] = value;
    json["customIDs"] = std::move(customIDs);
    // The nested braces make an object with one member, {"tier": ...}, not an array.
    if (user.environmentTier) json["statsigEnvironment"] = {{"tier", *user.environmentTier}};
    return json;
}

nlohmann::json metadataJSON(const StatsigMetadata& metadata) {
    auto json = nlohmann::json::object();
    // Pairs each wire name with a pointer to its optional field, so that one loop can leave out
    // the unset ones. A new metadata field needs a row here to be sent.
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"stableID", &metadata.stableID},           {"sessionID", &metadata.sessionID},
        {"sdkType", &metadata.sdkType},             {"sdkVersion", &metadata.sdkVersion},
        {"appIdentifier", &metadata.appIdentifier}, {"appVersion", &metadata.appVersion},
        {"deviceModel", &metadata.deviceModel},     {"deviceOS", &metadata.deviceOS},
        {"locale", &metadata.locale},               {"language", &metadata.language},
        {"systemVersion", &metadata.systemVersion}, {"systemName", &metadata.systemName},
    };
    for (const auto& [name, value] : fields) {
        if (*value) json[name] = **value;
    }
    return json;
}

// Key "k", user "u1" and the custom ID org=7 give the material "k\nu1\norg=7", which is then
// hashed. Only the SDK key, the user ID and the custom IDs count: users who differ just in email
// or custom fields share one cache entry, and a missing user ID equals an empty one. Changing the
// layout makes existing entries unreachable.
std::string defaultCacheKey(const std::string& sdkKey, const StatsigUser& user) {
    std::string material = sdkKey;
    material += '\n';
    material += user.userID.value_or("");
    for (const auto& [key, value] : user.customIDs) {
        material += '\n';
        material += key;
        material += '=';
        material += value;
    }
    return statsigHashedName(material);
}

std::vector<std::uint8_t> toBytes(const std::string& text) { return {text.begin(), text.end()}; }

ErrorPtr clientError(StatsigClientError::Code code, std::string message) {
    return makeError(StatsigClientError{code, std::move(message)});
}

// Runs a completion once: whichever of the answer and the time-out comes first.
struct OnceCompletion {
    std::atomic<bool> done{false};
    StatsigClient::Completion completion;
    std::shared_ptr<ScheduledJob> timeout;
    std::mutex timeoutMutex;

    void fire(const ErrorPtr& error) {
        // exchange returns the earlier value, so of two racing callers just one gets past this
        // line.
        if (done.exchange(true)) return;
        std::shared_ptr<ScheduledJob> job;
        {
            std::lock_guard lock(timeoutMutex);
            // Taken out under the lock because fetch may be storing the job at this moment; cancel
            // and the completion then run without the lock, as they may call other code.
            job = std::move(timeout);
        }
        if (job) job->cancel();
        if (completion) completion(error);
    }
};

}  // namespace

namespace {

// An event as the caller hands it over; it becomes JSON only when its
// batch is sent, on the scheduler, so that logging costs the caller a
// queue append.
struct PendingEvent {
    std::string name;
    // Milliseconds since 1970 at the time of logging, so waiting in the queue does not shift it.
    std::int64_t time = 0;
    std::optional<StatsigClient::EventValue> value;
    std::optional<StatsigClient::Metadata> metadata;
    // Null means the current user; enqueueEvent fills it in. Shared, so that many events for one
    // user hold one copy.
    std::shared_ptr<const StatsigUser> user;
};

// Private attributes are left out here by the false passed to userJSON. A missing value or missing
// metadata leaves its member out altogether.
nlohmann::json eventJSON(const PendingEvent& event) {
    auto json = nlohmann::json{{"eventName", event.name},
                               {"user", event.user ? userJSON(*event.user, false) : nlohmann::json::object()},
                               {"time", event.time},
                               {"secondaryExposures", nlohmann::json::array()}};
    if (event.value) std::visit([&](const auto& v) { json["value"] = v; }, *event.value);
    if (event.metadata) {
        auto object = nlohmann::json::object();
        for (const auto& [key, text] : *event.metadata) object[key] = text;
        json["metadata"] = std::move(object);
    }
    return json;
}

}  // namespace

// What the client and its background work share. The request tasks hold it strongly, so a batch or
// a fetch can finish after the StatsigClient is gone; the timers hold it weakly, so they do not
// keep an abandoned client alive.
struct StatsigClient::State : std::enable_shared_from_this<State> {
    // Not modified once published: a change of values builds a new snapshot and swaps the pointer,
    // so a reader sees values and details that belong together.
    struct Snapshot {
        StatsigValueSet values;
        StatsigEvaluationDetails details;
    };

    // From here to eventURL the fields are set in the StatsigClient constructor and not changed
    // afterwards, which is why they are read without the mutex. Making one of them mutable would
    // need locking at every reader.
    std::string sdkKey;
    StatsigOptions options;
    std::shared_ptr<Executor> scheduler;
    std::shared_ptr<URLSession> session;
    std::shared_ptr<UserDefaults> defaults;
    StatsigMetadata metadata;
    std::optional<URL> initializeURL;
    std::optional<URL> eventURL;

    // Gate reads look at the values under a reader lock without copying
    // the pointer, so that concurrent readers share no written cache line.
    ReadMostlyLock<std::shared_ptr<const Snapshot>> snapshot;

    // Returns the values replaced, for the caller to free outside its locks.
    std::shared_ptr<const Snapshot> publish(std::shared_ptr<const Snapshot> next) {
        // Only pointers are exchanged under the writer lock; the old snapshot leaves through
        // `next`, so freeing its maps does not hold up readers.
        snapshot.withWriteLock([&](auto& current) { current.swap(next); });
        return next;
    }

    // The gate's value and rule under the reader lock; false and no rule when unknown.
    std::pair<bool, std::string> gate(std::string_view name, bool wantsRule) const {
        // Hashed before the reader lock is taken, so that a name's first SHA-256 does not keep a
        // writer waiting.
        const std::string& hashed = hashedNameCached(name);
        return snapshot.withReadLock([&](const auto& current) -> std::pair<bool, std::string> {
            if (!current) return {false, {}};
            const auto& gates = current->values.gates;
            auto it = gates.find(hashed);
            if (it == gates.end()) return {false, {}};
            // The rule is copied only for callers that log it, which saves the plain gate read a
            // string copy.
            return {it->second.value, wantsRule ? it->second.ruleID : std::string()};
        });
    }

    // Guards the members below, apart from eventBackoff. Where both locks are needed, in apply and
    // updateUser, this one is taken first and the snapshot's second; code under the snapshot's
    // lock must not take this one.
    mutable std::mutex mutex;
    StatsigUser user;
    // The same user, shared by the events logged for it.
    std::shared_ptr<const StatsigUser> sharedUser;
    // Changes together with the user, under the same lock, so a fetch cannot pair one user with
    // another's key.
    std::string cacheKey;
    // Bumped by every user change: an answer for an older user is dropped.
    std::uint64_t userGeneration = 0;
    // Set when the first fetch has ended, be it with values, an error or the time-out.
    bool initialized = false;
    bool isShutdown = false;
    // Keys of the exposures already queued for the present values; cleared whenever apply or
    // updateUser publishes others, so the same read is then logged again.
    std::set<std::string> loggedExposures;
    std::vector<PendingEvent> pendingEvents;
    // Batches in sending order. The front one stays in place while its request runs and is removed
    // once the outcome is known.
    std::deque<std::vector<PendingEvent>> outgoing;
    // Counts and the events in pendingEvents and outgoing together, which
    // stay within options.eventQueueCapacity.
    StatsigEventStatistics eventStatistics;
    // True while a chain of sendNext tasks exists, including its back-off waits. It keeps a second
    // chain from starting.
    bool sending = false;
    // The wait after the last failed event request; zero after an answer.
    // Touched by the one send in progress only.
    Duration eventBackoff = Duration::zero();
    // Signalled when the last outgoing batch has been answered.
    std::condition_variable sent;
    std::shared_ptr<ScheduledJob> refreshJob;
    std::shared_ptr<ScheduledJob> flushJob;

    // The custom hook is caller code, so call this without the mutex held, as the constructor and
    // updateUser do.
    std::string cacheKeyFor(const StatsigUser& forUser) const {
        if (options.customCacheKey) return options.customCacheKey(sdkKey, forUser);
        return defaultCacheKey(sdkKey, forUser);
    }

    bool canUseNetwork() const { return !sdkKey.empty() && initializeURL.has_value(); }

    // --- cache ---

    std::optional<std::vector<std::uint8_t>> readCacheBytes() const {
        // A storage provider replaces the defaults altogether: when it throws or has nothing, the
        // defaults are not consulted.
        if (options.storageProvider) {
            try {
                return options.storageProvider->read(std::string(kCacheProviderKey));
            } catch (...) {
                return std::nullopt;
            }
        }
        if (!defaults) return std::nullopt;
        auto object = defaults->object(kCacheDefaultsKey);
        if (!object) return std::nullopt;
        // data() gives null when the stored property is of another type, which then reads as no
        // cache.
        if (const auto* data = object->data()) return *data;
        return std::nullopt;
    }

    // Failures of the provider are swallowed: the cache only speeds up the next start, and the
    // values in use do not depend on it.
    void writeCacheBytes(const std::vector<std::uint8_t>& bytes) const {
        if (options.storageProvider) {
            try {
                options.storageProvider->write(bytes, std::string(kCacheProviderKey));
            } catch (...) {
            }
            return;
        }
        if (defaults) defaults->set(PropertyList(bytes), kCacheDefaultsKey);
    }

    std::shared_ptr<const Snapshot> loadCachedSnapshot(const std::string& key) const {
        auto bytes = readCacheBytes();
        if (!bytes) return nullptr;
        auto entry = parseStatsigCacheEntry(*bytes, key);
        if (!entry) return nullptr;
        auto cached = std::make_shared<Snapshot>();
        // Reads entry->time before the next line moves the entry away; keep this order.
        cached->details = {StatsigEvaluationSource::cache, entry->time};
        cached->values = std::move(*entry);
        return cached;
    }

    // Merges one user's entry into the stored object and trims it to the allowed number of users.
    // The lock covers reading and writing back, since two clients that both read first would lose
    // one of the entries.
    void storeInCache(const std::string& key, const nlohmann::json& entry) const {
        std::lock_guard lock(cacheUpdateMutex());
        nlohmann::json top = nlohmann::json::object();
        if (auto bytes = readCacheBytes()) {
            // A cache that cannot be parsed or is not an object is replaced by a fresh one holding
            // just this entry.
            try {
                auto parsed = JSONDecoder::parse({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
                if (parsed.is_object()) top = std::move(parsed);
            } catch (const DecodingError&) {
            }
        }
        nlohmann::json stored = entry;
        // The local time of receipt, used below to decide which entry goes. It is separate from
        // the evaluation time the service sent.
        stored["received_at"] = nowMilliseconds();
        top[key] = std::move(stored);
        // With ten users stored, an eleventh makes the size 11, so one pass removes one entry.
        // Storing a known key again does not grow the object and removes nothing. The loop runs
        // more than once only when the stored object was already over the limit.
        while (top.size() > kMaximumCachedUsers) {
            auto oldest = top.end();
            std::int64_t oldestTime = std::numeric_limits<std::int64_t>::max();
            for (auto it = top.begin(); it != top.end(); ++it) {
                // Unreadable or missing counts as the oldest.
                const std::int64_t time = statsigInteger(*it, "received_at").value_or(0);
                // The entry just written is exempt, so it survives even if the clock was set back
                // and its stamp is the lowest. Among stamps 500, none and 700, the one without a
                // stamp goes first, then 500.
                if (it.key() != key && time < oldestTime) {
                    oldestTime = time;
                    oldest = it;
                }
            }
            // No candidate was found; leaving here avoids erasing end() and looping without
            // progress.
            if (oldest == top.end()) break;
            top.erase(oldest);
        }
        writeCacheBytes(toBytes(wireText(top)));
    }

    // --- values ---

    std::shared_ptr<const Snapshot> currentSnapshot() const {
        // Copies the pointer, so the caller can go on using the entries after the lock is
        // released, even while a new snapshot is published. Config and layer reads need this, as
        // they hand values out.
        return snapshot.withReadLock([](const auto& current) { return current; });
    }

    StatsigEvaluationDetails details(const std::shared_ptr<const Snapshot>& s) const {
        return s ? s->details : StatsigEvaluationDetails{};
    }

    // --- events ---

    void enqueueEvent(PendingEvent event) {
        // Events that could not be sent anyway are refused before they are counted, so they show
        // up neither as queued nor as dropped.
        if (!options.eventLoggingEnabled || sdkKey.empty() || !eventURL) return;
        bool flushNow = false;
        {
            std::lock_guard lock(mutex);
            if (isShutdown) return;
            // Newest dropped, as the telemetry transport does: what is held
            // keeps its order and the service sees no gap inside a batch.
            if (eventStatistics.held >= std::max<std::size_t>(options.eventQueueCapacity, 1)) {
                ++eventStatistics.droppedQueueFull;
                return;
            }
            // Bound at the time of logging: a later updateUser does not move queued events to the
            // new user.
            if (!event.user) event.user = sharedUser;
            pendingEvents.push_back(std::move(event));
            ++eventStatistics.queued;
            ++eventStatistics.held;
            // With a batch size of 3 the third event triggers the flush. It is called only after
            // the block has ended, because flush takes the same mutex.
            flushNow = pendingEvents.size() >= options.eventBatchSize;
        }
        if (flushNow) flush();
    }

    // Stamps the time and leaves value and user empty, for logEvent or enqueueEvent to fill in.
    static PendingEvent makeEvent(std::string_view name, std::optional<StatsigClient::Metadata> eventMetadata = {}) {
        return PendingEvent{std::string(name), nowMilliseconds(), std::nullopt, std::move(eventMetadata), nullptr};
    }

    // Queues an exposure once per key. The callers put the rule, and for gates the value, into the
    // key, so a changed result counts as a new exposure. The lock is released before enqueueEvent,
    // which takes it again.
    void logExposure(std::string dedupeKey, std::string_view eventName, StatsigClient::Metadata exposureMetadata) {
        {
            std::lock_guard lock(mutex);
            if (!loggedExposures.insert(std::move(dedupeKey)).second) return;
        }
        enqueueEvent(makeEvent(eventName, std::move(exposureMetadata)));
    }

    // True once nothing is waiting to be sent or answered.
    bool waitUntilSent(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex);
        // Looks only at batches already handed over, so callers flush first. Batches that other
        // threads add meanwhile extend the wait, and so does a back-off, because `sending` stays
        // true through it.
        return sent.wait_until(lock, deadline, [this] { return !sending && outgoing.empty(); });
    }

    void flush() {
        bool startSending = false;
        {
            std::lock_guard lock(mutex);
            if (pendingEvents.empty()) return;
            // Everything pending becomes one batch, which can be larger than eventBatchSize.
            outgoing.push_back(std::move(pendingEvents));
            // A moved-from vector has an unspecified content; clearing makes it certainly empty
            // for the next event.
            pendingEvents.clear();
            // exchange returns the old value: true here means that no chain was running and this
            // call must start one. Otherwise the running chain finds the new batch by itself.
            startSending = !std::exchange(sending, true);
        }
        if (startSending) sendNext();
    }

    URLRequest makeRequest(const URL& url, std::string body) const {
        URLRequest request(url);
        request.httpMethod = "POST";
        request.setValue("application/json", "Content-Type");
        request.setValue(sdkKey, "STATSIG-API-KEY");
        request.setValue(std::to_string(nowMilliseconds()), "STATSIG-CLIENT-TIME");
        request.setValue(std::string(kSDKType), "STATSIG-SDK-TYPE");
        request.setValue(std::string(kSDKVersion), "STATSIG-SDK-VERSION");
        request.httpBody = toBytes(body);
        request.timeoutInterval = kRequestTimeoutSeconds;
        // A redirect comes back as its 3xx status, which both users of this request count as a
        // failure. The key and the user's data thus go to the configured address only.
        request.followsRedirects = false;
        return request;
    }

    URLRequest eventRequest() const {
        std::vector<PendingEvent> batch;
        {
            std::lock_guard lock(mutex);
            if (outgoing.empty()) throw std::logic_error("No batch to send");
            // Copied, not moved: sendNext still needs the batch at the front to count its events.
            // The JSON is built after the lock is released, so loggers do not wait for it.
            batch = outgoing.front();
        }
        auto events = nlohmann::json::array();
        for (const auto& event : batch) events.push_back(eventJSON(event));
        nlohmann::json body{{"events", std::move(events)}, {"statsigMetadata", metadataJSON(metadata)}};
        return makeRequest(*eventURL, wireText(body));
    }

    URLSession::DataOptions dataOptions() const {
        URLSession::DataOptions made;
        // Bounds the request as a whole, while timeoutInterval in makeRequest bounds the silence
        // between data.
        made.deadline = std::chrono::duration_cast<std::chrono::milliseconds>(options.requestDeadline.toChrono());
        return made;
    }

    // How long the next event request waits after this one's outcome, as
    // the telemetry transport backs off: not at all after an answer or a
    // refusal the service means (another 4xx), else doubling from the
    // initial back-off, or the service's longer Retry-After, up to the
    // longest. status: 0 without an answer.
    Duration backoffAfter(int status, std::optional<std::chrono::seconds> retryAfter) {
        // A 3xx counts as a failure because redirects are not followed. A 400 or 404 does not: the
        // service is up and answered, so waiting would not help.
        const bool failed = status == 0 || (status >= 300 && status < 400) || status == 408 || status == 429 ||
                            status >= 500;
        if (!failed) {
            eventBackoff = Duration::zero();
            return eventBackoff;
        }
        // A negative maximum is taken as zero, which turns waiting off.
        const auto longest = std::max(options.eventMaxBackoff, Duration::zero());
        // With an initial back-off of 1 s and a maximum of 8 s, failures in a row wait 1, 2, 4, 8
        // and 8 seconds.
        eventBackoff = eventBackoff == Duration::zero() ? options.eventInitialBackoff : eventBackoff * 2;
        eventBackoff = std::min(eventBackoff, longest);
        Duration wait = eventBackoff;
        // Retry-After can lengthen this wait but not the doubling: at a back-off of 2 s, a
        // Retry-After of 5 s waits 5 s, and the next failure starts from 4 s. A value of 60 s is
        // cut to the maximum.
        if (retryAfter) wait = std::max(wait, std::min(Duration::fromChrono(*retryAfter), longest));
        return wait;
    }

    // One batch at a time, so that batches arrive in order. A failed batch
    // is dropped: events are measurements, not records. After a failure the
    // next batch waits for the back-off, so a service that is down or
    // shedding load is not sent more; events logged meanwhile wait within
    // the capacity, and newer ones are dropped.
    void sendNext() {
        {
            std::unique_lock lock(mutex);
            if (outgoing.empty()) {
                // Cleared under the same lock that found the queue empty. A concurrent flush
                // therefore either added its batch before and it is seen here, or finds `sending`
                // false and starts a chain; no batch is left lying.
                sending = false;
                lock.unlock();
                sent.notify_all();
                return;
            }
        }
        // The strong reference keeps State alive until the chain has emptied the queue, so a flush
        // in the client's destructor is still sent.
        auto self = shared_from_this();
        Task<void>(TaskOptions{.name = "statsig.rgstr", .executor = scheduler},
                   [self]() -> Async<void> {
                       // Whatever happens to this batch, the next one goes
                       // after it: a batch that cannot be written or sent
                       // is dropped.
                       std::optional<URLRequest> request;
                       // A batch that cannot be turned into a request leaves `request` empty; the
                       // steps below then remove it as failed, without a wait.
                       try {
                           request = self->eventRequest();
                       } catch (...) {
                       }
                       // Stays 0 when the request throws or the response is not HTTP; backoffAfter
                       // takes 0 as a failure.
                       int status = 0;
                       std::optional<std::chrono::seconds> retryAfter;
                       try {
                           if (request) {
                               // The answer says nothing the client uses: read and dropped.
                               auto limits = self->dataOptions();
                               limits.discardBody = true;
                               const auto result = co_await self->session->data(*request, limits);
                               if (const auto* http = result.response ? result.response->asHTTP() : nullptr) {
                                   status = http->statusCode();
                                   retryAfter = nvk::retryAfter(*http);
                               }
                           }
                       } catch (...) {
                       }
                       // Only a 2xx counts as sent. A 400 is thus counted in droppedFailed
                       // although it resets the back-off.
                       const bool answered = status >= 200 && status <= 299;
                       {
                           std::lock_guard lock(self->mutex);
                           // The batch leaves the queue before the wait, so its room is free for
                           // new events during the back-off.
                           if (!self->outgoing.empty()) {
                               const auto count = self->outgoing.front().size();
                               auto& statistics = self->eventStatistics;
                               // min keeps the unsigned count from wrapping below zero.
                               statistics.held -= std::min(statistics.held, count);
                               (answered ? statistics.sent : statistics.droppedFailed) += count;
                               self->outgoing.pop_front();
                           }
                       }
                       // A batch that could not be written says nothing of the service.
                       const auto wait = request ? self->backoffAfter(status, retryAfter) : Duration::zero();
                       if (wait > Duration::zero()) {
                           // A sleep that ends by an exception only shortens the wait; the chain
                           // must reach sendNext, or `sending` would stay true and later batches
                           // would not go out.
                           try {
                               co_await sleep(wait);
                           } catch (...) {
                           }
                       }
                       self->sendNext();
                   });
    }

    // Arms a one-shot timer that flushes and then arms the next one. The chain ends when State is
    // gone or the client has been shut down.
    void scheduleFlush() {
        if (sdkKey.empty() || !eventURL || !options.eventLoggingEnabled) return;
        std::weak_ptr<State> weak = shared_from_this();
        auto job = scheduler->enqueueAfter(options.eventFlushInterval, [weak] {
            if (auto self = weak.lock()) {
                self->flush();
                self->scheduleFlush();
            }
        });
        std::lock_guard lock(mutex);
        // shutdown may have run between arming the job and taking the lock. It could not see this
        // job, so the job is cancelled here.
        if (isShutdown) {
            job->cancel();
            return;
        }
        flushJob = std::move(job);
    }

    // --- fetching values ---

    // Fetches the values of the current user; completes once (answer,
    // failure or time-out). Values of an answer that comes for a user who
    // is no longer current are dropped.
    void fetch(StatsigClient::Completion completion) {
        auto once = std::make_shared<OnceCompletion>();
        once->completion = std::move(completion);
        if (sdkKey.empty()) {
            // Early failures go through the scheduler as well, so the completion does not run
            // inside the caller's own call, where the caller might hold locks.
            scheduler->enqueue([once] { once->fire(clientError(StatsigClientError::Code::noSDKKey, "No SDK key")); });
            return;
        }
        if (!initializeURL) {
            scheduler->enqueue([once] {
                once->fire(clientError(StatsigClientError::Code::requestFailed, "No initialization address"));
            });
            return;
        }
        StatsigUser requestUser;
        std::uint64_t generation = 0;
        std::string key;
        {
            // User, generation and key are copied under one lock, so they describe the same user
            // when the answer arrives.
            std::lock_guard lock(mutex);
            requestUser = user;
            generation = userGeneration;
            key = cacheKey;
        }
        // The request is complete before the time-out is set: nothing after
        // this point throws back to the caller, so a client the caller
        // never received cannot be completed by its time-out.
        std::optional<URLRequest> request;
        try {
            // Asks for SHA-256 names, matching the hashed names the reads look up. This is the one
            // place where private attributes are sent.
            nlohmann::json body{{"user", userJSON(requestUser, true)},
                                {"statsigMetadata", metadataJSON(metadata)},
                                {"hash", "sha256"},
                                {"sinceTime", 0}};
            request = makeRequest(*initializeURL, wireText(body));
        } catch (...) {
        }
        if (!request) {
            scheduler->enqueue([once] {
                once->fire(clientError(StatsigClientError::Code::requestFailed, "Initialize request could not be made"));
            });
            return;
        }
        {
            // Ends only the waiting, not the request: an answer that comes later is still applied
            // for the same user, though the completion has already received timedOut.
            auto job = scheduler->enqueueAfter(options.initTimeout, [once] {
                once->fire(clientError(StatsigClientError::Code::timedOut, "Initialization timed out"));
            });
            std::lock_guard lock(once->timeoutMutex);
            // The time-out may already have fired before the job could be stored. `done` is set
            // before fire takes this mutex, so either fire finds the stored job or this check sees
            // `done` and cancels it.
            if (!once->done) once->timeout = std::move(job);
            else job->cancel();
        }
        auto self = shared_from_this();
        Task<void>(TaskOptions{.name = "statsig.initialize", .executor = scheduler},
                   [self, initializeRequest = std::move(*request), once, generation, key]() -> Async<void> {
                       ErrorPtr failure;
                       std::optional<StatsigValueSet> values;
                       try {
                           auto limits = self->dataOptions();
                           limits.maxBodyBytes = kMaximumInitializeAnswerBytes;
                           const auto answer = co_await self->session->data(initializeRequest, limits);
                           const auto* http = answer.response ? answer.response->asHTTP() : nullptr;
                           // A response that is not HTTP gets status 0 and so fails the range
                           // check below.
                           const int status = http ? http->statusCode() : 0;
                           if (status < 200 || status > 299) {
                               failure = clientError(StatsigClientError::Code::requestFailed,
                                                     "Initialize request failed with status " + std::to_string(status));
                           } else {
                               // Keeps the raw entry by default, which apply needs to write the
                               // cache.
                               values = parseStatsigValues(std::string_view(
                                   reinterpret_cast<const char*>(answer.data.data()), answer.data.size()));
                               if (!values) {
                                   failure = clientError(StatsigClientError::Code::badResponse,
                                                         "Initialize response could not be read");
                               }
                           }
                       } catch (const Error& error) {
                           // An oversized answer is reported as badResponse, like an unreadable
                           // one; other errors become requestFailed.
                           const auto* urlError = dynamic_cast<const URLError*>(&error);
                           if (urlError && urlError->urlErrorCode() == URLError::Code::dataLengthExceedsMaximum) {
                               // The session stopped reading there; the cache and the values stay.
                               failure = clientError(StatsigClientError::Code::badResponse,
                                                     "Initialize response is larger than " +
                                                         std::to_string(kMaximumInitializeAnswerBytes) + " bytes");
                           } else {
                               // Domain and code only: the platform's texts name the URL, and the
                               // service's address is not to be logged.
                               failure = clientError(StatsigClientError::Code::requestFailed,
                                                     "Initialize request failed (" + error.domain() + " " +
                                                         std::to_string(error.code()) + ")");
                           }
                       } catch (...) {
                           failure = clientError(StatsigClientError::Code::requestFailed, "Initialize request failed");
                       }
                       // Applied before the completion runs, so a read made inside the completion
                       // already sees the new values. Without values the snapshot in use stays.
                       if (values) self->apply(std::move(*values), generation, key);
                       once->fire(failure);
                   });
    }

    void apply(StatsigValueSet values, std::uint64_t generation, const std::string& key) {
        // Taken before `values` is moved from below; the shared pointer keeps the tree for the
        // cache write at the end.
        auto raw = values.raw;
        auto next = std::make_shared<Snapshot>();
        next->details = {StatsigEvaluationSource::network, values.time};
        next->values = std::move(values);
        // Declared outside the locked block, so the old snapshot is freed after the mutex is
        // released.
        std::shared_ptr<const Snapshot> replaced;
        {
            // Checked and published under one lock: a user change between
            // the two would leave this answer in place for the next user.
            std::lock_guard lock(mutex);
            // If the fetch began at generation 3 and updateUser made it 4, the answer is neither
            // published nor cached. The fetch's completion still runs, without an error.
            if (generation != userGeneration) return;
            loggedExposures.clear();
            replaced = publish(std::move(next));
        }
        // Parsing and writing the cache can be slow and may call a storage provider, so it happens
        // without the mutex. The key is the one the request was made for.
        if (raw) storeInCache(key, *raw);
    }

    // Arms one refresh. The next is armed from the completion of its fetch, so the interval runs
    // from the end of one fetch, failed or not, to the start of the next.
    void scheduleValueUpdate() {
        if (!options.enableAutoValueUpdate || !canUseNetwork()) return;
        std::weak_ptr<State> weak = shared_from_this();
        auto job = scheduler->enqueueAfter(options.autoValueUpdateInterval, [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->fetch([weak](const ErrorPtr&) {
                if (auto again = weak.lock()) again->scheduleValueUpdate();
            });
        });
        std::lock_guard lock(mutex);
        // As in scheduleFlush, a job armed while shutdown ran is cancelled here instead of stored.
        if (isShutdown) {
            job->cancel();
            return;
        }
        refreshJob = std::move(job);
    }
};

// Only prepares the state; no request is made until start. It may write a new stable ID to the
// defaults.
StatsigClient::StatsigClient(std::string sdkKey, StatsigUser user, StatsigOptions options)
    : state_(std::make_shared<State>()) {
    auto& s = *state_;
    s.sdkKey = std::move(sdkKey);
    s.options = std::move(options);
    s.scheduler = s.options.scheduler ? s.options.scheduler.get()
                                      : std::shared_ptr<Executor>(SerialExecutor::make("com.statsig.client"));
    s.session = s.options.urlSession ? s.options.urlSession : URLSession::shared();
    s.defaults = s.options.userDefaults ? s.options.userDefaults : UserDefaults::standard();
    // A full URL wins over a base address. Trailing slashes of the base are removed first, so one
    // ending in "/api//" gives "/api/v1/initialize". With neither, or with text that does not
    // parse, the URL stays empty and that kind of request is not made.
    auto endpoint = [](const std::optional<URL>& full, const std::optional<URL>& base,
                       std::string_view path) -> std::optional<URL> {
        if (full) return full;
        if (!base) return std::nullopt;
        std::string text = base->absoluteString();
        while (!text.empty() && text.back() == '/') text.pop_back();
        return URL::parse(text + std::string(path));
    };
    s.initializeURL = endpoint(s.options.initializationURL, s.options.initializationAPI, "/v1/initialize");
    s.eventURL = endpoint(s.options.eventLoggingURL, s.options.eventLoggingAPI, "/v1/rgstr");

    s.metadata = statsigDeviceMetadata([](const char* name) { return std::getenv(name); });
    // An override is used but not stored, so removing it later brings back the stored ID.
    // Otherwise the stored ID is reused, and a new one is written at once so that the next start
    // finds the same.
    if (s.options.overrideStableID) {
        s.metadata.stableID = *s.options.overrideStableID;
    } else if (auto stored = s.defaults ? s.defaults->object(kStableIDDefaultsKey) : std::nullopt;
               stored && stored->string()) {
        s.metadata.stableID = *stored->string();
    } else {
        s.metadata.stableID = UUID().uuidString();
        if (s.defaults) s.defaults->set(PropertyList(*s.metadata.stableID), kStableIDDefaultsKey);
    }
    // New for each client object, unlike the stable ID.
    s.metadata.sessionID = UUID().uuidString();
    s.metadata.sdkType = std::string(kSDKType);
    s.metadata.sdkVersion = std::string(kSDKVersion);
    // The user's app version, as the service sees it, over the bundle's.
    if (user.appVersion) s.metadata.appVersion = user.appVersion;
    // The tier of the options replaces one the user already carries; updateUser does the same.
    if (s.options.environmentTier) user.environmentTier = s.options.environmentTier;
    // Computed after the tier is set, since a custom hook receives the whole user, and before the
    // user is moved away below.
    s.cacheKey = s.cacheKeyFor(user);
    s.sharedUser = std::make_shared<const StatsigUser>(user);
    s.user = std::move(user);
}

// Builds through make_shared because getLayer calls shared_from_this, which needs a shared owner.
std::shared_ptr<StatsigClient> StatsigClient::make(std::string sdkKey, StatsigUser user, StatsigOptions options,
                                                   Completion completion) {
    auto client = std::make_shared<StatsigClient>(std::move(sdkKey), std::move(user), std::move(options));
    client->start(std::move(completion));
    return client;
}

// Does not wait for the last flush: the sending task holds State and goes on without the client.
StatsigClient::~StatsigClient() { shutdown(); }

// Call it once per client, as each call starts another fetch and another chain of flush timers.
void StatsigClient::start(Completion completion) {
    auto& s = *state_;
    if (!s.sdkKey.empty()) {
        // Published before the fetch, so reads get the values of the last run while the request is
        // under way.
        if (auto cached = s.loadCachedSnapshot(s.cacheKey)) s.publish(std::move(cached));
    }
    std::weak_ptr<State> weak = state_;
    s.fetch([weak, completion = std::move(completion)](const ErrorPtr& error) {
        if (auto self = weak.lock()) {
            {
                std::lock_guard lock(self->mutex);
                // Set before the caller's completion runs, so isInitialized is already true inside
                // it.
                self->initialized = true;
            }
            self->scheduleValueUpdate();
        }
        // Runs even if State is gone by then, so the caller gets an answer in either case.
        if (completion) completion(error);
    });
    s.scheduleFlush();
}

bool StatsigClient::checkGateWithExposureLoggingDisabled(std::string_view name) {
    return state_->gate(name, false).first;
}

bool StatsigClient::checkGate(std::string_view name) {
    // Value and rule come from one look at the snapshot, so the exposure cannot mix two sets of
    // values.
    const auto [value, ruleID] = state_->gate(name, true);
    // Gate "a" open by rule "r1" gives the key "g:a:1:r1". An unknown gate is logged too, as false
    // with an empty rule.
    state_->logExposure("g:" + std::string(name) + ":" + (value ? "1" : "0") + ":" + ruleID,
                        "statsig::gate_exposure",
                        Metadata{{"gate", std::string(name)}, {"gateValue", value ? "true" : "false"}, {"ruleID", ruleID}});
    return value;
}

// Goes straight to enqueueEvent, past the duplicate check, so each manual call queues its own
// event. Reading without logging avoids an automatic exposure on top.
void StatsigClient::manuallyLogGateExposure(std::string_view name) {
    const bool value = checkGateWithExposureLoggingDisabled(name);
    state_->enqueueEvent(State::makeEvent(
        "statsig::gate_exposure",
        Metadata{{"gate", std::string(name)}, {"gateValue", value ? "true" : "false"}, {"isManualExposure", "true"}}));
}

DynamicConfig StatsigClient::getConfigWithExposureLoggingDisabled(std::string_view name) {
    // Holding the pointer keeps the entry referenced below alive while the result is built.
    auto snapshot = state_->currentSnapshot();
    if (snapshot) {
        const auto& configs = snapshot->values.configs;
        if (auto it = configs.find(hashedNameCached(name)); it != configs.end()) {
            const auto& e = it->second;
            return DynamicConfig(std::string(name), e.ruleID, e.groupName, e.value, snapshot->details,
                                 e.isExperimentActive, e.isUserInExperiment);
        }
    }
    // An unknown name still carries the snapshot's details, so callers can tell a missing config
    // from values that have not been loaded.
    return DynamicConfig(std::string(name), "", std::nullopt, nullptr, state_->details(snapshot));
}

DynamicConfig StatsigClient::getConfig(std::string_view name) {
    auto config = getConfigWithExposureLoggingDisabled(name);
    // The key is made of name and rule, so repeated reads log once until the rule or the values
    // change.
    state_->logExposure("c:" + config.name() + ":" + config.ruleID(), "statsig::config_exposure",
                        Metadata{{"config", config.name()}, {"ruleID", config.ruleID()}});
    return config;
}

// An experiment is read as a config: same map, same exposure event and same duplicate key, so
// reading one name both ways logs once.
DynamicConfig StatsigClient::getExperiment(std::string_view name, bool) { return getConfig(name); }

DynamicConfig StatsigClient::getExperimentWithExposureLoggingDisabled(std::string_view name, bool) {
    return getConfigWithExposureLoggingDisabled(name);
}

void StatsigClient::manuallyLogExperimentExposure(std::string_view name, bool) {
    // Read through the variant without logging, so the manual event is the only one this call
    // queues.
    auto config = getConfigWithExposureLoggingDisabled(name);
    state_->enqueueEvent(State::makeEvent(
        "statsig::config_exposure",
        Metadata{{"config", config.name()}, {"ruleID", config.ruleID()}, {"isManualExposure", "true"}}));
}

Layer StatsigClient::getLayerWithExposureLoggingDisabled(std::string_view name, bool) {
    auto snapshot = state_->currentSnapshot();
    if (snapshot) {
        const auto& layers = snapshot->values.layers;
        if (auto it = layers.find(hashedNameCached(name)); it != layers.end()) {
            const auto& e = it->second;
            // The allocated experiment takes the place that the group name has in a config.
            return Layer(std::string(name), e.ruleID, e.allocatedExperimentName, e.value, e.explicitParameters,
                         snapshot->details);
        }
    }
    return Layer(std::string(name), "", std::nullopt, nullptr, {}, state_->details(snapshot));
}

// Logs nothing itself. It rebuilds the layer with this client as exposure sink, so exposures can
// be logged per parameter. The sink is weak, so a layer the caller keeps does not keep the client
// alive. The client must be owned by a shared_ptr.
Layer StatsigClient::getLayer(std::string_view name, bool) {
    auto layer = getLayerWithExposureLoggingDisabled(name);
    return Layer(layer.name(), layer.ruleID(), layer.allocatedExperimentName(),
                 layer.value().is_object() ? std::make_shared<const nlohmann::json>(layer.value()) : nullptr,
                 layer.explicitParameters(), layer.evaluationDetails(),
                 std::weak_ptr<StatsigExposureSink>(shared_from_this()));
}

void StatsigClient::logLayerParameterExposure(const Layer& layer, std::string_view parameterName) {
    const auto& explicitParameters = layer.explicitParameters();
    // Only an explicit parameter is attributed to the allocated experiment; for others
    // allocatedExperiment is sent empty.
    const bool isExplicit =
        std::find(explicitParameters.begin(), explicitParameters.end(), parameterName) != explicitParameters.end();
    // Parameter "p" of layer "a" under rule "r1" gives the key "l:a:r1:p", so each parameter is
    // logged separately.
    state_->logExposure("l:" + layer.name() + ":" + layer.ruleID() + ":" + std::string(parameterName),
                        "statsig::layer_exposure",
                        Metadata{{"config", layer.name()},
                                 {"ruleID", layer.ruleID()},
                                 {"allocatedExperiment", isExplicit ? layer.allocatedExperimentName().value_or("") : ""},
                                 {"parameterName", std::string(parameterName)},
                                 {"isExplicitParameter", isExplicit ? "true" : "false"}});
}

void StatsigClient::manuallyLogLayerParameterExposure(const Layer& layer, std::string_view parameterName) {
    const auto& explicitParameters = layer.explicitParameters();
    const bool isExplicit =
        std::find(explicitParameters.begin(), explicitParameters.end(), parameterName) != explicitParameters.end();
    // Sends the same fields as the automatic exposure plus the manual mark, and skips the
    // duplicate check.
    state_->enqueueEvent(State::makeEvent(
        "statsig::layer_exposure",
        Metadata{{"config", layer.name()},
                 {"ruleID", layer.ruleID()},
                 {"allocatedExperiment", isExplicit ? layer.allocatedExperimentName().value_or("") : ""},
                 {"parameterName", std::string(parameterName)},
                 {"isExplicitParameter", isExplicit ? "true" : "false"},
                 {"isManualExposure", "true"}}));
}

void StatsigClient::logEvent(std::string_view name, std::optional<EventValue> value, std::optional<Metadata> metadata,
                             std::optional<StatsigUser> user) {
    auto event = State::makeEvent(name, std::move(metadata));
    event.value = std::move(value);
    if (user) {
        // Fills the tier only when the given user has none; the constructor and updateUser
        // override it instead.
        if (!user->environmentTier) user->environmentTier = state_->options.environmentTier;
        event.user = std::make_shared<const StatsigUser>(std::move(*user));
    }
    state_->enqueueEvent(std::move(event));
}

void StatsigClient::updateUser(StatsigUser user, Completion completion) {
    auto& s = *state_;
    if (s.options.environmentTier) user.environmentTier = s.options.environmentTier;
    // The key hook and the cache read may call caller code or storage, so both come before the
    // lock.
    const std::string key = s.cacheKeyFor(user);
    auto cached = s.sdkKey.empty() ? nullptr : s.loadCachedSnapshot(key);
    if (!cached) {
        // Without cached values an empty snapshot marked as loading is published, so the new user
        // is not served the previous user's values while the fetch runs.
        auto loading = std::make_shared<State::Snapshot>();
        loading->details = {StatsigEvaluationSource::loading, 0};
        cached = std::move(loading);
    }
    std::shared_ptr<const State::Snapshot> replaced;
    {
        // The user and its values change together: an answer for the
        // previous user is either published before or dropped.
        std::lock_guard lock(s.mutex);
        // Copied before the next line moves the user away.
        s.sharedUser = std::make_shared<const StatsigUser>(user);
        s.user = std::move(user);
        s.cacheKey = key;
        ++s.userGeneration;
        s.loggedExposures.clear();
        replaced = s.publish(std::move(cached));
    }
    // After the block, because fetch takes the same mutex; it picks up the new user and
    // generation.
    s.fetch(std::move(completion));
}

// Fetches again for the same user, so the generation stays and the present values remain in use
// until the answer.
void StatsigClient::refreshCache(Completion completion) { state_->fetch(std::move(completion)); }

void StatsigClient::flush() { state_->flush(); }

bool StatsigClient::flush(std::chrono::milliseconds timeout) {
    // Taken before the flush, so the time spent handing over the batch counts towards the limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    state_->flush();
    // True means that nothing is left to send; batches dropped after a failure count as done too.
    return state_->waitUntilSent(deadline);
}

void StatsigClient::shutdown() {
    std::shared_ptr<ScheduledJob> refresh;
    std::shared_ptr<ScheduledJob> flushJob;
    {
        // Marked first: an event logged from here on is refused, one logged
        // before goes with the flush below.
        std::lock_guard lock(state_->mutex);
        // A second call, such as the one from the destructor after an explicit shutdown, ends
        // here.
        if (state_->isShutdown) return;
        state_->isShutdown = true;
        refresh = std::move(state_->refreshJob);
        flushJob = std::move(state_->flushJob);
    }
    // flush does not check isShutdown, so the last events still go out. The call does not wait for
    // them; use the flush with a time-out first if they must be sent.
    state_->flush();
    // Cancelled outside the lock. A fetch already running is not stopped, and its completion still
    // runs.
    if (refresh) refresh->cancel();
    if (flushJob) flushJob->cancel();
}

StatsigMetadata StatsigClient::metadata() const { return state_->metadata; }

// Returns a copy, since updateUser may replace the user as soon as the lock is released.
StatsigUser StatsigClient::currentUser() const {
    std::lock_guard lock(state_->mutex);
    return state_->user;
}

StatsigEventStatistics StatsigClient::eventStatistics() const {
    std::lock_guard lock(state_->mutex);
    return state_->eventStatistics;
}

bool StatsigClient::isInitialized() const {
    std::lock_guard lock(state_->mutex);
    return state_->initialized;
}

// The key does not change after construction, so no lock is needed; the reference is valid as long
// as the client is.
const std::string& StatsigClient::sdkKey() const { return state_->sdkKey; }

// Works for any user, not just the current one, and changes nothing.
std::string StatsigClient::cacheKey(const StatsigUser& user) const { return state_->cacheKeyFor(user); }

}  // namespace nvk
