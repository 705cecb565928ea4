#pragma once
// fromEncodable (the original's JSONValue.fromEncodable): a value's JSON
// form as a JSONValue, made by encoding the value with the given encoder and
// decoding the text with the given decoder, so both coders' strategies apply
// (key conversion, dates, data, non-finite numbers). Throws the coders'
// errors unchanged. Any thread: the coders are only read.

#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/JSONValue.h"

namespace nvk {

template <class T>
JSONValue fromEncodable(const T& value, const JSONEncoder& encoder, const JSONDecoder& decoder) {
    return decoder.decode<JSONValue>(encoder.encode(value));
}

}  // namespace nvk
