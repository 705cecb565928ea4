#pragma once
// The shared JSON coders of the maker's API. Every API body is encoded with
// APICoding::encoder() and decoded with APICoding::decoder(), so their
// settings fix the wire format of the whole API layer:
//
// - keys: snake_case on the wire, camelCase coding keys in the models
//   (both ways by the platform coders' rule, nvk/CodingKey.h);
// - dates written as seconds since 1970 (fraction kept), read by
//   decodeDate: a number of seconds since 1970, else a string in one of six
//   forms (dateFormatters, tried in order);
// - the decoder's user info holds one entry, the decode-error reporter
//   (reportAPIDecodeError, nvk/APILog.h) under kOnDecodeErrorKey, which the
//   resilient wrappers call for every element they skip;
// - everything else at the platform coders' defaults (no pretty printing,
//   Base64 data, non-finite numbers refused).
//
// Both coders and the six parsers are made once, on first use, and only
// read afterwards; any thread may use them at once.

#include "nvk/APIDateFormatting.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"

#include <array>

namespace nvk {

struct APICoding {
    static const JSONEncoder& encoder();
    static const JSONDecoder& decoder();

    // The decoder's date rule: reads a number (an integer too) as seconds
    // since 1970; otherwise a string, which the first parser of
    // dateFormatters() that matches the whole of it turns into the date.
    // Throws the string read's error for a value that is neither, and
    // dataCorrupted "Unable to decode date string" (at the decoder's
    // coding path) for a string no parser takes.
    static Date decodeDate(Decoder& decoder);
    // The same rule for a decoder configured elsewhere.
    static DateDecodingStrategy dateDecodingStrategy();

    // The six parsers, in order: "yyyy-MM-dd'T'HH:mm:ss.SSS",
    // "yyyy-MM-dd'T'HH:mm:ss.SSSZ", "yyyy-MM-dd'T'HH:mm:ss", ISO 8601
    // (zone required, no fraction), "yyyy-MM-dd' 'HH:mm:ss.SSSZ",
    // "yyyy-MM-dd". A new list per call; the parsers are shared.
    static std::array<const DateFormatting*, 6> dateFormatters();
};

}  // namespace nvk
