#pragma once
// The shared start-up every application of the maker runs before anything
// else, on the main thread. Constructing the object runs it; the
// application keeps the object for the life of the process.

#include <memory>

namespace nvk {

class Bundle;
class SmallStrings;

class InstallerGlobalServices {
public:
    InstallerGlobalServices();

    // Crash reporting, the experimentation service, the app loggers and the
    // analytics services, in that order. Nothing fails here.
    static void runSharedStartUp();
    // Loads the localization cache from the strings bundle; a failure is
    // reported as the assertion failure "Error loading SmallStrings cache"
    // on the installer's log and start-up goes on.
    static void configureLocalizationCache(SmallStrings& cache, std::shared_ptr<const Bundle> stringsBundle);
};

}  // namespace nvk
