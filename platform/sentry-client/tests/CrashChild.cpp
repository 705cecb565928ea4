// A process that starts the crash-reporting client with its handlers and
// then dies the way its second argument says: segv, fpe, abort, throw,
// terminate, or exit (no crash), at once. With a DSN (and the certificate
// authority its service needs) it reports as well; without, it only
// records.
//   sentry_crash_child <cache directory> <how> [<dsn> [<authority file>]]

#include "nvk/SentrySDK.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace crash_child {

struct InstallerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void die(const std::string& how) {
    if (how == "segv") {
        // A page without access: a real fault the sanitizers do not check.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    } else if (how == "fpe") {
        raise(SIGFPE);
    } else if (how == "abort") {
        std::abort();
    } else if (how == "throw") {
        throw InstallerError("disk image is damaged");
    } else if (how == "terminate") {
        std::terminate();
    }
    std::exit(0);
}

}  // namespace crash_child

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    nvk::sentry::SentrySDK::start([&](nvk::sentry::Options& options) {
        options.dsn = argc > 3 ? argv[3] : "";
        if (argc > 4) options.extraCertificateAuthorityFile = argv[4];
        options.cacheDirectoryPath = argv[1];
        options.releaseName = "com.norvik.installer@2.1+77";
        options.environment = "production-macos";
        options.enableUncaughtNSExceptionReporting = true;
    });
    for (int i = 0; i < 3; ++i) {
        nvk::sentry::SentrySDK::addBreadcrumb(
            nvk::sentry::Breadcrumb{nvk::sentry::Level::info, "analytics_event", std::nullopt,
                                    "step\t" + std::to_string(i) + "\nnext"});
    }
    crash_child::die(argv[2]);
}
