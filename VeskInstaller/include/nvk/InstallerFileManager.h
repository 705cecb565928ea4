#pragma once
// The file and disk-image steps of an installation. Implementations run
// each operation on their own serial executor (blocking work never runs on
// the main executor) and return to the caller's executor. Failures are
// thrown as the underlying platform error, unchanged.

#include "nvk/Async.h"
#include "nvk/FileManager.h"
#include "nvk/URL.h"

#include <optional>

namespace nvk {

class InstallerFileManager {
public:
    using SearchPathDomainMask = FileManager::SearchPathDomainMask;

    virtual ~InstallerFileManager() = default;

    // Attaches the image and returns its mount point.
    virtual Async<URL> mountDMG(URL image) = 0;
    // The first top-level entry whose name ends in "app", or none.
    virtual Async<std::optional<URL>> findApplicationBundle(URL mountPoint) = 0;
    // Copies the bundle into directory under its own name, replacing an
    // existing item; returns the destination. An entry that is no
    // application bundle (a link, no folder, no executable of its own) is
    // refused with InstallerError applicationBundleInvalid and nothing is
    // copied or replaced.
    virtual Async<URL> copyApplication(URL application, URL directory) = 0;
    virtual Async<void> detachDMG(URL mountPoint) = 0;
    virtual Async<void> removeItem(URL url) = 0;
    // The domain's Applications folder, created when missing.
    virtual Async<URL> applicationsDirectory(SearchPathDomainMask domain) = 0;
};

}  // namespace nvk
