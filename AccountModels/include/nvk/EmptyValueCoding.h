#pragma once
// EmptyValue in the project's coders: written as an empty object, read
// from any value without looking at it.

#include "nvk/Codable.h"
#include "nvk/Decoder.h"
#include "nvk/EmptyValue.h"
#include "nvk/Encoder.h"

namespace nvk {

template <>
struct CodingTraits<EmptyValue> {
    static EmptyValue decode(Decoder&) { return {}; }
    static void encode(const EmptyValue&, Encoder& encoder) { (void)encoder.container(); }
};

}  // namespace nvk
