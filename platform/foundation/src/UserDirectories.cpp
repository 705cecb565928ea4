#include "nvk/UserDirectories.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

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

// Whether the name service can list every account and group of a database
// ("passwd", "group"): only sources that enumerate all their entries
// ("files", "compat", "systemd", "db") are listed in /etc/nsswitch.conf
// for it. A directory service (LDAP, SSSD, NIS, winbind) may list none of
// its accounts, and then who shares a group cannot be told.
bool databaseIsEnumerable(std::string_view database) {
    std::ifstream file("/etc/nsswitch.conf");
    if (!file) return true;  // the C library's defaults: local files
    std::string line;
    for (int lines = 0; lines < 4096 && std::getline(file, line); ++lines) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string name;
        if (!(words >> name) || name != std::string(database) + ":") continue;
        std::string source;
        while (words >> source) {
            if (source.front() == '[') {
                // An action ("[NOTFOUND=return]"), perhaps spread over words.
                while (source.back() != ']' && (words >> source)) {
                }
                continue;
            }
            if (source != "files" && source != "compat" && source != "systemd" && source != "db") return false;
        }
        return true;
    }
    return true;
}

// Whether group is owner's alone: the owner's primary group, no other
// account's primary group, and no group entry of that id lists anybody but
// the owner (user private groups, which a umask of 002 leaves writable on
// every folder the user makes). Accounts whose primary group it is are not
// listed as its members, so every account is looked at. False where that
// cannot be told (an entry that cannot be read, a database that cannot be
// listed).
bool isPrivateGroupOf(uid_t owner, gid_t group) {
    std::string userStrings;
    passwd user{};
    passwd* userFound = nullptr;
    const bool userRead = lookUp(userStrings, _SC_GETPW_R_SIZE_MAX, [&](char* buffer, std::size_t size) {
        return ::getpwuid_r(owner, &user, buffer, size, &userFound);
    });
    if (!userRead || !userFound || user.pw_gid != group) return false;
    if (!databaseIsEnumerable("passwd") || !databaseIsEnumerable("group")) return false;

    // The C library keeps one listing position per database for the whole
    // process: one listing at a time here.
    static std::mutex listing;
    const std::lock_guard lock(listing);
    std::string buffer;
    const auto listAll = [&buffer](auto rewind, auto next, auto end, const auto& accept) {
        buffer.assign(16384, '\0');
        rewind();
        bool allAccepted = true;
        for (;;) {
            const int error = next(buffer.data(), buffer.size());
            if (error == ERANGE && buffer.size() < (std::size_t{1} << 24)) {
                buffer.resize(buffer.size() * 4);  // the same entry again, in a larger buffer
                continue;
            }
            if (error == ENOENT) break;  // the end of the listing
            if (error != 0 || !accept()) {
                allAccepted = false;
                break;
            }
        }
        end();
        return allAccepted;
    };
    passwd account{};
    passwd* accountFound = nullptr;
    const bool noOtherAccount = listAll(
        [] { ::setpwent(); },
        [&](char* data, std::size_t size) { return ::getpwent_r(&account, data, size, &accountFound); },
        [] { ::endpwent(); },
        [&] { return !accountFound || accountFound->pw_uid == owner || accountFound->pw_gid != group; });
    if (!noOtherAccount) return false;
    ::group entry{};
    ::group* entryFound = nullptr;
    return listAll(
        [] { ::setgrent(); },
        [&](char* data, std::size_t size) { return ::getgrent_r(&entry, data, size, &entryFound); },
        [] { ::endgrent(); },
        [&] {
            if (!entryFound || entryFound->gr_gid != group) return true;
            for (char** member = entryFound->gr_mem; member && *member; ++member) {
                if (std::strcmp(*member, user.pw_name) != 0) return false;
            }
            return true;
        });
}

// Whether the folder's access ACL lets anybody but its owner and group
// write: an entry for another user or for a named group that grants
// write, or a mask granting write over such entries. Undecided (an ACL that
// cannot be read) counts as yes; a file system without ACLs has none.
bool aclLetsOthersWrite(const char* folder, uid_t owner) {
    acl_t acl = ::acl_get_file(folder, ACL_TYPE_ACCESS);
    if (!acl) return errno != ENOTSUP;
    bool namedEntries = false;
    bool namedWrite = false;
    bool maskWrite = false;
    bool readable = true;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
        const int got = ::acl_get_entry(acl, which, &entry);
        if (got == 0) break;
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (got < 0 || ::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0) {
            readable = false;
            break;
        }
        const bool writes = ::acl_get_perm(permissions, ACL_WRITE) == 1;
        if (tag == ACL_MASK) maskWrite = writes;
        if (tag == ACL_GROUP) {
            namedEntries = true;
            namedWrite = namedWrite || writes;
        }
        if (tag == ACL_USER) {
            auto* qualifier = static_cast<uid_t*>(::acl_get_qualifier(entry));
            if (!qualifier) {
                readable = false;
                break;
            }
            // The owner's own entry never applies: the owner's bits do.
            if (*qualifier != owner) {
                namedEntries = true;
                namedWrite = namedWrite || writes;
            }
            ::acl_free(qualifier);
        }
    }
    ::acl_free(acl);
    return !readable || (namedEntries && (namedWrite || maskWrite));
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
                                    ((st.st_mode & S_IWGRP) != 0 && !isPrivateGroupOf(st.st_uid, st.st_gid)) ||
                                    aclLetsOthersWrite(folder.c_str(), st.st_uid);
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
