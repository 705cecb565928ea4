#pragma once
// A process told apart from any later one that reuses its number: the
// boot it runs in, its process ID and its start time (clock ticks since
// boot, /proc/<pid>/stat). Written into a mount's marker so that a later
// run can tell whether whoever made the mount is still there.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace nvk::hdiutil {

struct ProcessIdentity {
    std::string boot;
    pid_t pid = 0;
    unsigned long long startTime = 0;

    // The identity of a running process; none when it is gone (or a zombie).
    static std::optional<ProcessIdentity> of(pid_t pid);
    // "<boot> <pid> <start time>", as text() writes it; none for anything else.
    static std::optional<ProcessIdentity> parse(std::string_view text);
    // "<pid>:<start time>", as a caller names itself (-owner), in this
    // boot; none for anything else.
    static std::optional<ProcessIdentity> parseName(std::string_view name);

    std::string text() const;
    // The same process is still running (not a zombie) in this boot.
    bool isRunning() const;

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// The session a process is in (/proc/<pid>/stat field 6; 0 when its leader
// is in another PID namespace); none when it cannot be read.
std::optional<pid_t> sessionOf(pid_t pid);

}  // namespace nvk::hdiutil
