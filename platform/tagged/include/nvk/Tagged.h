#pragma once
// A raw value (a string by default) told apart at compile time by a tag
// type, so that a workspace ID cannot be passed where a user ID is
// expected although both are strings on the wire:
//
//   struct UserIDTag;                        // never defined: a tag only
//   using UserID = nvk::Tagged<UserIDTag>;
//
// Equality, ordering and hashing are those of the raw value; values of
// different tags are different types and do not compare. It codes as the
// bare raw value (a single value), so a number where a string ID belongs
// fails decoding with the coder's type mismatch. A plain value; safe to
// copy anywhere.

#include "nvk/Codable.h"

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace nvk {

template <class Tag, class RawValue = std::string>
class Tagged {
public:
    using TagType = Tag;
    using RawValueType = RawValue;

    explicit Tagged(RawValue rawValue) : rawValue_(std::move(rawValue)) {}

    const RawValue& rawValue() const noexcept { return rawValue_; }

    static Tagged decode(Decoder& decoder) { return Tagged(decoder.singleValueContainer().decode<RawValue>()); }
    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(rawValue_); }

    friend bool operator==(const Tagged&, const Tagged&) = default;
    friend auto operator<=>(const Tagged&, const Tagged&) = default;

private:
    RawValue rawValue_;
};

}  // namespace nvk

template <class Tag, class RawValue>
struct std::hash<nvk::Tagged<Tag, RawValue>> {
    std::size_t operator()(const nvk::Tagged<Tag, RawValue>& value) const {
        return std::hash<RawValue>{}(value.rawValue());
    }
};
