#pragma once
// An array that decodes every element it can and steps over the rest: a
// bad element is reported once to the decoder's OnDecodeErrorHandler (with
// this wrapper's type) and dropped; only a value that is no array fails.
// Encodes as a plain array of the kept elements. Otherwise it is the
// vector it wraps.

#include "nvk/Codable.h"
#include "nvk/OnDecodeError.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace nvk {

namespace detail {
// Reports a failed element and moves the container past it.
void skipFailedElement(const Decoder& decoder, UnkeyedDecodingContainer& container,
                       const std::type_info& wrapperType, const Error& error);
}  // namespace detail

template <class Element>
struct ResilientDecodableArray {
    std::vector<Element> wrappedValue;

    ResilientDecodableArray() = default;
    ResilientDecodableArray(std::vector<Element> elements) : wrappedValue(std::move(elements)) {}  // NOLINT
    ResilientDecodableArray(std::initializer_list<Element> elements) : wrappedValue(elements) {}

    using value_type = Element;
    using iterator = typename std::vector<Element>::iterator;
    using const_iterator = typename std::vector<Element>::const_iterator;
    iterator begin() { return wrappedValue.begin(); }
    iterator end() { return wrappedValue.end(); }
    const_iterator begin() const { return wrappedValue.begin(); }
    const_iterator end() const { return wrappedValue.end(); }
    std::size_t size() const { return wrappedValue.size(); }
    bool empty() const { return wrappedValue.empty(); }
    // The vector's reference types, so that an array of bool works too.
    typename std::vector<Element>::reference operator[](std::size_t i) { return wrappedValue[i]; }
    typename std::vector<Element>::const_reference operator[](std::size_t i) const { return wrappedValue[i]; }
    void push_back(Element element) { wrappedValue.push_back(std::move(element)); }
    iterator insert(const_iterator at, Element element) { return wrappedValue.insert(at, std::move(element)); }
    iterator erase(const_iterator at) { return wrappedValue.erase(at); }
    iterator erase(const_iterator first, const_iterator last) { return wrappedValue.erase(first, last); }
    void clear() { wrappedValue.clear(); }

    static ResilientDecodableArray decode(Decoder& decoder)
        requires Decodable<Element>
    {
        auto container = decoder.unkeyedContainer();
        ResilientDecodableArray result;
        if (const auto count = container.count()) result.wrappedValue.reserve(*count);
        while (!container.isAtEnd()) {
            if constexpr (TryDecodable<Element>) {
                // Bad elements are expected here; reporting them without an
                // exception keeps each one cheap.
                std::optional<DecodingError> error;
                if (std::optional<Element> element = container.template tryDecode<Element>(error)) {
                    result.wrappedValue.push_back(std::move(*element));
                } else {
                    detail::skipFailedElement(decoder, container, typeid(ResilientDecodableArray), *error);
                }
            } else {
                try {
                    result.wrappedValue.push_back(container.template decode<Element>());
                } catch (const Error& error) {
                    detail::skipFailedElement(decoder, container, typeid(ResilientDecodableArray), error);
                }
            }
        }
        return result;
    }
    void encode(Encoder& encoder) const
        requires Encodable<Element>
    {
        encoder.encode(wrappedValue);
    }

    friend bool operator==(const ResilientDecodableArray&, const ResilientDecodableArray&) = default;
};

}  // namespace nvk
