/*
 * Logs a failed request task as an error, with separate wording for a task that was replaced
 * before it finished.
 */
#include "nvk/RequestHandler.h"

#include "nvk/APILog.h"

namespace nvk::detail {

void logRequestHandlerError(const ErrorPtr& error, bool replaced) {
    apiLog().error(replaced ? "RequestHandler task was replaced before completion, but resulted in an error"
                            : "RequestHandler task resulted in an error",
                   {.error = error}, NVK_LOG_SITE("run(runMode:perform:)"));
}

}  // namespace nvk::detail
