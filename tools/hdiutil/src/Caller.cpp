#include "Caller.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvk::hdiutil {

namespace {

// Nobody reads the tool's standard output any more: a pipe with no reader
// (POLLERR), or a socket whose peer has closed (POLLHUP).
bool outputHasNoReader() {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) return false;
    const bool pipe = S_ISFIFO(st.st_mode);
    if (!pipe && !S_ISSOCK(st.st_mode)) return false;
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&output, 1, 0) != 1) return false;
    return (output.revents & (pipe ? POLLERR : POLLERR | POLLHUP)) != 0;
}

}  // namespace

StartingParent StartingParent::take() {
    StartingParent parent{::getppid(), false};
    const pid_t session = ::getsid(0);
    // A session the tool leads was made for it (setsid, a terminal, a
    // service): its parent may be anywhere. Otherwise it has its parent's
    // session from the fork, unless the parent it started with is gone. A
    // parent that ends meanwhile shows as a change of parent.
    if (parent.pid > 1 && session >= 0 && session != ::getpid()) {
        const auto parentSession = sessionOf(parent.pid);
        parent.adopted = parentSession && *parentSession != session;
    }
    return parent;
}

bool Caller::hasEnded() const {
    if (owner_) {
        if (!owner_->isRunning()) return true;
    } else if (parent_.pid == 1 || parent_.adopted || ::getppid() != parent_.pid) {
        return true;
    }
    return outputHasNoReader();
}

}  // namespace nvk::hdiutil
