#pragma once
// Whether the caller of an attach is still there to take its answer: a
// mount told to nobody would never be detached, so an attach whose caller
// is gone removes its mount and fails. Used from the tool's one thread.
//
// A caller that names an owner (-owner) is that owner, gone once it has
// ended. One that names none is known only by the parent that started the
// tool and by where the answer goes; it counts as gone when
//   - the parent the tool started with is no longer its parent (it ended
//     while the tool ran), or PID 1 was the parent from the start;
//   - the tool is in a session that it does not lead and that its parent is
//     not in: the process that started it ended before it ran and a
//     subreaper of another session took it over (a user service manager
//     starts each service in a session of its own);
//   - its standard output is a pipe or socket with no reader left.
// Whoever asked, an answer that cannot be written (a reader gone just
// before, EPIPE; SIGPIPE is ignored for that) is not delivered either.
// What cannot be told is an unnamed caller gone before the tool started
// whose orphan a subreaper in the tool's own session took over, with the
// answer going to a file, a terminal or a reader that is still there: that
// mount lasts until it is detached.
//
// The parent is taken first thing in main (StartingParent::take), before
// anything that takes time.

#include "ProcessIdentity.h"

#include <sys/types.h>

#include <optional>
#include <utility>

namespace nvk::hdiutil {

struct StartingParent {
    // 0 when the parent is in another PID namespace: such a parent is
    // taken as there.
    pid_t pid = 0;
    // The tool was taken over before it ran (see above).
    bool adopted = false;

    static StartingParent take();
};

class Caller {
public:
    // owner: the process named with -owner, none when not named.
    Caller(std::optional<ProcessIdentity> owner, StartingParent parent)
        : owner_(std::move(owner)), parent_(parent) {}

    bool hasEnded() const;

private:
    std::optional<ProcessIdentity> owner_;
    StartingParent parent_;
};

}  // namespace nvk::hdiutil
