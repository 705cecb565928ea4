#include "nvk/InstallerGlobalServices.h"

#include "nvk/CompressedStringsBundle.h"
#include "nvk/InstallerLog.h"
#include "nvk/Log.h"
#include "nvk/OSLogger.h"
#include "nvk/SmallStrings.h"
#include "nvk/StandardErrorLogger.h"

#include <exception>

namespace nvk {

InstallerGlobalServices::InstallerGlobalServices() {
    runSharedStartUp();
    configureLocalizationCache(SmallStrings::shared(), compressedStringsBundle());
}

void InstallerGlobalServices::runSharedStartUp() {
    // The shared start-up of the maker's applications belongs here, in this
    // order: crash reporting with its three observers; the experimentation
    // service from the dependency container, given the shared URL session
    // (not started); the app loggers (global attributes, remote, unified-log
    // and crash-report sinks, trace emitter); the analytics services. Until
    // the telemetry back-ends exist, the loggers are the unified-log sink
    // (which declines itself) and a standard-error sink, and analytics
    // events wait in the facade's queue.
    Log::configure({OSLogger::type(), StandardErrorLogger::type()}, {}, {});
}

void InstallerGlobalServices::configureLocalizationCache(SmallStrings& cache,
                                                         std::shared_ptr<const Bundle> stringsBundle) {
    ErrorPtr failure;
    try {
        cache.configure(std::move(stringsBundle));
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (failure) {
        installerLog().assertionFailure("Error loading SmallStrings cache", {.error = failure}, NVK_LOG_SITE("init()"));
    }
}

}  // namespace nvk
