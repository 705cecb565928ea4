/*
 * Reads values out of a parsed nlohmann::json tree and reports failures as DecodingError with the
 * coding path of the value at fault. A Decoder points at one JSON value and at a shared context
 * that holds the options, the indexes of converted keys and the key texts kept for missing
 * members. It opens keyed, unkeyed or single-value containers, and the first two hand out child
 * decoders, which descend the same way. Keys are carried as views and become strings when a path
 * is asked for, so the tree and the context must outlive the decoders and containers made from
 * them.
 */
#include "CodingInternals.h"
#include "nvk/ISO8601DateFormatter.h"
#include "nvk/JSONInteger.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace nvk {

using JSON = nlohmann::json;

namespace detail {

// Follows the parent links from the innermost node up to the root, so the keys arrive in reverse
// and are turned round before the optional last key is added.
CodingPath codingPath(const CodingPathLink& parent, const std::optional<CodingKey>& key) {
    CodingPath path;
    for (const CodingPathNode* node = parent.get(); node; node = node->parent.get()) path.push_back(node->key);
    std::reverse(path.begin(), path.end());
    if (key) path.push_back(*key);
    return path;
}

CodingKey DecodingKey::codingKey() const {
    switch (kind) {
        case Kind::text: return CodingKey{std::string(text), std::nullopt};
        // The wire name is carried as it stands and converted here, so the cost of conversion
        // falls on the building of a path and not on a lookup that succeeds.
        case Kind::convertedText: return CodingKey{convertFromSnakeCase(text), std::nullopt};
        case Kind::index: return CodingKey::index(index);
        case Kind::none: break;
    }
    return {};
}

// Works like codingPath above, but over raw node pointers, so the nodes must still be alive. A key
// of kind none adds no entry, which lets a value without a key of its own report just the path of
// its parents.
CodingPath decodingPath(const DecodingPathNode* parent, const DecodingKey& key) {
    CodingPath path;
    for (const DecodingPathNode* node = parent; node; node = node->parent) path.push_back(node->key.codingKey());
    std::reverse(path.begin(), path.end());
    if (key.kind != DecodingKey::Kind::none) path.push_back(key.codingKey());
    return path;
}

}  // namespace detail

namespace {

detail::DecodingKey textKey(std::string_view text) { return {text, 0, detail::DecodingKey::Kind::text}; }

// False when key cannot convert to converted, by the first character
// alone: a key that starts with an ASCII character other than "_" converts
// to one that starts with that character or its lower-case form. Most keys
// of an object fail here.
bool mayConvertTo(std::string_view key, std::string_view converted) {
    if (key.empty()) return converted.empty();
    const char lead = key.front();
    // A leading underscore or a non-ASCII byte settles nothing about the first converted
    // character, so such a key goes on to the full comparison.
    if (lead == '_' || static_cast<unsigned char>(lead) >= 0x80) return true;
    if (converted.empty()) return false;
    const char lower = lead >= 'A' && lead <= 'Z' ? static_cast<char>(lead - 'A' + 'a') : lead;
    // Both forms are accepted because the conversion may keep or lower the first letter: a key
    // starting with "U" passes for a converted key starting with "U" or "u", and fails for one
    // starting with "n".
    return converted.front() == lead || converted.front() == lower;
}

DecodingError decodeTypeMismatch(std::string_view type, const JSON& value, CodingPath path) {
    return DecodingError::typeMismatch(
        std::string(type), {std::move(path), DecodingError::typeMismatchDescription(type, value.type_name()), nullptr});
}

[[noreturn]] void throwDecodeTypeMismatch(std::string_view type, const JSON& value, CodingPath path) {
    throw decodeTypeMismatch(type, value, std::move(path));
}

DecodingError nullFound(std::string_view type, CodingPath path) {
    return DecodingError::valueNotFound(
        std::string(type), {std::move(path), "Expected " + std::string(type) + " value but found null instead.", nullptr});
}

[[noreturn]] void throwNullFound(std::string_view type, CodingPath path) { throw nullFound(type, std::move(path)); }

// What a primitive request fails with for a value of the wrong kind.
DecodingError wrongKind(std::string_view type, const JSON& value, CodingPath path) {
    // Null gets valueNotFound and not typeMismatch, so a caller can tell a missing value from one
    // of the wrong type.
    if (value.is_null()) return nullFound(type, std::move(path));
    return decodeTypeMismatch(type, value, std::move(path));
}

// The throwing form of a try request.
template <class T>
T valueOrThrow(std::optional<T> value, std::optional<DecodingError>& error) {
    // Relies on the try methods setting error whenever they return nothing; an empty error here
    // would be dereferenced.
    if (!value) throw std::move(*error);
    return std::move(*value);
}

// Sets error and hands back nothing, for the try requests.
std::nullopt_t fail(std::optional<DecodingError>& error, DecodingError failure) {
    error.emplace(std::move(failure));
    return std::nullopt;
}

// The key in an error text, noting the wire form a key strategy looked for.
std::string keyErrorDescription(std::string_view key, const JSONDecoder& options) {
    const std::string plain = CodingKey{std::string(key), std::nullopt}.description() + " (\"" + std::string(key) + "\")";
    if (options.keyDecodingStrategy != KeyDecodingStrategy::convertFromSnakeCase) return plain;
    const std::string converted = convertToSnakeCase(key);
    if (converted == key) return plain;
    // A member named converted is seen by the lookup as roundTrip. If that differs from key, the
    // lookup cannot match that member, so the text shows both forms to explain the miss.
    const std::string roundTrip = convertFromSnakeCase(converted);
    if (roundTrip == key) return plain + ", converted to " + converted;
    return plain + ", with divergent representation " + roundTrip + ", converted to " + converted;
}

Date dateFromSecondsSince1970(double seconds, const CodingPath& path) {
    // dateIfFinite gives nothing for seconds it cannot turn into a date, and that becomes a
    // dataCorrupted error with the caller's path.
    if (auto date = dateIfFinite(seconds)) return *date;
    throw DecodingError::dataCorrupted({path, "Date is out of range.", nullptr});
}

}  // namespace

// MARK: Decoder

CodingPath Decoder::codingPath() const { return detail::decodingPath(parent_, key_); }

const CodingUserInfo& Decoder::userInfo() const { return context_->options.userInfo; }

const detail::DecodingPathNode* Decoder::link() const { return context_->appendKey(parent_, key_); }

// Opens the value as an object whose keys follow the key strategy. Small objects are scanned on
// lookup; one with more than kLargestScannedObject members gets a sorted index of its converted
// keys, so that repeated lookups do not convert every name again.
KeyedDecodingContainer Decoder::container() const {
    if (value_->is_null()) {
        throw DecodingError::valueNotFound(
            "KeyedDecodingContainer",
            {codingPath(), "Cannot get keyed decoding container -- found null value instead", nullptr});
    }
    if (!value_->is_object()) throwDecodeTypeMismatch("Dictionary<String, Any>", *value_, codingPath());
    const bool convertKeys = context_->options.keyDecodingStrategy == KeyDecodingStrategy::convertFromSnakeCase;
    const detail::ConvertedKeyIndex* keys = nullptr;
    if (convertKeys && value_->size() > detail::kLargestScannedObject) {
        // The index is cached under the address of the JSON value, so opening the same object
        // again reuses it. It also holds pointers to the member values, which means the tree must
        // not be moved or changed while the context is in use.
        auto& index = context_->keyIndexes[value_];
        if (!index) {
            std::vector<std::pair<std::string, const JSON*>> converted;
            converted.reserve(value_->size());
            for (auto it = value_->begin(); it != value_->end(); ++it) {
                // Names are gathered in the object's order, which ConvertedKeyIndex relies on to
                // keep the first of several names that convert to the same key.
                converted.emplace_back(convertFromSnakeCase(it.key()), &it.value());
            }
            index = std::make_unique<const detail::ConvertedKeyIndex>(std::move(converted));
        }
        keys = index.get();
    }
    return KeyedDecodingContainer(*value_, *context_, link(), convertKeys, keys);
}

// Opens the object with its keys untouched, even under the snake case strategy, because the keys
// of a dictionary are data and not the names of fields.
KeyedDecodingContainer Decoder::dictionaryContainer() const {
    if (value_->is_null()) throwNullFound("Dictionary<String, Any>", codingPath());
    if (!value_->is_object()) throwDecodeTypeMismatch("Dictionary<String, Any>", *value_, codingPath());
    return KeyedDecodingContainer(*value_, *context_, link(), false, nullptr);
}

// Null is tested before the array check so that it is reported as a missing value; any other kind
// that is not an array is a type mismatch.
UnkeyedDecodingContainer Decoder::unkeyedContainer() const {
    if (value_->is_null()) {
        throw DecodingError::valueNotFound(
            "UnkeyedDecodingContainer",
            {codingPath(), "Cannot get unkeyed decoding container -- found null value instead", nullptr});
    }
    if (!value_->is_array()) throwDecodeTypeMismatch("Array<Any>", *value_, codingPath());
    return UnkeyedDecodingContainer(*value_, *context_, link());
}

SingleValueDecodingContainer Decoder::singleValueContainer() const { return SingleValueDecodingContainer(*this); }

// MARK: Single value

bool SingleValueDecodingContainer::decodeNil() const { return decoder_.value_->is_null(); }

// This and the other throwing requests below run their try form and throw the error it left, so
// the checks and the error texts exist once.
bool SingleValueDecodingContainer::decodeBool() const {
    std::optional<DecodingError> error;
    return valueOrThrow(tryDecodeBool(error), error);
}

std::string SingleValueDecodingContainer::decodeString() const {
    std::optional<DecodingError> error;
    return valueOrThrow(tryDecodeString(error), error);
}

double SingleValueDecodingContainer::decodeDouble() const {
    std::optional<DecodingError> error;
    return valueOrThrow(tryDecodeDouble(error), error);
}

float SingleValueDecodingContainer::decodeFloat() const {
    std::optional<DecodingError> error;
    return valueOrThrow(tryDecodeFloat(error), error);
}

std::int64_t SingleValueDecodingContainer::decodeSigned(std::int64_t min, std::int64_t max,
                                                        std::string_view typeName) const {
    std::optional<DecodingError> error;
    return valueOrThrow(tryDecodeSigned(min, max, typeName, error), error);
}

std::uint64_t SingleValueDecodingContainer::decodeUnsigned(std::uint64_t max, std::string_view typeName) const {
    std::optional<DecodingError> error;
    return valueOrThrow(tryDecodeUnsigned(max, typeName, error), error);
}

// The try forms return the value, or nothing with error filled in. No conversion is made between
// kinds: the number 1 is not accepted as true.
std::optional<bool> SingleValueDecodingContainer::tryDecodeBool(std::optional<DecodingError>& error) const {
    const JSON& value = *decoder_.value_;
    if (!value.is_boolean()) return fail(error, wrongKind("Bool", value, codingPath()));
    return value.get<bool>();
}

std::optional<std::string> SingleValueDecodingContainer::tryDecodeString(std::optional<DecodingError>& error) const {
    const JSON& value = *decoder_.value_;
    if (!value.is_string()) return fail(error, wrongKind("String", value, codingPath()));
    return value.get<std::string>();
}

std::optional<double> SingleValueDecodingContainer::tryDecodeDouble(std::optional<DecodingError>& error) const {
    const JSON& value = *decoder_.value_;
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // An infinity or NaN stored as a number in the tree is refused; the way to obtain one is
        // through the strategy's strings below.
        if (!std::isfinite(number)) {
            return fail(error, DecodingError::dataCorrupted({codingPath(), DecodingError::numberDoesNotFitDescription("Double"), nullptr}));
        }
        return number;
    }
    // Must come before the integer test, since is_number_integer is also true for unsigned values.
    // Read as int64_t, a number above 9223372036854775807 would turn negative.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    if (value.is_string()) {
        // A string is accepted when the strategy names strings for the special values and the text
        // equals one of them exactly. Other strings, and all strings without that strategy, fall
        // through to the type mismatch.
        if (const auto& strings = decoder_.context_->options.nonConformingFloatDecodingStrategy.convertFromString) {
            const auto& text = value.get_ref<const std::string&>();
            if (text == strings->positiveInfinity) return std::numeric_limits<double>::infinity();
            if (text == strings->negativeInfinity) return -std::numeric_limits<double>::infinity();
            if (text == strings->nan) return std::numeric_limits<double>::quiet_NaN();
        }
    }
    return fail(error, wrongKind("Double", value, codingPath()));
}

std::optional<float> SingleValueDecodingContainer::tryDecodeFloat(std::optional<DecodingError>& error) const {
    const std::optional<double> number = tryDecodeDouble(error);
    if (!number) return std::nullopt;
    // The range is tested before the cast because converting a double beyond the range of float is
    // undefined: 1e39 is refused, as the largest float is about 3.4e38. Infinity and NaN from the
    // strategy's strings skip the test and pass through, and digits lost to rounding are accepted.
    if (std::isfinite(*number) && std::fabs(*number) > static_cast<double>(std::numeric_limits<float>::max())) {
        return fail(error, DecodingError::dataCorrupted({codingPath(), DecodingError::numberDoesNotFitDescription("Float"), nullptr}));
    }
    return static_cast<float>(*number);
}

// The integer of value within [min, max], or the error that says why there
// is none: a fraction is a type mismatch, anything out of range does not
// fit. The coding path is made only for an error.
template <class T, class PathOf>
std::optional<T> integerWithin(const JSON& value, T min, T max, std::string_view typeName, const PathOf& pathOf,
                               std::optional<DecodingError>& error) {
    JSONIntegerFailure failure = JSONIntegerFailure::notANumber;
    if (const auto number = jsonInteger<T>(value, failure)) {
        // The number was read as the 64-bit T, so the narrower bounds are applied here. With max
        // 255, 300 is read without trouble, fails this test and ends as dataCorrupted.
        if (*number >= min && *number <= max) return number;
        failure = JSONIntegerFailure::outOfRange;
    }
    switch (failure) {
        case JSONIntegerFailure::notANumber: return fail(error, wrongKind(typeName, value, pathOf()));
        case JSONIntegerFailure::fraction:
            // A fraction shares the "does not fit" wording with the range error but is a
            // typeMismatch, so callers that branch on the error kind see a difference.
            return fail(error, DecodingError::typeMismatch(std::string(typeName),
                                                           {pathOf(), DecodingError::numberDoesNotFitDescription(typeName), nullptr}));
        case JSONIntegerFailure::outOfRange: break;
    }
    return fail(error, DecodingError::dataCorrupted({pathOf(), DecodingError::numberDoesNotFitDescription(typeName), nullptr}));
}

std::optional<std::int64_t> SingleValueDecodingContainer::tryDecodeSigned(std::int64_t min, std::int64_t max,
                                                                          std::string_view typeName,
                                                                          std::optional<DecodingError>& error) const {
    return integerWithin(*decoder_.value_, min, max, typeName, [this] { return codingPath(); }, error);
}

std::optional<std::uint64_t> SingleValueDecodingContainer::tryDecodeUnsigned(std::uint64_t max, std::string_view typeName,
                                                                             std::optional<DecodingError>& error) const {
    // The lower bound is spelled as uint64_t because T is deduced from both bounds; a plain 0
    // would deduce int and clash with max.
    return integerWithin(*decoder_.value_, std::uint64_t{0}, max, typeName, [this] { return codingPath(); }, error);
}

// Reads a date in the form the strategy names. The numeric forms are brought to seconds since 1970
// and share one range check; the text forms go through decodeString, so a value that is not a
// string fails there with its own error before any parsing.
Date SingleValueDecodingContainer::decodeDate() const {
    const auto& strategy = decoder_.context_->options.dateDecodingStrategy;
    using Kind = DateDecodingStrategy::Kind;
    switch (strategy.kind) {
        case Kind::deferredToDate:
            // The number counts from the reference date, so the constant moves it to 1970: a
            // stored 0 becomes kReferenceDateSince1970 seconds.
            return dateFromSecondsSince1970(decodeDouble() + detail::kReferenceDateSince1970, codingPath());
        case Kind::secondsSince1970: return dateFromSecondsSince1970(decodeDouble(), codingPath());
        // Dividing by a double keeps the fraction: 1500 becomes 1.5 seconds.
        case Kind::millisecondsSince1970: return dateFromSecondsSince1970(decodeDouble() / 1000.0, codingPath());
        case Kind::iso8601: {
            if (auto date = ISO8601DateFormatter{}.date(decodeString())) return *date;
            throw DecodingError::dataCorrupted({codingPath(), "Expected date string to be ISO8601-formatted.", nullptr});
        }
        case Kind::formatted: {
            if (auto date = strategy.parse(decodeString())) return *date;
            throw DecodingError::dataCorrupted(
                {codingPath(), "Date string does not match format expected by formatter.", nullptr});
        }
        case Kind::custom: {
            // The callback gets a copy that points at the same value, context and path, so changes
            // to it do not reach decoder_. What it throws passes through unchanged.
            Decoder decoder = decoder_;
            return strategy.decode(decoder);
        }
    }
    return {};
}

Data SingleValueDecodingContainer::decodeData() const {
    const auto& strategy = decoder_.context_->options.dataDecodingStrategy;
    switch (strategy.kind) {
        case DataDecodingStrategy::Kind::base64: {
            // A value that is not a string fails inside decodeString; this error is for a string
            // that does not decode.
            if (auto bytes = detail::base64Decoded(decodeString())) return Data{std::move(*bytes)};
            throw DecodingError::dataCorrupted({codingPath(), "Encountered Data is not valid Base64.", nullptr});
        }
        case DataDecodingStrategy::Kind::deferredToData:
            // Goes back through the general decode for a vector of bytes, so the value is not read
            // as a Base64 string here.
            return Data{decoder_.decode<std::vector<std::uint8_t>>()};
        case DataDecodingStrategy::Kind::custom: {
            Decoder decoder = decoder_;
            return strategy.decode(decoder);
        }
    }
    return {};
}

// MARK: Keyed

detail::ConvertedKeyIndex::ConvertedKeyIndex(std::vector<std::pair<std::string, const JSON*>> inOrder)
    : keys(std::move(inOrder)) {
    // Equal keys sit together once sorted, the earliest first (the sort is
    // stable): that one is kept, the others are dropped in place.
    std::vector<std::size_t> sorted(keys.size());
    // Positions are sorted in place of the strings, so keys stays in the object's order, which
    // allKeys returns.
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::ranges::stable_sort(sorted, std::less<>(), [&](std::size_t i) -> const std::string& { return keys[i].first; });
    // Each entry starts as dropped, and the first of each run of equal names is then marked with
    // 0, a placeholder until the next loop gives it its real slot. For names b, b, a, sorted is 2,
    // 0, 1 and entry 1 stays dropped.
    std::vector<std::size_t> position(keys.size(), kDropped);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || keys[sorted[i]].first != keys[sorted[i - 1]].first) position[sorted[i]] = 0;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (position[i] == kDropped) continue;
        position[i] = kept;
        // Kept entries slide down over the dropped ones. In the example a moves from slot 2 to
        // slot 1 and position becomes 0, dropped, 1. The test avoids moving a string onto itself,
        // which could lose its text.
        if (kept != i) keys[kept] = std::move(keys[i]);
        ++kept;
    }
    keys.resize(kept);
    byName.reserve(kept);
    // Walking sorted again lists the final slots in name order, which the binary search in find
    // needs. For the example byName is 1, 0, meaning a and then b. This has to follow the
    // compaction, since position held placeholders before it.
    for (const std::size_t i : sorted) {
        if (position[i] != kDropped) byName.push_back(position[i]);
    }
}

const std::pair<std::string, const JSON*>* detail::ConvertedKeyIndex::find(std::string_view key) const {
    const auto it = std::ranges::lower_bound(byName, key, std::less<>(),
                                             [&](std::size_t i) -> std::string_view { return keys[i].first; });
    // lower_bound stops at the first name not less than key, which may be a different name, so
    // equality still has to be checked.
    if (it == byName.end() || keys[*it].first != key) return nullptr;
    return &keys[*it];
}

CodingPath KeyedDecodingContainer::codingPath() const { return detail::decodingPath(link_, {}); }

std::vector<std::string> KeyedDecodingContainer::allKeys() const {
    std::vector<std::string> keys;
    // The index has already converted the names and removed duplicates, so its keys are copied as
    // they are.
    if (keys_) {
        keys.reserve(keys_->keys.size());
        for (const auto& entry : keys_->keys) keys.push_back(entry.first);
        return keys;
    }
    keys.reserve(object_->size());
    for (auto it = object_->begin(); it != object_->end(); ++it) {
        if (!convertKeys_) {
            keys.push_back(it.key());
            continue;
        }
        // Of converted keys that coincide, the first in the object's order.
        std::string converted = convertFromSnakeCase(it.key());
        // The linear search stays cheap because Decoder::container gives every larger object with
        // converted keys an index, and that case has returned above.
        if (std::ranges::find(keys, converted) == keys.end()) keys.push_back(std::move(converted));
    }
    return keys;
}

// Looks a member up by index, by scan or directly by name, and returns an empty Member when there
// is none. The key in the result views text held by the index or the object, not the caller's
// argument, which may be gone by the time a path is built.
KeyedDecodingContainer::Member KeyedDecodingContainer::find(std::string_view key) const {
    using Kind = detail::DecodingKey::Kind;
    if (keys_) {
        const auto* entry = keys_->find(key);
        if (!entry) return {};
        return {entry->second, textKey(entry->first)};
    }
    if (convertKeys_) {
        // The first member in the object's order whose key converts to key.
        const auto& members = object_->get_ref<const JSON::object_t&>();
        // Members of a nlohmann::json object are sorted by name, so that order decides between
        // rivals: if "userName" and "user_name" both convert to key, "userName" wins, because "N"
        // sorts before "_".
        for (auto it = members.begin(); it != members.end(); ++it) {
            const std::string& name = it->first;
            if (!mayConvertTo(name, key) || !detail::convertsFromSnakeCaseTo(name, key)) continue;
            // A name that equals key needs no conversion in a path and is stored as plain text;
            // otherwise the wire name is stored and converted later.
            return {&it->second, name == key ? textKey(name) : detail::DecodingKey{name, 0, Kind::convertedText}};
        }
        return {};
    }
    const auto it = object_->find(key);
    if (it == object_->end()) return {};
    return {&*it, textKey(it.key())};
}

// A member that holds null counts as present, since its value pointer is set.
bool KeyedDecodingContainer::contains(std::string_view key) const { return find(key).value != nullptr; }

// A missing key throws keyNotFound and is not treated as null.
bool KeyedDecodingContainer::decodeNil(std::string_view key) const { return decoder(key).json().is_null(); }

Decoder KeyedDecodingContainer::decoder(std::string_view key) const {
    const Member member = find(key);
    if (!member.value) {
        CodingKey codingKey{std::string(key), std::nullopt};
        throw DecodingError::keyNotFound(
            codingKey,
            {codingPath(), "No value associated with key " + keyErrorDescription(key, context_->options) + ".", nullptr});
    }
    return childDecoder(member);
}

// Treats a missing member and a null one alike and returns nothing for both. A present value of
// the wrong kind is not noticed here; it fails when the returned decoder is used.
std::optional<Decoder> KeyedDecodingContainer::decoderIfPresent(std::string_view key) const {
    const Member member = find(key);
    if (!member.value || member.value->is_null()) return std::nullopt;
    return childDecoder(member);
}

KeyedDecodingContainer KeyedDecodingContainer::nestedContainer(std::string_view key) const {
    return decoder(key).container();
}

UnkeyedDecodingContainer KeyedDecodingContainer::nestedUnkeyedContainer(std::string_view key) const {
    return decoder(key).unkeyedContainer();
}

Decoder KeyedDecodingContainer::superDecoder() const { return superDecoder("super"); }

// Unlike decoder(key), a missing member does not throw but yields a decoder over null. That null
// is static because the decoder keeps a pointer to it.
Decoder KeyedDecodingContainer::superDecoder(std::string_view key) const {
    static const JSON kNull;
    const Member member = find(key);
    if (member.value) return childDecoder(member);
    // The path key is a view, so the context takes a copy of the caller's text. keptKeys must not
    // move its strings as it grows, or the views handed out earlier would dangle.
    return Decoder(kNull, *context_, link_, textKey(context_->keptKeys.emplace_back(key)));
}

// MARK: Unkeyed

UnkeyedDecodingContainer::UnkeyedDecodingContainer(const JSON& array, const detail::DecodingContext& context,
                                                   const detail::DecodingPathNode* link)
    : array_(&array), context_(&context), link_(link), count_(array.size()) {}

CodingPath UnkeyedDecodingContainer::codingPath() const { return detail::decodingPath(link_, {}); }

// The path ends in the index that was asked for, one past the last element: an array of three
// reports index 3.
DecodingError UnkeyedDecodingContainer::atEndError() const {
    return DecodingError::valueNotFound(
        "Any", {detail::decodingPath(link_, {{}, index_, detail::DecodingKey::Kind::index}), "Unkeyed container is at end.",
                nullptr});
}

// Makes no bounds check, and indexing a const JSON array past its end is undefined, so callers
// must pass an index below the count.
Decoder UnkeyedDecodingContainer::elementAt(std::size_t index) const {
    return Decoder((*array_)[index], *context_, link_, {{}, index, detail::DecodingKey::Kind::index});
}

Decoder UnkeyedDecodingContainer::currentElement() const {
    if (isAtEnd()) throw atEndError();
    return elementAt(index_);
}

// Consumes the element if it is null. Otherwise the position stays, so the caller can decode the
// same element as a value.
bool UnkeyedDecodingContainer::decodeNil() {
    if (!currentElement().json().is_null()) return false;
    ++index_;
    return true;
}

KeyedDecodingContainer UnkeyedDecodingContainer::nestedContainer() {
    auto container = currentElement().container();
    // The position advances after the container has been opened. If opening throws, the element is
    // still current and can be read another way.
    ++index_;
    return container;
}

UnkeyedDecodingContainer UnkeyedDecodingContainer::nestedUnkeyedContainer() {
    auto container = currentElement().unkeyedContainer();
    ++index_;
    return container;
}

Decoder UnkeyedDecodingContainer::superDecoder() {
    Decoder decoder = currentElement();
    ++index_;
    return decoder;
}

// Fetches the current element just for its end check, so skipping past the end throws and index_
// stays within the count.
void UnkeyedDecodingContainer::skip() {
    (void)currentElement();
    ++index_;
}

}  // namespace nvk
