#pragma once
// The platform's property-list encoder and decoder: any Codable value (the
// coding layer's CodingTraits) to and from a property list.
//
//   nvk::PropertyListEncoder encoder;            // binary by default
//   std::string bytes = encoder.encode(note);
//   Note back = nvk::PropertyListDecoder().decode<Note>(bytes);
//
// Mapping: keyed containers are dictionaries, unkeyed ones arrays, text is
// a string, integers and doubles keep their kinds (integer, real), Booleans
// are Booleans, dates are property-list dates (microsecond precision, as
// PropertyList keeps them), Data is data, and a nil is the string "$null",
// as the platform writes it (so a string "$null" reads back as nil). Keys
// are used as given (no key strategy). The top level must be a dictionary,
// an array or data: a lone number, string, Boolean or date is refused with
// EncodingError::invalidValue ("Top-level value encoded as number property
// list fragment."), as the platform does. Unsigned integers above the signed
// 64-bit range are refused too (PropertyList keeps signed integers).
//
// The decoder reads binary and XML lists (PropertyList::parse, with its
// limits on size and nesting); anything else is
// DecodingError::dataCorrupted "The given data was not a valid property
// list." with the parser's error underneath. Decoding follows the coding
// layer's rules (a whole real decodes as an integer, Booleans are never
// numbers, missing keys are keyNotFound); a date or data asked for where
// the list holds something else is a typeMismatch.
//
// Configured coders may be used from several threads at once.

#include "nvk/Codable.h"
#include "nvk/PropertyList.h"

#include <functional>
#include <string>
#include <string_view>

namespace nvk {

class PropertyListEncoder {
public:
    PropertyList::Format outputFormat = PropertyList::Format::binary;
    CodingUserInfo userInfo;

    template <class T>
    std::string encode(const T& value) const {
        return encodeToPropertyList(value).data(outputFormat);
    }
    template <class T>
    PropertyList encodeToPropertyList(const T& value) const {
        return encodeWith([&value](Encoder& encoder) { CodingTraits<T>::encode(value, encoder); });
    }

private:
    PropertyList encodeWith(const std::function<void(Encoder&)>& body) const;
};

class PropertyListDecoder {
public:
    CodingUserInfo userInfo;

    template <class T>
    T decode(std::string_view bytes) const {
        return decodeFromPropertyList<T>(parse(bytes));
    }
    template <class T>
    T decodeFromPropertyList(const PropertyList& list) const {
        std::optional<T> result;
        decodeWith(list, [&result](Decoder& decoder) { result.emplace(CodingTraits<T>::decode(decoder)); });
        return std::move(*result);
    }

    // PropertyList::parse with its failure as the decoder's dataCorrupted.
    static PropertyList parse(std::string_view bytes);

private:
    void decodeWith(const PropertyList& list, const std::function<void(Decoder&)>& body) const;
};

}  // namespace nvk
