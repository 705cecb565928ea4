#include "nvk/UserDirectories.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nvk {

namespace {

// Runs lookup(buffer, size), a getpwuid_r or getgrgid_r, with a buffer grown
// a few times (bounded) for an entry larger than the suggested size; true
// when it found the entry, whose strings then live in buffer.
template <typename Lookup>
bool lookUp(std::string& buffer, int suggestedSize, const Lookup& lookup) {
    const long size = ::sysconf(suggestedSize);
    buffer.assign(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int error = lookup(buffer.data(), buffer.size());
        if (error != ERANGE) return error == 0;
        buffer.resize(buffer.size() * 4);
    }
    return false;
}

// Whether group is owner's private group: the owner's primary group, listing
// no other member (user private groups, which a umask of 002 leaves
// writable on every folder the user makes).
bool isPrivateGroupOf(uid_t owner, gid_t group) {
    std::string userStrings;
    passwd user{};
    passwd* userFound = nullptr;
    const bool userRead = lookUp(userStrings, _SC_GETPW_R_SIZE_MAX, [&](char* buffer, std::size_t size) {
        return ::getpwuid_r(owner, &user, buffer, size, &userFound);
    });
    if (!userRead || !userFound || user.pw_gid != group) return false;
    std::string groupStrings;
    ::group entry{};
    ::group* groupFound = nullptr;
    const bool groupRead = lookUp(groupStrings, _SC_GETGR_R_SIZE_MAX, [&](char* buffer, std::size_t size) {
        return ::getgrgid_r(group, &entry, buffer, size, &groupFound);
    });
    if (!groupRead || !groupFound) return false;
    for (char** member = entry.gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, user.pw_name) != 0) return false;
    }
    return true;
}

}  // namespace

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
        const bool othersMayWrite = (st.st_mode & S_IWOTH) != 0 ||
                                    ((st.st_mode & S_IWGRP) != 0 && !isPrivateGroupOf(st.st_uid, st.st_gid));
        if (othersMayWrite && (st.st_mode & S_ISVTX) == 0) return std::nullopt;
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
