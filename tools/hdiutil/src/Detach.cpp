/*
 * Removes mounts by deleting their container folders, either the one a path names or the stale
 * ones in each root found, then drops a root left empty. Exceptions become a line on err and
 * status 1.
 */
#include "Commands.h"

#include "MountRoot.h"

#include "nvk/FileManager.h"

#include <optional>
#include <ostream>

namespace nvk::hdiutil {

int detach(const std::string& mountPoint, bool quiet, std::ostream& out, std::ostream& err) {
    try {
        // Throws when the path is not such a mount, so removal is not reached.
        const auto [root, mount] = MountRoot::findMount(mountPoint);
        FileManager().removeItem(mount.container);
        root.removeIfEmpty();
        if (!quiet) out << '"' << mount.identifier << "\" ejected.\n";
        return 0;
    } catch (const std::exception& error) {
        err << "hdiutil: detach failed - " << error.what() << '\n';
        return 1;
    }
}

int sweep(std::ostream& err) {
    try {
        for (const auto& path : MountRoot::existingRoots()) {
            const MountRoot root(path);
            root.removeStale();
            root.removeIfEmpty();
        }
        return 0;
    } catch (const std::exception& error) {
        err << "hdiutil: sweep failed - " << error.what() << '\n';
        return 1;
    }
}

}  // namespace nvk::hdiutil
