#pragma once
// The process-wide crash handlers: sigaction handlers for the fatal
// signals on an alternate stack and a std::terminate handler. Both write
// the crash record (SentryCrashRecord.h) into a descriptor opened at
// installation, with write(2) only, frames by libunwind, then hand the
// signal on to whatever handled it before.

#include "nvk/SentryTypes.h"

#include <string>

namespace nvk::sentry::detail {

// Opens (truncating) the record file 0600 and arms the handlers; a second
// call re-targets the record. False when the file cannot be opened.
bool installCrashHandlers(const std::string& recordPath, const std::string& releaseName,
                          const std::string& environment, bool handlesTerminate);

// Keeps a breadcrumb's line for the record in a fixed ring (the last 100)
// that the handlers can read without a lock: constant time, no allocation.
void recordBreadcrumb(const Breadcrumb& breadcrumb);

}  // namespace nvk::sentry::detail
