#pragma once
// presentation_queue::withLog (the original's PresentationQueue.withLog): an
// empty presentation queue whose three callbacks (enqueue, present,
// dismiss) are all set, each holding a copy of the log and of the caller's
// site, and each doing nothing when told. It keeps the log with the queue
// for callbacks that come to write to it; the queue itself behaves as one
// made without callbacks.
//
// The site's texts must outlive the queue (NVK_LOG_SITE and
// std::source_location give static ones). Main thread, as the queue.

#include "nvk/Log.h"
#include "nvk/LogArguments.h"
#include "nvk/PresentationQueue.h"

#include <source_location>
#include <utility>

namespace nvk::presentation_queue {

template <PresentationViewCaseType ViewCase>
PresentationQueue<ViewCase> withLog(const Log& log, LogCallSite site = std::source_location::current()) {
    auto quiet = [log, site](const ViewCase&) {
        (void)log;
        (void)site;
    };
    return PresentationQueue<ViewCase>(quiet, quiet, quiet);
}

}  // namespace nvk::presentation_queue
