// Kept apart from the rest of the JSON value code, which is also compiled
// by clang for fuzzing, where the call-site header is not available.

#include "JSONText.h"
#include "nvk/JSONValue.h"
#include "nvk/OptionalHelpers.h"
#include "nvk/SourceLocation.h"
#include "nvk/UTF8.h"

namespace nvk {

std::string JSONValue::encoded(const EncodingOptions& options) const {
    std::string bytes = encodedBytes(options);
    if (!isWellFormedUTF8(bytes)) raise(OptionalUnwrapFailedError{std::string(NVK_FILE_ID), 84, "encoded(to:)"});
    return bytes;
}

}  // namespace nvk
