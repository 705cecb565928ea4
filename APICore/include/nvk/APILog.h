#pragma once
// The API layer's logs: "api" (the API client, decode-error reports,
// response classification) and "device-check" (device attestation). Each
// is made on first use, exactly once, and never destroyed; usable from any
// thread.

#include "nvk/Error.h"
#include "nvk/Log.h"

#include <typeinfo>

namespace nvk {

const Log& apiLog();
const Log& deviceCheckLog();

// The decode-error reporter of APICoding's decoder: logs "Cannot decode
// object of type " and the type's unqualified name (generic arguments
// kept) at level error on apiLog(), with the error attached. Never throws.
void reportAPIDecodeError(const std::type_info& type, const Error& error);

}  // namespace nvk
