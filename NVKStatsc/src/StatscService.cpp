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

#include "nvk/JSON.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace nvk {

namespace statsc_service {

constexpr std::string_view kStatscServiceFile = "NVKStatsc/StatscService";

// Starts from an explicit object, because a default JSON value is null.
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

// Converts values to the form the metrics API takes. Different raw values may convert alike, which
// is why takeRequest() merges once more after this.
StatscAPITags keyTags(const std::vector<StatscRawMetricKey::Tag>& tags) {
    StatscAPITags result;
    for (const auto& [name, value] : tags) result.emplace(name, value.apiTagValue());
    return result;
}

StatscOptionalAPITags optionalTags(const std::optional<StatscTags>& tags) {
    StatscOptionalAPITags result;
    if (!tags) return result;
    // Absent values are kept as entries, since sentTags() needs them to remove a call or global
    // tag of the same name.
    for (const auto& [name, value] : *tags) result.emplace(name, anyAPITagValue(value));
    return result;
}

// The call's tags, the global ones over them, the user's over both; absent
// values remove the tag.
StatscAPITags sentTags(const StatscMetricKey& key, const StatscOptionalAPITags& global) {
    // Later layers overwrite earlier ones, absent values included, and the loop at the end drops
    // what is absent. Call tags a=1, b=2 with a global b that is absent and a user tag c=3 are
    // sent as a=1, c=3.
    StatscOptionalAPITags merged(key.tags.begin(), key.tags.end());
    for (const auto& [name, value] : global) merged.insert_or_assign(name, value);
    for (const auto& [name, value] : key.additionalGlobalTags) merged.insert_or_assign(name, value);
    StatscAPITags result;
    for (auto& [name, value] : merged) {
        if (value) result.emplace(name, std::move(*value));
    }
    return result;
}

void warnNonFinite(double value) {
    Log::statsc().warn("Dropped a histogram value that is not finite: " + floatingPointText(value), {},
                       LogCallSite(kStatscServiceFile, __LINE__, "histogram(_:metric:tags:value:)"));
}

// The aggregation's key hash runs once per recording over a handful of
// short texts (namespace, metric, tag names) and the tag values' kept
// hashes; a call of the library's string hash per text cost more than the
// look-up itself, and one chain of multiplications through every text kept
// the look-up waiting on the last of them. Each part is folded on its own,
// with its place in the key, by one wide multiplication, and the parts are
// summed: the parts of a key are worked out side by side. Texts are read
// with fixed-size loads only.
class KeyHasher {
public:
    [[gnu::always_inline]] void add(std::string_view text) noexcept {
        const char* bytes = text.data();
        const std::size_t size = text.size();
        std::uint64_t first;
        std::uint64_t last;
        if (size > 16) {
            // The last 16 bytes go in as two words and longTextState() folds what comes before
            // them. For 40 bytes, this word is bytes 24 to 31.
            std::memcpy(&first, bytes + size - 16, 8);
            last = longTextState(bytes, size);
        } else if (size >= 8) {
            // Two 8-byte loads cover 8 to 16 bytes, overlapping when there are fewer than 16: a
            // 12-byte text gives bytes 0 to 7 and 4 to 11. memcpy makes the unaligned reads legal.
            std::memcpy(&first, bytes, 8);
            std::memcpy(&last, bytes + size - 8, 8);
        } else {
            first = shortWord(bytes, size);
            last = 0;
        }
        // The size is mixed in because overlapping loads alone cannot tell some texts apart: "a"
        // and "aaa" both give the word 0x616161. place_ differs from part to part, so swapping
        // namespace and metric changes the sum although addition ignores order.
        addPart(fold(first ^ place_, last ^ (static_cast<std::uint64_t>(size) * kSize) ^ kLast));
    }
    [[gnu::always_inline]] void add(std::uint64_t value) noexcept { addPart(fold(value ^ place_, kValue)); }
    // place_ has advanced once per part, so the number of parts enters the result as well. This
    // last fold also spreads the sum into the low bits, which the table uses as the slot position.
    std::size_t value() const noexcept { return static_cast<std::size_t>(fold(sum_ ^ kFirst, place_ ^ kLast)); }

private:
    static constexpr std::uint64_t kFirst = 0xa0761d6478bd642fULL;
    static constexpr std::uint64_t kLast = 0xe7037ed1a0b428dbULL;
    static constexpr std::uint64_t kValue = 0x8ebc6af09c88c6e3ULL;
    static constexpr std::uint64_t kSize = 0x589965cc75374cc3ULL;
    static constexpr std::uint64_t kLong = 0x1d8e4e27c47d124fULL;
    static constexpr std::uint64_t kPlace = 0x9e3779b97f4a7c15ULL;

    // The two halves of the 128-bit product, folded.
    [[gnu::always_inline]] static std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
        // __extension__ keeps pedantic builds from warning about the non-standard 128-bit type.
        __extension__ using Wide = unsigned __int128;
        const Wide product = static_cast<Wide>(a) * b;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
        // Without a 128-bit type a cheaper mix is used. The multiplier is made odd so that the
        // multiplication loses no bits of the other factor, and the shift brings high bits down to
        // where the table's mask looks. The two branches may give different hashes, which does no
        // harm as the table lives in memory only.
        const std::uint64_t product = (a ^ (b >> 32)) * (b | 1);
        return product ^ (product >> 29);
#endif
    }
    // A text of more than 16 bytes: a chain over its 16-byte blocks, then
    // its last 8 bytes over the chain (its 8 before them go in as the
    // first word).
    [[gnu::noinline]] static std::uint64_t longTextState(const char* bytes, std::size_t size) noexcept {
        std::uint64_t state = kLong;
        std::uint64_t first;
        std::uint64_t last;
        // Stops with 1 to 16 bytes left, which the two tail words cover. For 40 bytes it folds
        // blocks 0 to 15 and 16 to 31; for 32 bytes only the first block. The caller must pass
        // more than 16 bytes, or the subtraction for the tail is out of range.
        for (std::size_t at = 0; size - at > 16; at += 16) {
            std::memcpy(&first, bytes + at, 8);
            std::memcpy(&last, bytes + at + 8, 8);
            state = fold(first ^ kFirst, last ^ state);
        }
        std::memcpy(&last, bytes + size - 8, 8);
        return last ^ state;
    }
    // 0 to 7 bytes as one word.
    [[gnu::always_inline]] static std::uint64_t shortWord(const char* bytes, std::size_t size) noexcept {
        // For 4 to 7 bytes the two halves overlap: 5 bytes give bytes 0 to 3 and 1 to 4.
        if (size >= 4) {
            std::uint32_t head;
            std::uint32_t tail;
            std::memcpy(&head, bytes, 4);
            std::memcpy(&tail, bytes + size - 4, 4);
            return (static_cast<std::uint64_t>(head) << 32) | tail;
        }
        // Must come before the byte reads, since size - 1 would wrap around for an empty text.
        if (size == 0) return 0;
        const auto byte = [bytes](std::size_t at) {
            // Goes through unsigned char so that a byte above 127 is not sign-extended over the
            // other bytes of the word.
            return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at]));
        };
        // First, middle and last byte cover every text of 1 to 3 bytes; shorter ones repeat a
        // byte, so "ab" reads as a, b, b.
        return (byte(0) << 16) | (byte(size / 2) << 8) | byte(size - 1);
    }
    [[gnu::always_inline]] void addPart(std::uint64_t part) noexcept {
        sum_ += part;
        place_ += kPlace;
    }

    std::uint64_t sum_ = 0;
    // Starts at a non-zero step, so even the first part is hashed with a place.
    std::uint64_t place_ = kPlace;
};

// Equal texts of size between sizeof(Word) and twice that: the first and
// the last Word of each, overlapping in the middle, with fixed-size loads.
template <class Word>
[[gnu::always_inline]] inline bool sameEnds(const char* x, const char* y, std::size_t size) noexcept {
    // The caller has checked that both texts have this size and that it lies in the range above; a
    // longer text would have unchecked bytes in the middle. The differences are combined before
    // the one test, which avoids a branch per word.
    Word x0, x1, y0, y1;
    std::memcpy(&x0, x, sizeof(Word));
    std::memcpy(&x1, x + size - sizeof(Word), sizeof(Word));
    std::memcpy(&y0, y, sizeof(Word));
    std::memcpy(&y1, y + size - sizeof(Word), sizeof(Word));
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// Equality of the short texts of a key without a library call per text
// (the call and its size dispatch cost more than comparing the bytes).
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) noexcept {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    // Two 8-byte words reach 16 bytes at most, so longer texts need the library call.
    if (size > 16) return std::memcmp(x, y, size) == 0;
    if (size >= 8) return sameEnds<std::uint64_t>(x, y, size);
    if (size >= 4) return sameEnds<std::uint32_t>(x, y, size);
    if (size == 0) return true;
    return x[0] == y[0] && x[size / 2] == y[size / 2] && x[size - 1] == y[size - 1];
}

// Each tag adds two parts, name then value. The overload for stored tags, the one-pass gathering
// and this one must feed the hasher the same sequence, or a look-up would miss a key that is
// already stored.
void hashTags(KeyHasher& hasher, const StatscTags& tags, bool skipsAbsent) {
    for (const auto& [name, value] : tags) {
        if (!value && skipsAbsent) continue;
        hasher.add(name);
        // A kept absent value adds 0 rather than nothing, so the name still counts as part of the
        // key.
        hasher.add(value ? value->hashValue() : 0);
    }
}

void hashTags(KeyHasher& hasher, const std::vector<StatscRawMetricKey::Tag>& tags) {
    for (const auto& [name, value] : tags) {
        hasher.add(name);
        hasher.add(value.hashValue());
    }
}

// a with its absent values skipped equals b.
bool sameTagsSkippingAbsent(const StatscTags& a, const std::vector<StatscRawMetricKey::Tag>& b) {
    // Walks both sequences in step, which works because both are in name order. Leftover stored
    // tags make the final check fail.
    auto other = b.begin();
    for (const auto& [name, value] : a) {
        if (!value) continue;
        if (other == b.end() || !sameText(other->name, name) || !(other->value == *value)) return false;
        ++other;
    }
    return other == b.end();
}

std::vector<StatscRawMetricKey::Tag> presentTags(const StatscTags& tags) {
    std::vector<StatscRawMetricKey::Tag> result;
    for (const auto& [name, value] : tags) {
        if (value) result.push_back({name, *value});
    }
    return result;
}

// Copies the borrowed texts and tags so that the entry outlives the call. User tags that are none
// are stored as empty, and both hashing and comparing treat the two as equal.
StatscRawMetricKey ownedKey(const StatscRawMetricKeyView& view) {
    return {std::string(view.statscNamespace), std::string(view.metric), presentTags(view.tags),
            view.userTags ? *view.userTags : StatscTags{}};
}

StatscMetricKey convertedKey(const StatscRawMetricKey& raw) {
    return {raw.statscNamespace, raw.metric, keyTags(raw.tags), optionalTags(raw.userTags)};
}

Async<bool> flushThroughContainer(StatscFlushRequest request) {
    co_await MainExecutor::shared().hop();
    // Resolved again for each send, so the service holds no API object of its own.
    auto api = loggedOutAPIRegistration().resolve();
    co_return co_await flushStatsc(std::move(api), std::move(request));
}

}  // namespace statsc_service

// A request with nothing recorded still carries clientType, as that is written outside both
// checks.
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

Async<bool> flushStatsc(std::shared_ptr<LoggedOutAPI> api, StatscFlushRequest request, URL url,
                        std::chrono::milliseconds deadline) {
    // One attempt per call: StatscService counts a failure itself and waits for its next timer, so
    // a retry below it would hide failures from that count.
    BaseAPI::RequestOptions options{.retryPolicy = BaseAPI::RetryPolicy::none};
    options.location = SourceLocation{std::string(statsc_service::kStatscServiceFile), 0, "flushStatsc(_:)"};
    options.dataOptions.maxBodyBytes = kStatscFlushMaxAnswerBytes;
    options.dataOptions.deadline = deadline;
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
        // Windows shares the return after the switch, which also answers for a value outside the
        // enumeration. Having no default lets the compiler warn when a new platform is not
        // handled.
        case BuildInfo::Platform::windows: break;
    }
    return "windows";
}

// Used only while a request is built. Tags are hashed in map order, so equal keys give equal
// hashes however their tags were first inserted.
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
    // Names missing from tags keep their value. An absent value is stored, not erased, so that it
    // also removes a call tag of that name when the request is built.
    for (const auto& [name, value] : tags) globalTags_.insert_or_assign(name, anyAPITagValue(value));
}

// Must give the same hash as the overload for views and as gather() for an equal key; a change to
// one has to be made in all three.
std::size_t StatscRawMetricKeyHash::operator()(const StatscRawMetricKey& key) const {
    statsc_service::KeyHasher hasher;
    hasher.add(key.statscNamespace);
    hasher.add(key.metric);
    statsc_service::hashTags(hasher, key.tags);
    statsc_service::hashTags(hasher, key.userTags, false);
    return hasher.value();
}

std::size_t StatscRawMetricKeyHash::operator()(const StatscRawMetricKeyView& key) const {
    statsc_service::KeyHasher hasher;
    hasher.add(key.statscNamespace);
    hasher.add(key.metric);
    statsc_service::hashTags(hasher, key.tags, true);
    // No user tags and empty user tags both add no part, in line with the equality below.
    if (key.userTags) statsc_service::hashTags(hasher, *key.userTags, false);
    return hasher.value();
}

bool StatscRawMetricKeyEqual::operator()(const StatscRawMetricKey& a, const StatscRawMetricKey& b) const {
    return a.statscNamespace == b.statscNamespace && a.metric == b.metric && a.tags == b.tags &&
           a.userTags == b.userTags;
}

bool StatscRawMetricKeyEqual::operator()(const StatscRawMetricKeyView& a, const StatscRawMetricKey& b) const {
    if (!statsc_service::sameText(a.statscNamespace, b.statscNamespace) ||
        !statsc_service::sameText(a.metric, b.metric)) {
        return false;
    }
    if (!statsc_service::sameTagsSkippingAbsent(a.tags, b.tags)) return false;
    // A stored key cannot tell none from empty, so a view without user tags matches a stored empty
    // map.
    return a.userTags ? *a.userTags == b.userTags : b.userTags.empty();
}

template <class Value>
template <class IsKey>
Value* StatscAggregateTable<Value>::findIf(std::size_t hash, const IsKey& isKey) {
    // The table has no slots before the first insert or after clear(), and the mask below would
    // then be all ones.
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    // Linear probing that wraps at the end: in 64 slots a hash of 127 starts at slot 63 and goes
    // on at 0. The loop ends because insert() keeps at least half the slots empty, and no single
    // entry is ever removed, so an empty slot proves the key is not there.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.index == kEmpty) return nullptr;
        // The cheap hash comparison comes first, so full key comparisons run almost only for the
        // right entry. The pointer is valid until the next insert, which may move the entries.
        if (slot.hash == hash && isKey(entries_[slot.index].key)) return &entries_[slot.index].value;
    }
}

template <class Value>
Value* StatscAggregateTable<Value>::find(const StatscRawMetricKeyView& key, std::size_t hash) {
    return findIf(hash, [&key](const StatscRawMetricKey& stored) { return StatscRawMetricKeyEqual()(key, stored); });
}

namespace statsc_service {

// A recording's present call tags, gathered in the one pass that hashes
// its key so that comparing it with a stored key does not walk the
// caller's tree again. Most recordings carry a few tags; more fall back to
// the general path.
struct GatheredKey {
    static constexpr std::size_t kCapacity = 8;
    // Points into the caller's tags, so a gathered key must not outlive the recording call that
    // made it. Only the first tagCount elements are set.
    struct Tag {
        const std::string* name;
        const StatscTagValue* value;
    };
    std::array<Tag, kCapacity> tags;
    std::size_t tagCount = 0;
    std::size_t hash = 0;
};

// False when the call has more present tags than GatheredKey holds.
[[gnu::always_inline]] inline bool gather(const StatscRawMetricKeyView& view, GatheredKey& key) {
    KeyHasher hasher;
    hasher.add(view.statscNamespace);
    hasher.add(view.metric);
    for (const auto& [name, value] : view.tags) {
        if (!value) continue;
        // Absent tags do not count towards the limit; a ninth present one ends the pass. The key
        // is then half filled and its hash unset, so the caller must not use it.
        if (key.tagCount == GatheredKey::kCapacity) return false;
        key.tags[key.tagCount++] = {&name, &*value};
        hasher.add(name);
        hasher.add(value->hashValue());
    }
    if (view.userTags) hashTags(hasher, *view.userTags, false);
    key.hash = hasher.value();
    return true;
}

[[gnu::always_inline]] inline bool isGatheredKey(const StatscRawMetricKeyView& view, const GatheredKey& key,
                                                 const StatscRawMetricKey& stored) {
    if (!sameText(view.statscNamespace, stored.statscNamespace) || !sameText(view.metric, stored.metric)) {
        return false;
    }
    // Has to precede the walk: it keeps tag within the gathered elements while the stored tags are
    // stepped through.
    if (stored.tags.size() != key.tagCount) return false;
    const GatheredKey::Tag* tag = key.tags.data();
    for (const auto& [name, value] : stored.tags) {
        if (!sameText(*tag->name, name) || !(*tag->value == value)) return false;
        ++tag;
    }
    return view.userTags ? *view.userTags == stored.userTags : stored.userTags.empty();
}

// The aggregate of view, made with make() when there is none.
template <class Value, class Make>
Value& aggregate(StatscAggregateTable<Value>& table, const StatscRawMetricKeyView& view, const Make& make) {
    // Looks up without copying any text. The returned reference points into the table's entries,
    // so it is good only until the next insert; both callers use it at once.
    GatheredKey key;
    std::size_t hash;
    if (gather(view, key)) {
        hash = key.hash;
        if (auto* found = table.findIf(hash, [&](const StatscRawMetricKey& stored) {
                return isGatheredKey(view, key, stored);
            })) {
            return *found;
        }
    } else {
        // The general path hashes the view from the start, as gather() stopped early. It compares
        // through StatscRawMetricKeyEqual, which walks the caller's tags again.
        hash = StatscRawMetricKeyHash()(view);
        if (auto* found = table.find(view, hash)) return *found;
    }
    // Only the first recording of a key between two sends pays for an owned copy, and the hash
    // already worked out is reused.
    return table.insert(ownedKey(view), hash, make());
}

}  // namespace statsc_service

// Adds without checking for a duplicate, so the caller must have looked the key up first. With 64
// slots the 32nd entry still fits (32 * 2 = 64), while the 33rd (66) doubles the table before its
// slot is chosen.
template <class Value>
Value& StatscAggregateTable<Value>::insert(StatscRawMetricKey key, std::size_t hash, Value value) {
    // At most half the slots in use, so probes stay short and one is empty.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    // The largest 32-bit index marks an empty slot, so it cannot also name an entry.
    if (entries_.size() >= kEmpty) throw std::length_error("Too many metric keys");
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].index != kEmpty) at = (at + 1) & mask;
    // The current size is the index the entry gets from the push_back that follows.
    slots_[at] = Slot{hash, static_cast<std::uint32_t>(entries_.size())};
    entries_.push_back(Entry{std::move(key), std::move(value)});
    return entries_.back().value;
}

template <class Value>
void StatscAggregateTable<Value>::grow() {
    // Starting at 64 and doubling keeps the size a power of two, which masking with size - 1
    // relies on.
    std::vector<Slot> slots(slots_.empty() ? 64 : slots_.size() * 2);
    const std::size_t mask = slots.size() - 1;
    // Slots are placed anew from their kept hash, so no key is hashed again. The entries stay
    // where they are, and so do their indexes.
    for (const Slot& slot : slots_) {
        if (slot.index == kEmpty) continue;
        std::size_t at = slot.hash & mask;
        while (slots[at].index != kEmpty) at = (at + 1) & mask;
        slots[at] = slot;
    }
    slots_ = std::move(slots);
}

template <class Value>
void StatscAggregateTable<Value>::clear() noexcept {
    entries_.clear();
    // Slots hold indexes into entries_, so both must go together. The next insert begins again
    // with 64 slots.
    slots_.clear();
}

// The member functions are defined in this source file, so another value type used elsewhere needs
// its own line here.
template class StatscAggregateTable<std::int64_t>;
template class StatscAggregateTable<std::vector<double>>;

namespace {

// A sum that reaches either end of the range stays there: a wrapped sum
// would be sent with the wrong sign.
void addSaturating(std::int64_t& sum, std::int64_t value) {
    // A sum can overflow only when both operands have the same sign, so the sign of value tells
    // which end was passed. The builtin has already stored the wrapped result, which is then
    // replaced: the maximum plus 1 gives the maximum.
    if (__builtin_add_overflow(sum, value, &sum)) {
        sum = value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
}

}  // namespace

void StatscAggregates::count(const std::string& statscNamespace, const std::string& metric, const StatscTags& tags,
                             std::int64_t value, const std::optional<StatscTags>& lowCardinalityUserInfo) {
    // The view only refers to the arguments, so counting on a known key copies none of them.
    const StatscRawMetricKeyView view{statscNamespace, metric, tags, lowCardinalityUserInfo};
    addSaturating(statsc_service::aggregate(counters_, view, [] { return std::int64_t{0}; }), value);
}

bool StatscAggregates::histogram(const std::string& statscNamespace, const std::string& metric,
                                 const StatscTags& tags, double value,
                                 const std::optional<StatscTags>& lowCardinalityUserInfo) {
    // Checked before the look-up, so a refused value does not leave an entry with an empty list
    // behind.
    if (!std::isfinite(value)) return false;
    const StatscRawMetricKeyView view{statscNamespace, metric, tags, lowCardinalityUserInfo};
    statsc_service::aggregate(histograms_, view, [] { return std::vector<double>{}; }).push_back(value);
    return true;
}

StatscFlushRequest StatscAggregates::takeRequest(std::string clientType, std::int64_t postErrors) {
    // Raw keys that convert alike (a tag 1 and a tag "1") are one aggregate.
    std::unordered_map<StatscMetricKey, std::int64_t, StatscMetricKeyHash> counters;
    // A converted key seen for the first time starts at 0. Merging saturates as well, since two
    // sums that each fit may not fit together.
    for (auto& [raw, sum] : counters_.entries()) addSaturating(counters[statsc_service::convertedKey(raw)], sum);
    std::unordered_map<StatscMetricKey, std::vector<double>, StatscMetricKeyHash> histograms;
    for (auto& [raw, values] : histograms_.entries()) {
        auto& merged = histograms[statsc_service::convertedKey(raw)];
        // Appends rather than replaces: values 0.5 under a tag 1 and 0.7 under a tag "1" are sent
        // as one histogram with both.
        merged.insert(merged.end(), values.begin(), values.end());
    }
    // Cleared once everything has been copied out. The global tags stay, as they apply to later
    // requests too.
    counters_.clear();
    histograms_.clear();

    StatscFlushRequest request;
    request.clientType = std::move(clientType);
    // The extra place is for the post_errors counter that may follow.
    request.counters.reserve(counters.size() + 1);
    for (auto& [key, sum] : counters) {
        // Global tags are applied here and not when recording, so the ones in force at the send
        // cover the whole interval.
        request.counters.push_back({key.statscNamespace, key.metric, statsc_service::sentTags(key, globalTags_), sum});
    }
    request.histograms.reserve(histograms.size());
    for (auto& [key, values] : histograms) {
        request.histograms.push_back(
            {key.statscNamespace, key.metric, statsc_service::sentTags(key, globalTags_), std::move(values)});
    }
    // Added after the merge, with no tags, not even the global ones.
    if (postErrors >= 1) request.counters.push_back({"internal", "post_errors", {}, postErrors});
    return request;
}

StatscService::StatscService(Options options) : options_(std::move(options)) {
    // Filled in once, so the timer and the upload can call both functions without testing for
    // empty ones.
    if (!options_.sleep) options_.sleep = [](Duration duration) { return nvk::sleep(duration); };
    if (!options_.flush) options_.flush = statsc_service::flushThroughContainer;
}

std::shared_ptr<StatscService> StatscService::make(Options options) {
    // The service must be owned by a shared_ptr: its methods call shared_from_this(), which throws
    // std::bad_weak_ptr on an object that is not.
    return std::make_shared<StatscService>(std::move(options));
}

Async<void> StatscService::setGlobalTags(StatscTags tags) {
    // Held in the coroutine's frame, so the service stays alive across the hop even if the caller
    // lets go of it.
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
        // exchange sets the flag and returns its old value, so only the first refused value is
        // logged. The flag needs no lock, being touched on the executor only.
        if (!std::exchange(self->warnedNonFinite_, true)) statsc_service::warnNonFinite(value);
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
    // isScheduled_ covers the wait and the send that follows it, so there is at most one timer or
    // upload at a time. Recordings made meanwhile gather for the next round.
    if (isScheduled_) return;
    // After a failed send the error count alone is reason enough for another round, even with
    // nothing recorded since.
    if (aggregates_.isEmpty() && metricPostErrorCount_ < 1) return;
    startTimer();
}

void StatscService::startTimer() {
    // Set before the task is created, so a further recording cannot start a second timer.
    isScheduled_ = true;
    Task<void>(TaskOptions{.name = "StatscService.timer", .executor = executor_},
               [self = shared_from_this()]() { return timer(self); });
}

Async<void> StatscService::timer(std::shared_ptr<StatscService> self) {
    // The error is kept and handled after the catch block, because a coroutine may not co_await
    // inside a handler and the hop has to come first.
    ErrorPtr failure;
    try {
        co_await self->options_.sleep(postInterval());
    } catch (...) {
        failure = toError(std::current_exception());
    }
    // The sleep may resume on another executor; the state below belongs to this one.
    co_await self->executor_->hop();
    // A cancelled sleep is not treated as a failure: it falls through and sends what has been
    // gathered early.
    if (failure && !isCancellation(failure)) {
        // Lets the next recording start a new timer. Nothing has been taken out yet, so the
        // aggregates are kept.
        self->isScheduled_ = false;
        Log::statsc().error("Error during sleep for schedule", {.error = failure},
                            LogCallSite(statsc_service::kStatscServiceFile, __LINE__, "scheduleIfNeeded()"));
        co_return;
    }
    self->postMetrics();
}

void StatscService::postMetrics() {
    // Taking the request empties the aggregates before the send begins, so later recordings go to
    // the next one. The error count is only read here; it is cleared by a success or by passing
    // its limit.
    auto request = aggregates_.takeRequest(statscClientType(options_.platform), metricPostErrorCount_);
    // Runs on the executor, as does the end of upload(), so the task is stored before upload() can
    // clear it.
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
    // False both when the send threw and when the server answered success = false. Either counts
    // as a failure, but only a thrown error that is not a cancellation is logged.
    if (success == true) {
        self->handleFlushSuccess();
    } else {
        if (failure && !isCancellation(failure)) {
            Log::statsc().error("Error while flushing stats", {.error = failure},
                                LogCallSite(statsc_service::kStatscServiceFile, __LINE__, "postMetrics()"));
        }
        self->handleFlushError();
    }
    // No suspension lies between the hop and this line, so a timer started by the handlers cannot
    // store its own upload first and have it cleared here.
    self->pendingRequestTask_.reset();
}

void StatscService::handleFlushSuccess() {
    metricPostErrorCount_ = 0;
    isScheduled_ = false;
    // The error count is 0 by now, so only recordings made during the send call for a new timer.
    if (!aggregates_.isEmpty()) startTimer();
}

void StatscService::handleFlushError() {
    ++metricPostErrorCount_;
    // Failures 1 to 10 leave the count for the next request; the 11th makes it 11, which is over
    // the limit, and it starts again from 0.
    if (metricPostErrorCount_ > maxMetricPostErrorCount) {
        metricPostErrorCount_ = 0;
        Log::statsc().warn("Exceeded maximum number of post errors. Dropping metrics.", {},
                           LogCallSite(statsc_service::kStatscServiceFile, __LINE__, "handleFlushError()"));
    }
    // Must be cleared first, or scheduleIfNeeded() would return at once. If the count was just
    // dropped and nothing is gathered, no timer starts until the next recording.
    isScheduled_ = false;
    scheduleIfNeeded();
}

}  // namespace nvk
