/*
 * Provides two shared logs, each made on first use and never destroyed, and a helper that reports
 * decoding failures to the first.
 */
#include "nvk/APILog.h"

#include "nvk/UnqualifiedTypeName.h"

namespace nvk {

const Log& apiLog() {
    static const Log* log = new Log("api");
    return *log;
}

const Log& deviceCheckLog() {
    static const Log* log = new Log("device-check");
    return *log;
}

void reportAPIDecodeError(const std::type_info& type, const Error& error) {
    apiLog().error("Cannot decode object of type " + detail::unqualifiedDemangledName(type), {.error = error.clone()});
}

}  // namespace nvk
