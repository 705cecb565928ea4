/*
 * Walks an extracted tree once, rebasing links on the way and collecting everything else, then
 * clears the write bits in a second pass. The order matters: replacing a link removes and creates
 * an entry, which needs a writable parent folder.
 */
#include "ReadOnlyTree.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace nvk::hdiutil {

namespace fs = std::filesystem;

namespace {

// Runs while the folders are still writable.
void rebaseLink(const fs::path& link, const std::string& from, const fs::path& to) {
    const std::string target = fs::read_symlink(link).string();
    // The added slash keeps siblings out: with from "/tmp/a", a link to "/tmp/a/x" is rebased, one
    // to "/tmp/ab" is left as it is.
    if (target != from && !target.starts_with(from + "/")) return;
    const fs::path rebased = (to.string() + target.substr(from.size()));
    fs::remove(link);
    fs::create_symlink(rebased, link);
}

}  // namespace

void makeReadOnly(const fs::path& root, const fs::path& extractedAt) {
    std::vector<fs::path> items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_symlink()) {
            items.push_back(it->path());
        } else if (!extractedAt.empty() && extractedAt != root) {
            rebaseLink(it->path(), extractedAt.string(), root);
        }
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
