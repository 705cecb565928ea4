#pragma once
// What the installer accepts as an application bundle to copy, read from the
// image without following a single link: the entry itself is a folder (not a
// link to one), and its information dictionary (a regular file of at most
// 1 MiB, "Contents/Info.plist", or "Info.plist" in a flat bundle) names in
// "CFBundleExecutable" a regular file with an execute bit in
// "Contents/MacOS/" (flat: the folder itself). Any thread; blocks on the
// file system.

#include "nvk/URL.h"

#include <string_view>

namespace nvk {

// Whether an entry of the image's top folder is taken for the bundle by its
// name: it ends in "app" (a plain suffix test: "Kavel.app", also
// "Kavelapp"). The start-up sweep knows the hidden copies of the bundles
// installed by the same test.
bool isApplicationBundleName(std::string_view name);

// Throws TypedError<InstallerError> applicationBundleInvalid when the entry
// is not such a bundle. An entry that does not exist at all passes, so that
// the copy reports the file system's own error.
void checkApplicationBundle(const URL& application);

}  // namespace nvk
