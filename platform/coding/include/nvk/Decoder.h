#pragma once
// The decoding half of the coding layer: a decoder stands at one value of
// a JSON tree and hands out one of three views of it, as the platform's
// Decoder does. Types decode through CodingTraits<T> (nvk/Codable.h).
//
// - KeyedDecodingContainer: an object; tells a missing key (keyNotFound)
//   from a null (valueNotFound) from a wrong type (typeMismatch), and lists
//   its keys. The decoder's key strategy applies to every key.
// - UnkeyedDecodingContainer: an array read in order; count, isAtEnd,
//   currentIndex; a failed decode leaves the index where it was, and skip()
//   steps past one element.
// - SingleValueDecodingContainer: the value itself.
//
// Types whose traits declare tryDecode (the built-in scalars) can also be
// decoded without an exception: the try forms hand back nothing and set
// the same DecodingError the throwing forms throw, for callers that expect
// bad values often and step over them.
//
// Decoders and containers are cheap handles onto the tree. They are valid
// only inside the decode call that made them (JSONDecoder::decode), on the
// thread that runs it.

#include "nvk/CodingError.h"
#include "nvk/CodingKey.h"
#include "nvk/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

// The platform's Data as the coders see it (its Date is nvk/Date.h).
struct Data {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Data&, const Data&) = default;
};

// Values a caller hands to every encode and decode function of one call.
using CodingUserInfo = std::map<std::string, std::any, std::less<>>;

// How a type decodes and encodes; see nvk/Codable.h.
template <class T>
struct CodingTraits;

class Decoder;
class KeyedDecodingContainer;
class UnkeyedDecodingContainer;
class SingleValueDecodingContainer;

namespace detail {
struct DecodingContext;
struct CodingPathNode;
using CodingPathLink = std::shared_ptr<const CodingPathNode>;
struct ConvertedKeyIndex;
CodingPath codingPath(const CodingPathLink& parent, const std::optional<CodingKey>& key);

// A key of a decoding path as the decoder keeps it: no text is copied and
// nothing allocated until a coding path is asked for. The text lives as
// long as the decode call (a key of the tree, or kept by the call).
struct DecodingKey {
    enum class Kind : std::uint8_t {
        none,
        text,
        // The text is a key of the tree that the key strategy converts.
        convertedText,
        index,
    };
    std::string_view text;
    std::size_t index = 0;
    Kind kind = Kind::none;

    CodingKey codingKey() const;
};

// One key of a decoding path and the path before it, owned by the decode
// call, so that containers share their parent's chain without copies.
struct DecodingPathNode {
    const DecodingPathNode* parent;
    DecodingKey key;
};

CodingPath decodingPath(const DecodingPathNode* parent, const DecodingKey& key);
}  // namespace detail

class Decoder {
public:
    CodingPath codingPath() const;
    const CodingUserInfo& userInfo() const;

    // Throw valueNotFound on a null and typeMismatch on any other kind.
    KeyedDecodingContainer container() const;
    // A keyed container whose keys are taken as written, without the key
    // strategy: the form of string-keyed dictionaries.
    KeyedDecodingContainer dictionaryContainer() const;
    UnkeyedDecodingContainer unkeyedContainer() const;
    SingleValueDecodingContainer singleValueContainer() const;

    template <class T>
    T decode() const;

    // The JSON value this decoder stands at, for types that keep JSON whole.
    const nlohmann::json& json() const noexcept { return *value_; }

    Decoder(const nlohmann::json& value, const detail::DecodingContext& context, const detail::DecodingPathNode* parent,
            detail::DecodingKey key) noexcept
        : value_(&value), context_(&context), parent_(parent), key_(key) {}

private:
    friend class KeyedDecodingContainer;
    friend class UnkeyedDecodingContainer;
    friend class SingleValueDecodingContainer;
    const detail::DecodingPathNode* link() const;

    const nlohmann::json* value_;
    const detail::DecodingContext* context_;
    const detail::DecodingPathNode* parent_;
    detail::DecodingKey key_;
};

class SingleValueDecodingContainer {
public:
    explicit SingleValueDecodingContainer(Decoder decoder) : decoder_(std::move(decoder)) {}

    CodingPath codingPath() const { return decoder_.codingPath(); }
    bool decodeNil() const;
    bool decodeBool() const;
    std::string decodeString() const;
    // Any JSON number (an integer too); a string only by the decoder's
    // non-conforming float strategy.
    double decodeDouble() const;
    float decodeFloat() const;
    // A JSON integer, or a number without fraction, in [min, max] by the
    // rule of nvk/JSONInteger.h; a fraction is a typeMismatch, a number out
    // of range dataCorrupted.
    std::int64_t decodeSigned(std::int64_t min, std::int64_t max, std::string_view typeName) const;
    std::uint64_t decodeUnsigned(std::uint64_t max, std::string_view typeName) const;
    // By the decoder's date and data strategies.
    Date decodeDate() const;
    Data decodeData() const;

    // The forms above that set error instead of throwing it.
    std::optional<bool> tryDecodeBool(std::optional<DecodingError>& error) const;
    std::optional<std::string> tryDecodeString(std::optional<DecodingError>& error) const;
    std::optional<double> tryDecodeDouble(std::optional<DecodingError>& error) const;
    std::optional<float> tryDecodeFloat(std::optional<DecodingError>& error) const;
    std::optional<std::int64_t> tryDecodeSigned(std::int64_t min, std::int64_t max, std::string_view typeName,
                                                std::optional<DecodingError>& error) const;
    std::optional<std::uint64_t> tryDecodeUnsigned(std::uint64_t max, std::string_view typeName,
                                                   std::optional<DecodingError>& error) const;

    template <class T>
    T decode() const {
        return decoder_.decode<T>();
    }

private:
    Decoder decoder_;
};

class KeyedDecodingContainer {
public:
    CodingPath codingPath() const;
    // The object's keys after the key strategy, in the object's order.
    std::vector<std::string> allKeys() const;
    bool contains(std::string_view key) const;
    // True when the key holds null; keyNotFound when it is missing.
    bool decodeNil(std::string_view key) const;

    // A type whose traits declare decodeAbsent() (field wrappers with a
    // default) takes that value for a missing key and for a null.
    template <class T>
    T decode(std::string_view key) const {
        if constexpr (requires { { CodingTraits<T>::decodeAbsent() } -> std::same_as<T>; }) {
            std::optional<Decoder> child = decoderIfPresent(key);
            if (!child) return CodingTraits<T>::decodeAbsent();
            return CodingTraits<T>::decode(*child);
        } else {
            Decoder child = decoder(key);
            return CodingTraits<T>::decode(child);
        }
    }
    // Nothing for a missing key and for a null; errors otherwise as decode.
    template <class T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        std::optional<Decoder> child = decoderIfPresent(key);
        if (!child) return std::nullopt;
        return CodingTraits<T>::decode(*child);
    }

    KeyedDecodingContainer nestedContainer(std::string_view key) const;
    UnkeyedDecodingContainer nestedUnkeyedContainer(std::string_view key) const;
    // A decoder for the value under "super" / under key; a missing key
    // reads as null.
    Decoder superDecoder() const;
    Decoder superDecoder(std::string_view key) const;
    // The decoder for the value under key; keyNotFound when it is missing.
    Decoder decoder(std::string_view key) const;
    // The decoder for the value under key, or nothing when the key is
    // missing or null.
    std::optional<Decoder> decoderIfPresent(std::string_view key) const;

    // keys: the converted-key index for objects with a key strategy that
    // are too large to scan (nvk::detail).
    KeyedDecodingContainer(const nlohmann::json& object, const detail::DecodingContext& context,
                           const detail::DecodingPathNode* link, bool convertKeys,
                           const detail::ConvertedKeyIndex* keys) noexcept
        : object_(&object), context_(&context), link_(link), keys_(keys), convertKeys_(convertKeys) {}

private:
    struct Member {
        const nlohmann::json* value = nullptr;
        detail::DecodingKey key;
    };
    Member find(std::string_view key) const;
    Decoder childDecoder(const Member& member) const {
        return Decoder(*member.value, *context_, link_, member.key);
    }

    const nlohmann::json* object_;
    const detail::DecodingContext* context_;
    const detail::DecodingPathNode* link_;
    const detail::ConvertedKeyIndex* keys_;
    bool convertKeys_;
};

class UnkeyedDecodingContainer {
public:
    CodingPath codingPath() const;
    std::optional<std::size_t> count() const { return count_; }
    bool isAtEnd() const { return index_ >= count_; }
    std::size_t currentIndex() const { return index_; }

    // True, and steps past it, when the current element is null; false and
    // stays otherwise; valueNotFound at the end.
    bool decodeNil();
    template <class T>
    T decode() {
        Decoder element = currentElement();
        T value = CodingTraits<T>::decode(element);
        ++index_;
        return value;
    }
    template <class T>
    std::optional<T> decodeIfPresent() {
        if (isAtEnd() || decodeNil()) return std::nullopt;
        return decode<T>();
    }
    // decode<T>() that sets error instead of throwing it, for types whose
    // traits declare tryDecode; the index stays where it was on failure.
    template <class T>
    std::optional<T> tryDecode(std::optional<DecodingError>& error)
        requires requires(Decoder& decoder, std::optional<DecodingError>& failure) {
            { CodingTraits<T>::tryDecode(decoder, failure) } -> std::same_as<std::optional<T>>;
        }
    {
        if (isAtEnd()) {
            error.emplace(atEndError());
            return std::nullopt;
        }
        Decoder element = elementAt(index_);
        std::optional<T> value = CodingTraits<T>::tryDecode(element, error);
        if (value) ++index_;
        return value;
    }
    KeyedDecodingContainer nestedContainer();
    UnkeyedDecodingContainer nestedUnkeyedContainer();
    Decoder superDecoder();
    // Steps past the current element without decoding it, as after a
    // failed decode; valueNotFound at the end.
    void skip();

    UnkeyedDecodingContainer(const nlohmann::json& array, const detail::DecodingContext& context,
                             const detail::DecodingPathNode* link);

private:
    // The decoder of the current element; valueNotFound at the end.
    Decoder currentElement() const;
    Decoder elementAt(std::size_t index) const;
    DecodingError atEndError() const;

    const nlohmann::json* array_;
    const detail::DecodingContext* context_;
    const detail::DecodingPathNode* link_;
    std::size_t count_;
    std::size_t index_ = 0;
};

template <class T>
T Decoder::decode() const {
    Decoder copy = *this;
    return CodingTraits<T>::decode(copy);
}

}  // namespace nvk
