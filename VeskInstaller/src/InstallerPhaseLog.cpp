#include "nvk/InstallerPhaseLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace nvk {
namespace {

int phaseLogDescriptor() {
    // Opened once and kept for the life of the process.
    static const int fd = [] {
        const char* path = std::getenv(kInstallerPhaseLogVariable);
        if (!path || !*path) return -1;
        return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }();
    return fd;
}

}  // namespace

void markInstallerPhase(std::string_view name) {
    const int fd = phaseLogDescriptor();
    if (fd < 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::string line(name);
    char stamp[32];
    const int n = std::snprintf(stamp, sizeof stamp, " %lld\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    line.append(stamp, static_cast<std::size_t>(n));
    // One write per line: with O_APPEND the tool's lines never interleave.
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
}

}  // namespace nvk
