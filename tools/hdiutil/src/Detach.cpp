#include "Commands.h"

#include "MountRoot.h"

#include "nvk/FileManager.h"

#include <ostream>

namespace nvk::hdiutil {

int detach(const std::string& mountPoint, bool quiet, std::ostream& out, std::ostream& err) {
    try {
        const Mount mount = MountRoot::fromEnvironment().findMount(mountPoint);
        FileManager().removeItem(mount.container);
        if (!quiet) out << '"' << mount.identifier << "\" ejected.\n";
        return 0;
    } catch (const std::exception& error) {
        err << "hdiutil: detach failed - " << error.what() << '\n';
        return 1;
    }
}

}  // namespace nvk::hdiutil
