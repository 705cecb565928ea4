#pragma once
// The verbs of the disk-image tool:
//
//   hdiutil attach IMAGE [-nobrowse] [-readonly] [-plist] [-owner PID:STARTTIME]
//       Extracts the image into a new mount point of its own
//       (see MountRoot) and prints the attached entities, as a property
//       list with -plist: a dictionary whose "system-entities" array holds
//       the whole disk, its partitions and, for the partition holding the
//       file system, "mount-point". -owner names the process the mount is
//       for (such as the installer): once it has ended, a later attach or
//       sweep removes the mount. Without it the mount lasts until detached.
//       Either way an attach whose caller is gone before the answer is
//       written, or whose answer cannot be written, removes its mount and
//       fails (Caller.h says how a caller is known to be gone).
//   hdiutil detach MOUNTPOINT [-force] [-quiet]
//       Removes a mount point that attach made, and nothing else.
//   hdiutil sweep
//       Removes the mounts whose named owners have ended, and those a
//       killed attach left unfinished (MountRoot::removeStale); attach does
//       so too before it mounts.
//
// Failures exit with status 1 and a line on standard error, such as
// "hdiutil: attach failed - image not recognized".

#include "Caller.h"
#include "ProcessIdentity.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace nvk::hdiutil {

// parent: taken when the tool started.
int runCommand(const std::vector<std::string>& arguments, const StartingParent& parent, std::ostream& out,
               std::ostream& err);

// owner: the process named with -owner, none when not named.
int attach(const std::string& image, bool plist, const std::optional<ProcessIdentity>& owner,
           const StartingParent& parent, std::ostream& out, std::ostream& err);
int detach(const std::string& mountPoint, bool quiet, std::ostream& out, std::ostream& err);
int sweep(std::ostream& err);

}  // namespace nvk::hdiutil
