/*
 * Builds the error whose message names the function that dropped its continuation.
 */
#include "nvk/CheckedContinuation.h"

namespace nvk {

ContinuationDroppedError::ContinuationDroppedError(std::string function)
    : Error("nvk.CheckedContinuation", 1, function + " dropped its continuation without resuming it") {}

}  // namespace nvk
