/*
 * Follows a chain of links by hand, one lstat and readlink at a time.
 */
#include "nvk/FinalLinkTarget.h"

#include "nvk/CocoaError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace nvk {

namespace fs = std::filesystem;

fs::path finalLinkTarget(const fs::path& path) {
    fs::path current = path;
    for (int links = 0; links <= 40; ++links) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        // The extra round only checks where the fortieth link led; if that is a link too, the
        // chain is too long.
        if (links == 40) break;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) throw fileError(errno, FileOperation::writing, path);
        // A full buffer may hold a cut target, so it is refused.
        if (static_cast<std::size_t>(n) >= target.size()) throw fileError(ENAMETOOLONG, FileOperation::writing, path);
        target.resize(static_cast<std::size_t>(n));
        current = fs::path(target).is_absolute() ? fs::path(target) : current.parent_path() / target;
    }
    throw fileError(ELOOP, FileOperation::writing, path);
}

}  // namespace nvk
