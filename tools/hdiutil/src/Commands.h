#pragma once
// The verbs of the disk-image tool:
//
//   hdiutil attach IMAGE [-nobrowse] [-readonly] [-plist]
//       Extracts the image into a new mount point of its own
//       (see MountRoot) and prints the attached entities, as a property
//       list with -plist: a dictionary whose "system-entities" array holds
//       the whole disk, its partitions and, for the partition holding the
//       file system, "mount-point".
//   hdiutil detach MOUNTPOINT [-force] [-quiet]
//       Removes a mount point that attach made, and nothing else.
//   hdiutil sweep
//       Removes the mounts that the processes which made them left behind
//       (MountRoot::removeStale); attach does so too before it mounts.
//
// Failures exit with status 1 and a line on standard error, such as
// "hdiutil: attach failed - image not recognized".

#include <iosfwd>
#include <string>
#include <vector>

namespace nvk::hdiutil {

int runCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

int attach(const std::string& image, bool plist, std::ostream& out, std::ostream& err);
int detach(const std::string& mountPoint, bool quiet, std::ostream& out, std::ostream& err);
int sweep(std::ostream& err);

}  // namespace nvk::hdiutil
