#pragma once
// Any JSON value carried as JSON text inside a string field. A value that
// is no text, or text that is not JSON, never fails the decoding: it is
// reported once to the decoder's OnDecodeErrorHandler and read as none.
// None writes nothing (so its key is left out); a value writes its compact
// JSON text.

#include "nvk/Codable.h"
#include "nvk/JSONValue.h"

#include <optional>

namespace nvk {

struct JSONString {
    std::optional<JSONValue> wrappedValue;

    static JSONString decode(Decoder& decoder);
    static JSONString decodeAbsent() { return {}; }
    void encode(Encoder& encoder) const;
    friend bool operator==(const JSONString&, const JSONString&) = default;
};

}  // namespace nvk
