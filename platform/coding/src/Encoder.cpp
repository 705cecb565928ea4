/*
 * Builds a nlohmann::json tree in place: an Encoder points at one slot of the tree, and containers
 * add child slots and hand out encoders for them. A new child slot holds a discarded value, which
 * marks it as not yet written. Keyed containers write straight into their object, while unkeyed
 * ones gather elements in shared storage that becomes an array when its last holder is destroyed.
 * Child encoders therefore keep the storage they write into alive, and an array is complete only
 * after its containers and encoders are gone.
 */
#include "CodingInternals.h"
#include "nvk/ISO8601DateFormatter.h"

#include "nvk/UTF8.h"

#include <cmath>

namespace nvk {

using JSON = nlohmann::json;

namespace {

// Discarded is distinct from null, so a slot that was given null counts as written.
bool isUnwritten(const JSON& slot) { return slot.is_discarded(); }

}  // namespace

namespace detail {

UnkeyedEncodingStorage::UnkeyedEncodingStorage(JSON* target_, const EncodingContext* context_, CodingPathLink link_,
                                               std::shared_ptr<const void> keepAlive_)
    : target(target_), context(context_), link(std::move(link_)), keepAlive(std::move(keepAlive_)) {
    // Asked again for the same slot: go on after what is there.
    if (target->is_array()) {
        // The elements are moved out, so the slot's old array holds moved-from values until the
        // destructor replaces it.
        for (auto& element : *target) elements.push_back(std::move(element));
    }
}

// Runs when the last container or encoder sharing the storage goes, and until then the slot lacks
// the new elements. For a nested array the slot lies inside the outer storage; keepAlive is
// released after this body, so the outer storage still exists when the slot is written.
UnkeyedEncodingStorage::~UnkeyedEncodingStorage() {
    JSON array = JSON::array();
    array.get_ref<JSON::array_t&>().reserve(elements.size());
    for (auto& element : elements) {
        // An element that wrote nothing is an empty object.
        if (isUnwritten(element)) element = JSON::object();
        array.push_back(std::move(element));
    }
    *target = std::move(array);
}

}  // namespace detail

// MARK: Encoder

Encoder::Encoder(JSON& slot, const detail::EncodingContext& context, detail::CodingPathLink parent,
                 std::optional<CodingKey> key, std::shared_ptr<const void> keepAlive)
    : slot_(&slot), context_(&context), parent_(std::move(parent)), key_(std::move(key)), keepAlive_(std::move(keepAlive)) {}

CodingPath Encoder::codingPath() const { return detail::codingPath(parent_, key_); }

const CodingUserInfo& Encoder::userInfo() const { return context_->options.userInfo; }

detail::CodingPathLink Encoder::link() const { return detail::appendKey(parent_, key_); }

// The flag lets the key strategy apply; dictionaryContainer passes false, so its keys are written
// as given.
KeyedEncodingContainer Encoder::container() const { return KeyedEncodingContainer(*this, true); }

KeyedEncodingContainer Encoder::dictionaryContainer() const { return KeyedEncodingContainer(*this, false); }

// Passes keepAlive_ on, so that storage enclosing this slot survives until the nested array has
// been written into it.
UnkeyedEncodingContainer Encoder::unkeyedContainer() const {
    return UnkeyedEncodingContainer(
        std::make_shared<detail::UnkeyedEncodingStorage>(slot_, context_, link(), keepAlive_));
}

SingleValueEncodingContainer Encoder::singleValueContainer() const { return SingleValueEncodingContainer(*this); }

namespace {

// Applies the single-value checks to every number and string of a tree
// written whole; keys holds the path below the encoder while walking.
void checkTree(JSON& value, const Encoder& encoder, const detail::EncodingContext& context,
               std::vector<CodingKey>& keys) {
    const auto atPath = [&] {
        CodingPath path = encoder.codingPath();
        path.insert(path.end(), keys.begin(), keys.end());
        return path;
    };
    // Only a number that is not finite needs work. It is encoded through a scratch encoder, so the
    // strategy for such values is applied by encodeDouble alone.
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        const double number = value.get<double>();
        JSON converted(JSON::value_t::discarded);
        try {
            Encoder(converted, context, nullptr, std::nullopt, nullptr).singleValueContainer().encodeDouble(number);
        } catch (const EncodingError& error) {
            // The scratch encoder has no parent and would report an empty path, so the error is
            // raised again with the real one and the same description.
            throw EncodingError::invalidValue(number, {atPath(), error.debugDescription(), nullptr});
        }
        value = std::move(converted);
    } else if (value.is_string() && !isWellFormedUTF8(value.get_ref<const std::string&>())) {
        throw EncodingError::invalidValue(value.get<std::string>(),
                                          {atPath(), "Unable to encode a string that is not valid UTF-8.", nullptr});
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The key is pushed for the descent and popped afterwards, so keys matches the current
            // position whenever atPath reads it.
            keys.push_back(CodingKey{it.key(), std::nullopt});
            checkTree(it.value(), encoder, context, keys);
            keys.pop_back();
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            keys.push_back(CodingKey::index(i));
            checkTree(value[i], encoder, context, keys);
            keys.pop_back();
        }
    }
}

}  // namespace

// Works on a copy, because the check may replace numbers inside the tree.
void Encoder::encodeJSON(const JSON& value) const { encodeJSON(JSON(value)); }

void Encoder::encodeJSON(JSON&& value) const {
    std::vector<CodingKey> keys;
    // Checked before the slot is assigned, so a value that is refused leaves the slot as it was.
    checkTree(value, *this, *context_, keys);
    *slot_ = std::move(value);
}

bool Encoder::hasValue() const { return !isUnwritten(*slot_); }

// MARK: Single value

void SingleValueEncodingContainer::encodeNil() const { *encoder_.slot_ = nullptr; }

void SingleValueEncodingContainer::encodeBool(bool value) const { *encoder_.slot_ = value; }

void SingleValueEncodingContainer::encodeString(std::string_view value) const {
    // Checked here because nlohmann::json by default throws on such text when it is dumped, by
    // which time the coding path is no longer known.
    if (!isWellFormedUTF8(value)) {
        throw EncodingError::invalidValue(std::string(value), {codingPath(), "Unable to encode a string that is not valid UTF-8.", nullptr});
    }
    *encoder_.slot_ = std::string(value);
}

void SingleValueEncodingContainer::encodeSigned(std::int64_t value) const { *encoder_.slot_ = value; }

// Kept as an unsigned number, so values above the int64_t maximum survive.
void SingleValueEncodingContainer::encodeUnsigned(std::uint64_t value) const { *encoder_.slot_ = value; }

void SingleValueEncodingContainer::encodeDouble(double value) const {
    if (std::isfinite(value)) {
        *encoder_.slot_ = value;
        return;
    }
    // NaN is tested first in both choices below: it compares false with 0 and would otherwise pass
    // for negative infinity. Without the strategy the value is refused, as nlohmann::json would
    // dump it as null.
    if (const auto& strings = encoder_.context_->options.nonConformingFloatEncodingStrategy.convertToString) {
        *encoder_.slot_ = std::isnan(value) ? strings->nan : value > 0 ? strings->positiveInfinity : strings->negativeInfinity;
        return;
    }
    const char* name = std::isnan(value) ? "Double.nan" : value > 0 ? "Double.infinity" : "-Double.infinity";
    throw EncodingError::invalidValue(
        value, {codingPath(),
                std::string("Unable to encode ") + name +
                    " directly in JSON. Use JSONEncoder.NonConformingFloatEncodingStrategy.convertToString to "
                    "specify how the value should be encoded.",
                nullptr});
}

// Mirrors decodeDate. The numeric forms go through encodeDouble and the text forms through
// encodeString, so the finite and UTF-8 checks hold for dates too. In milliseconds, 1.5 seconds
// becomes 1500.
void SingleValueEncodingContainer::encodeDate(Date value) const {
    const auto& strategy = encoder_.context_->options.dateEncodingStrategy;
    const double secondsSince1970 = nvk::secondsSince1970(value);
    using Kind = DateEncodingStrategy::Kind;
    switch (strategy.kind) {
        case Kind::deferredToDate: encodeDouble(secondsSince1970 - detail::kReferenceDateSince1970); return;
        case Kind::secondsSince1970: encodeDouble(secondsSince1970); return;
        case Kind::millisecondsSince1970: encodeDouble(secondsSince1970 * 1000.0); return;
        case Kind::iso8601: {
            if (auto text = ISO8601DateFormatter{}.string(value)) return encodeString(*text);
            throw EncodingError::invalidValue(
                value, {codingPath(), "Date is outside the years an ISO 8601 date string can hold.", nullptr});
        }
        case Kind::formatted: encodeString(strategy.format(value)); return;
        case Kind::custom: {
            // The callback writes through a copy that points at the same slot. If it writes
            // nothing, the slot stays as it was.
            Encoder encoder = encoder_;
            strategy.encode(value, encoder);
            return;
        }
    }
}

void SingleValueEncodingContainer::encodeData(const Data& value) const {
    const auto& strategy = encoder_.context_->options.dataEncodingStrategy;
    switch (strategy.kind) {
        case DataEncodingStrategy::Kind::base64: *encoder_.slot_ = detail::base64Encoded(value.bytes); return;
        case DataEncodingStrategy::Kind::deferredToData: encoder_.encode(value.bytes); return;
        case DataEncodingStrategy::Kind::custom: {
            Encoder encoder = encoder_;
            strategy.encode(value, encoder);
            return;
        }
    }
}

// MARK: Keyed

KeyedEncodingContainer::KeyedEncodingContainer(Encoder owner, bool convertKeys)
    : owner_(std::move(owner)), link_(owner_.link()), convertKeys_(convertKeys) {
    // An existing object is kept, so a second container on the same slot adds to it. Anything else
    // is replaced at once, which is why a container left empty still yields {}.
    if (!owner_.slot_->is_object()) *owner_.slot_ = JSON::object();
}

CodingPath KeyedEncodingContainer::codingPath() const { return detail::codingPath(link_, std::nullopt); }

// Converts the member name alone; the coding path keeps the caller's key.
std::string KeyedEncodingContainer::wireKey(std::string_view key) const {
    if (convertKeys_ && owner_.context_->options.keyEncodingStrategy == KeyEncodingStrategy::convertToSnakeCase) {
        return convertToSnakeCase(key);
    }
    return std::string(key);
}

Encoder KeyedEncodingContainer::encoder(std::string_view key) const {
    // Object members live in a std::map, so this reference stays valid while siblings are added. A
    // value already stored under the key is discarded on the next line.
    JSON& slot = (*owner_.slot_)[wireKey(key)];
    slot = JSON(JSON::value_t::discarded);
    return Encoder(slot, *owner_.context_, link_, CodingKey{std::string(key), std::nullopt}, owner_.keepAlive_);
}

// Removes a member whose encoder wrote nothing. An unkeyed container on the child must be gone by
// then, since its slot looks unwritten until the storage ends.
void KeyedEncodingContainer::dropIfEmpty(std::string_view key, const Encoder& child) const {
    if (isUnwritten(*child.slot_)) owner_.slot_->erase(wireKey(key));
}

void KeyedEncodingContainer::encodeNil(std::string_view key) const { (*owner_.slot_)[wireKey(key)] = nullptr; }

KeyedEncodingContainer KeyedEncodingContainer::nestedContainer(std::string_view key) const {
    // Key conversion is on for the nested object even if this container leaves its own keys alone.
    return KeyedEncodingContainer(encoder(key), true);
}

UnkeyedEncodingContainer KeyedEncodingContainer::nestedUnkeyedContainer(std::string_view key) const {
    return encoder(key).unkeyedContainer();
}

Encoder KeyedEncodingContainer::superEncoder() const { return superEncoder("super"); }

Encoder KeyedEncodingContainer::superEncoder(std::string_view key) const { return encoder(key); }

// MARK: Unkeyed

CodingPath UnkeyedEncodingContainer::codingPath() const { return detail::codingPath(storage_->link, std::nullopt); }

std::size_t UnkeyedEncodingContainer::count() const { return storage_->elements.size(); }

// The index is read before the slot is added, so the first element gets 0. The encoder also holds
// storage_, which keeps the slot alive after the container is gone.
Encoder UnkeyedEncodingContainer::appendElement() const {
    const auto index = storage_->elements.size();
    // The encoder keeps a pointer to this slot, so elements must not move its entries when more
    // are appended.
    JSON& slot = storage_->elements.emplace_back(JSON::value_t::discarded);
    return Encoder(slot, *storage_->context, storage_->link, CodingKey::index(index), storage_);
}

void UnkeyedEncodingContainer::encodeNil() const { storage_->elements.emplace_back(nullptr); }

KeyedEncodingContainer UnkeyedEncodingContainer::nestedContainer() const { return appendElement().container(); }

UnkeyedEncodingContainer UnkeyedEncodingContainer::nestedUnkeyedContainer() const {
    return appendElement().unkeyedContainer();
}

Encoder UnkeyedEncodingContainer::superEncoder() const { return appendElement(); }

}  // namespace nvk
