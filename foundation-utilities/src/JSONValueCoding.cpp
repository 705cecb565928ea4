/*
 * Decodes and encodes a JSONValue by converting it to and from the coder's JSON representation.
 */
#include "nvk/Decoder.h"
#include "nvk/Encoder.h"
#include "nvk/JSONValue.h"

#include "nvk/JSON.h"

namespace nvk {

JSONValue JSONValue::decode(Decoder& decoder) { return fromJSON(decoder.json()); }

void JSONValue::encode(Encoder& encoder) const { encoder.encodeJSON(toJSON()); }

}  // namespace nvk
