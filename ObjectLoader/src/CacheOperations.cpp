/*
 * Instantiates the void forms of runOn and reportingFailure, the variants for work without a
 * result.
 */
#include "nvk/CacheOperations.h"

namespace nvk::object_loader {

template Async<void> runOn<void>(std::shared_ptr<SerialExecutor>, std::function<void()>);
template Async<void> reportingFailure<void>(std::optional<Async<void>>, std::function<void(const std::exception_ptr&)>);

}  // namespace nvk::object_loader
