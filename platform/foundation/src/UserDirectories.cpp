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

std::optional<std::filesystem::path> trustedFolder(const std::filesystem::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    // Each folder on the way: whoever may write one that is not sticky may
    // rename what it holds, the next folder on the way included, and put
    // anything in its place.
    std::filesystem::path folder = "/";
    auto next = resolved.begin();
    for (++next;; ++next) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        if (st.st_uid != ::geteuid() && st.st_uid != 0) return std::nullopt;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return std::nullopt;
        if (next == resolved.end()) break;
        folder /= *next;
    }
    return resolved;
}

std::filesystem::path systemTemporaryDirectory() {
    // Every program of the system uses the same folder for the same
    // environment.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') {
        struct stat st {};
        if (::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode) && ::access(tmp, W_OK | X_OK) == 0) {
            if (auto folder = trustedFolder(tmp)) return *folder;
        }
    }
    return "/tmp";
}

std::optional<std::filesystem::path> privateTemporaryFolder(const char* prefix) {
    const auto parent = trustedFolder(systemTemporaryDirectory());
    if (!parent) return std::nullopt;
    const std::filesystem::path folder = *parent / (std::string(prefix) + std::to_string(::geteuid()));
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
