/*
 * Appends a timestamped line to a log for each mark. The descriptor, or -1 without a usable path,
 * is settled at the first mark and kept, so later changes to the variable have no effect.
 */
#include "PhaseLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace nvk::hdiutil {

namespace {

int phaseLogDescriptor() {
    static const int fd = [] {
        const char* path = std::getenv("NVK_INSTALLER_PHASE_LOG");
        if (!path || !*path) return -1;
        return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }();
    return fd;
}

}  // namespace

void markPhase(std::string_view name) {
    const int fd = phaseLogDescriptor();
    if (fd < 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::string line = "hdiutil.";
    line += name;
    char stamp[32];
    // A space, at most 20 characters of number and the newline fit in 32 bytes, so n is the length
    // stored.
    const int n = std::snprintf(stamp, sizeof stamp, " %lld\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    line.append(stamp, static_cast<std::size_t>(n));
    // One write per line, so lines of passes running side by side never mix.
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
}

}  // namespace nvk::hdiutil
