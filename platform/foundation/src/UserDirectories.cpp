#include "nvk/UserDirectories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace nvk {

std::optional<std::filesystem::path> userDatabaseHomeDirectory() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    // An entry larger than the suggested buffer: grown a few times, bounded.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
        if (error != ERANGE) break;
        buffer.resize(buffer.size() * 4);
    }
    if (!result || !result->pw_dir || result->pw_dir[0] != '/') return std::nullopt;
    return std::filesystem::path(result->pw_dir);
}

std::filesystem::path systemTemporaryDirectory() {
    // Every program of the system uses the same folder for the same
    // environment.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') {
        struct stat st {};
        if (::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode) && ::access(tmp, W_OK | X_OK) == 0) return tmp;
    }
    return "/tmp";
}

std::optional<std::filesystem::path> privateTemporaryFolder(const char* prefix) {
    const std::filesystem::path folder =
        systemTemporaryDirectory() / (std::string(prefix) + std::to_string(::geteuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // In a sticky shared folder, a folder of this user's that others cannot
    // enter stays this user's: nobody else can rename, replace or fill it.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return folder;
}

}  // namespace nvk
