#pragma once
// The encoding half of the coding layer: an encoder stands at one slot of
// the JSON tree being built and hands out one of three views of it, as the
// platform's Encoder does. Types encode through CodingTraits<T>
// (nvk/Codable.h).
//
// A value may write nothing at all: under a key its key is then left out,
// in an array it is an empty object, and at the top level encoding fails
// with EncodingError::invalidValue. Asking an encoder twice for a keyed
// container gives the same object.
//
// Encoders and containers are cheap handles onto the tree, valid only
// inside the encode call that made them (JSONEncoder::encode), on the
// thread that runs it. A nested container stays valid while its parent
// gains further members or elements.

#include "nvk/Decoder.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class Encoder;
class KeyedEncodingContainer;
class UnkeyedEncodingContainer;
class SingleValueEncodingContainer;

namespace detail {
struct EncodingContext;
struct UnkeyedEncodingStorage;
}  // namespace detail

class Encoder {
public:
    CodingPath codingPath() const;
    const CodingUserInfo& userInfo() const;

    KeyedEncodingContainer container() const;
    // A keyed container whose keys are written as given, without the key
    // strategy: the form of string-keyed dictionaries.
    KeyedEncodingContainer dictionaryContainer() const;
    UnkeyedEncodingContainer unkeyedContainer() const;
    SingleValueEncodingContainer singleValueContainer() const;

    template <class T>
    void encode(const T& value) const;

    // Writes a JSON value as it stands, for types that keep JSON whole.
    // Its numbers and strings pass the same checks as single values
    // (non-finite numbers by the strategy, UTF-8 text).
    void encodeJSON(const nlohmann::json& value) const;
    void encodeJSON(nlohmann::json&& value) const;
    // Whether anything was written to this encoder's slot.
    bool hasValue() const;

    Encoder(nlohmann::json& slot, const detail::EncodingContext& context, detail::CodingPathLink parent,
            std::optional<CodingKey> key, std::shared_ptr<const void> keepAlive);

private:
    friend class KeyedEncodingContainer;
    friend class UnkeyedEncodingContainer;
    friend class SingleValueEncodingContainer;
    detail::CodingPathLink link() const;

    nlohmann::json* slot_;
    const detail::EncodingContext* context_;
    detail::CodingPathLink parent_;
    std::optional<CodingKey> key_;
    // Keeps the storage that slot_ lives in (an array's elements) in place.
    std::shared_ptr<const void> keepAlive_;
};

class SingleValueEncodingContainer {
public:
    explicit SingleValueEncodingContainer(Encoder encoder) : encoder_(std::move(encoder)) {}

    CodingPath codingPath() const { return encoder_.codingPath(); }
    void encodeNil() const;
    void encodeBool(bool value) const;
    // Text must be valid UTF-8 (invalidValue otherwise).
    void encodeString(std::string_view value) const;
    void encodeSigned(std::int64_t value) const;
    void encodeUnsigned(std::uint64_t value) const;
    // Non-finite values by the encoder's non-conforming float strategy,
    // else invalidValue.
    void encodeDouble(double value) const;
    // By the encoder's date and data strategies.
    void encodeDate(Date value) const;
    void encodeData(const Data& value) const;

    template <class T>
    void encode(const T& value) const {
        encoder_.encode(value);
    }

private:
    Encoder encoder_;
};

class KeyedEncodingContainer {
public:
    CodingPath codingPath() const;

    // A type whose traits declare isAbsent(value) leaves its key out when
    // that answers true, whatever it writes as a single value.
    template <class T>
    void encode(std::string_view key, const T& value) const {
        if constexpr (requires { { CodingTraits<T>::isAbsent(value) } -> std::convertible_to<bool>; }) {
            if (CodingTraits<T>::isAbsent(value)) return;
        }
        Encoder child = encoder(key);
        CodingTraits<T>::encode(value, child);
        dropIfEmpty(key, child);
    }
    // Leaves the key out for nothing.
    template <class T>
    void encodeIfPresent(std::string_view key, const std::optional<T>& value) const {
        if (value) encode(key, *value);
    }
    void encodeNil(std::string_view key) const;

    KeyedEncodingContainer nestedContainer(std::string_view key) const;
    UnkeyedEncodingContainer nestedUnkeyedContainer(std::string_view key) const;
    // An encoder for the value under "super" / under key.
    Encoder superEncoder() const;
    Encoder superEncoder(std::string_view key) const;

    KeyedEncodingContainer(Encoder owner, bool convertKeys);

private:
    // A fresh slot under key; dropIfEmpty removes it again when the value
    // wrote nothing.
    Encoder encoder(std::string_view key) const;
    void dropIfEmpty(std::string_view key, const Encoder& child) const;
    std::string wireKey(std::string_view key) const;

    Encoder owner_;
    detail::CodingPathLink link_;
    bool convertKeys_;
};

class UnkeyedEncodingContainer {
public:
    CodingPath codingPath() const;
    std::size_t count() const;

    template <class T>
    void encode(const T& value) const {
        Encoder element = appendElement();
        CodingTraits<T>::encode(value, element);
    }
    void encodeNil() const;
    KeyedEncodingContainer nestedContainer() const;
    UnkeyedEncodingContainer nestedUnkeyedContainer() const;
    Encoder superEncoder() const;

    explicit UnkeyedEncodingContainer(std::shared_ptr<detail::UnkeyedEncodingStorage> storage)
        : storage_(std::move(storage)) {}

private:
    Encoder appendElement() const;
    std::shared_ptr<detail::UnkeyedEncodingStorage> storage_;
};

template <class T>
void Encoder::encode(const T& value) const {
    Encoder copy = *this;
    CodingTraits<T>::encode(value, copy);
}

}  // namespace nvk
