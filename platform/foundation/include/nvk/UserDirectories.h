#pragma once
// Where a user's files go when the environment does not say: the home
// folder from the user database and the platform's temporary directory.
// Every program here follows these rules, so that the same environment
// gives the same folders everywhere (the file manager builds on them).
//
// Both only read the environment and the user database; neither throws.
// Safe from any thread.

#include <filesystem>
#include <optional>

namespace nvk {

// The home folder of the user running the process, from the user database
// (getpwuid_r, whatever $HOME says); none without an entry or with an entry
// whose folder is not an absolute path.
std::optional<std::filesystem::path> userDatabaseHomeDirectory();

// The folder path names, links resolved, when no other user can rename,
// remove or replace what is kept in it: that folder and every folder above
// it belong to this user or root, and none that others may write lacks the
// sticky bit. Others may write a folder
// - whose mode lets everybody write;
// - whose mode lets its group write, unless that group is its owner's
//   alone, as a umask of 002 leaves a user private group: the owner's
//   primary group, no other account's primary group, and listing nobody
//   else;
// - whose access ACL has an entry for another user or for a group that
//   grants write, or a mask granting write over such entries.
// Where that cannot be told (an ACL or database entry that cannot be read,
// accounts served by a directory that cannot list them all, as
// /etc/nsswitch.conf says), others may write. None otherwise too (a
// relative path, missing, not a folder). The resolved path is the one to
// use: a link on the way could be changed later. Reads every folder's ACL,
// and lists the user and group databases for group-writable folders (one
// listing at a time in the process: the C library keeps one position).
std::optional<std::filesystem::path> trustedFolder(const std::filesystem::path& path);

// The platform's temporary directory: $TMPDIR (links resolved) when it is
// an absolute path naming a directory this process can write and search
// and that is a trusted folder (above), else /tmp. What cannot hold a new
// file (missing, a file, a link to a file) or where another user could
// swap what is kept (a shared folder without the sticky bit) is passed
// over.
std::filesystem::path systemTemporaryDirectory();

// A folder of this user's alone, "<temporary directory>/<prefix><uid>",
// made (mode 0700) when missing: none when that name is taken by what is
// not such a folder (another user's folder, a link, a file, a folder
// others can enter), or when the temporary directory is not a trusted
// folder (/tmp without its sticky bit), so that what is kept there is
// never another user's to read or replace.
std::optional<std::filesystem::path> privateTemporaryFolder(const char* prefix);

}  // namespace nvk
