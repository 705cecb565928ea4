/*
 * Performs the process-wide start-up when constructed: settings problem reporting, crash
 * reporting, the gate service's session, loggers, app services, and last the localization cache.
 * The order is part of the contract, since later steps log through what earlier ones set up.
 */
#include "nvk/InstallerGlobalServices.h"

#include "nvk/CompressedStringsBundle.h"
#include "nvk/DefaultsSuites.h"
#include "nvk/InstallerLog.h"
#include "nvk/Log.h"
#include "nvk/AppSetup.h"
#include "nvk/StatsigService.h"
#include "nvk/URLSession.h"
#include "nvk/SmallStrings.h"

#include <exception>

namespace nvk {

InstallerGlobalServices::InstallerGlobalServices() {
    // First, so that a settings file found damaged during start-up is logged.
    reportUserDefaultsProblemsOnSettingsLog();
    runSharedStartUp();
    // Comes after runSharedStartUp() because a failure is reported through installerLog(), and the
    // loggers are set up there.
    configureLocalizationCache(SmallStrings::shared(), compressedStringsBundle());
}

void InstallerGlobalServices::runSharedStartUp() {
    setUpCrashReporting();
    // Not started here: the first gate read starts it.
    statsigService()()->useURLSession(URLSession::shared());
    setUpAppLoggers();
    setUpAppServices();
}

void InstallerGlobalServices::configureLocalizationCache(SmallStrings& cache,
                                                         std::shared_ptr<const Bundle> stringsBundle) {
    ErrorPtr failure;
    try {
        cache.configure(std::move(stringsBundle));
    } catch (...) {
        // Catches exceptions of every type, so a failed load reaches assertionFailure below
        // instead of leaving the constructor as an exception from configure.
        failure = toError(std::current_exception());
    }
    if (failure) {
        installerLog().assertionFailure("Error loading SmallStrings cache", {.error = failure}, NVK_LOG_SITE("init()"));
    }
}

}  // namespace nvk
