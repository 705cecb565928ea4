/*
 * Turns the exception being handled into a misuse report and drops it; callers must be inside a
 * catch block, because the bare rethrow terminates the program when no exception is active.
 */
#include "nvk/ContainedCall.h"

#include <exception>
#include <string>

#include "nvk/ConcurrencyDiagnostics.h"

namespace nvk {

void reportEscapedException() noexcept {
    std::string what = "an exception of unknown type";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    try {
        reportConcurrencyMisuse("A callback called by C code threw (" + what + "); the exception was dropped");
    } catch (...) {
        // A failing report has nowhere to go.
    }
}

}  // namespace nvk
