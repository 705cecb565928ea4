#pragma once
// Where tolerant decoding reports what it stepped over. A decoder's user
// info may hold, under kOnDecodeErrorKey, an OnDecodeErrorHandler; every
// wrapper that swallows a failure calls it once with its own type and the
// error, synchronously on the decoding thread. A value of any other type
// under the key counts as no handler.

#include "nvk/Decoder.h"
#include "nvk/Error.h"

#include <functional>
#include <string_view>
#include <typeinfo>

namespace nvk {

inline constexpr std::string_view kOnDecodeErrorKey = "com.norvik.chat.onDecodeErrorKey";

// May be called from any thread.
using OnDecodeErrorHandler = std::function<void(const std::type_info& wrapperType, const Error& error)>;

// The handler in the decoder's user info, or null.
const OnDecodeErrorHandler* onDecodeErrorHandler(const Decoder& decoder);

// Calls the handler, when there is one.
void reportDecodeError(const Decoder& decoder, const std::type_info& wrapperType, const Error& error);

}  // namespace nvk
