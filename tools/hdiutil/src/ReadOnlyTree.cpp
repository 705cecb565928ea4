#include "ReadOnlyTree.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace nvk::hdiutil {

namespace fs = std::filesystem;

void makeReadOnly(const fs::path& root) {
    std::vector<fs::path> items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_symlink()) items.push_back(it->path());
    }
    items.push_back(root);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        struct stat st {};
        if (::lstat(it->c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        // Write and set-ID bits off.
        if (::chmod(it->c_str(), st.st_mode & 01555) != 0) {
            throw fs::filesystem_error("chmod", *it, std::error_code(errno, std::generic_category()));
        }
    }
}

}  // namespace nvk::hdiutil
