// A process that sets crash reporting up as the installer does (the client
// kept in the given folder, nothing sent) and then dies:
//   nvk_app_setup_crash_child <folder> segv | throw

#include "nvk/AppEvent.h"
#include "nvk/CrashReporting.h"
#include "nvk/SentryAnalyticsService.h"
#include "nvk/SentryCrashReporter.h"
#include "nvk/UserDefaults.h"

#include <sys/mman.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace crashing_installer {

struct ImageMountError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace crashing_installer

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::filesystem::path folder = argv[1];
    nvk::UserDefaults::setStorageDirectory(folder / "defaults");
    nvk::CrashReporting::configure(std::make_shared<nvk::SentryCrashReporter>([folder](nvk::sentry::Options& options) {
                                       options.dsn = "";
                                       options.cacheDirectoryPath = (folder / "io.sentry").string();
                                   }),
                                   {});
    nvk::SentryAnalyticsService().track(nvk::PrefixedAnalyticsEvent(nvk::AppEvent::takeScreenshot), std::nullopt,
                                        std::nullopt, std::nullopt, {});
    const std::string how = argv[2];
    if (how == "segv") {
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    } else if (how == "throw") {
        throw crashing_installer::ImageMountError("no volume in image");
    }
    return 0;
}
