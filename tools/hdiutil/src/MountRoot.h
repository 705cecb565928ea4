#pragma once
// The private directory under which the tool makes its mount points:
// $XDG_RUNTIME_DIR/nvk-hdiutil when that variable names a trusted folder
// (nvk::trustedFolder: no other user can rename what it holds; links
// resolved), else <temporary directory>/nvk-hdiutil-<uid>, the temporary
// directory as the file manager chooses it for every program (a missing,
// unusable or untrusted TMPDIR means /tmp; an attach fails where even /tmp
// lacks its sticky bit). It must be a real directory (not a link) owned by
// the user with no access for others; it is created so when missing. When
// the name is held by anything else (a folder another user made first,
// say), a fresh private folder "<that name>-XXXXXX" (mkdtemp) beside it is
// used instead, and found again by that name: no other user can keep this
// one from attaching. A root is removed again once the last mount in it is
// detached, so nothing stays behind.
//
// Each attached image gets a container <root>/disk-XXXXXX (mkdtemp, 0700)
// holding a marker file and the mount point <container>/<volume name>. The
// image is extracted into <container>/.staging first (the volume name is
// known only once 7-Zip has opened it), which is then renamed; no volume
// name maps to it, as leading dots are dropped. An image with compressed
// chunks that cannot be read as a stream (StreamedVolume.h) first has its
// partition written out to <container>/.partition, removed once the volume
// is extracted.
// Only a mount point in such a container, with a marker naming it, is
// ever detached: the marker is how the tool knows a directory is its own.
//
// The marker is written as soon as the container exists. It names the
// process that attaches (this tool) and the owner the caller named
// (hdiutil attach -owner, such as the installer), or "unnamed". A mount
// with a named owner lasts until it is detached or until owner and attach
// have both ended; then the next attach or sweep removes it. A mount for a
// caller that named no owner lasts until it is detached: its caller's
// parent is no owner (a shell running "$(hdiutil attach ...)", a make
// recipe or an "sh -c" wrapper ends long before the mount's user does).
// A container whose attach ended before it was finished (no "volume="
// line) was told to nobody and goes with the next sweep whatever its owner.
// An attach that finds its caller gone, before it starts or at its end,
// removes the container and fails: nobody would detach it. Its lines, in
// this order: "volume=<mount point's name>" (once mounted),
// "owner=<identity>|unnamed", "attacher=<identity>", "image=<path>";
// identities as ProcessIdentity writes them. Markers of older versions
// keep their meaning: "owner=<identity>" was the parent, "none" one that
// could not be named.

#include "ProcessIdentity.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nvk::hdiutil {

struct Mount {
    std::filesystem::path container;
    std::filesystem::path mountPoint;
    // The container's name, used as the device identifier.
    std::string identifier;
};

class MountRoot {
public:
    // Throws std::runtime_error with a message for the user.
    static MountRoot fromEnvironment();
    explicit MountRoot(std::filesystem::path root);

    const std::filesystem::path& path() const { return root_; }

    // A new container with an empty, writable staging folder, returned as
    // the mount point, and its marker naming owner (none: "unnamed") and
    // this process.
    Mount createStaging(const std::optional<ProcessIdentity>& owner, const std::filesystem::path& image) const;
    // Renames the staging folder of mount to the volume's name, updates
    // mount.mountPoint and writes the marker naming it.
    void finishMount(Mount& mount, const std::string& volumeName, const std::filesystem::path& image) const;
    // The mount this tool created at mountPoint (links resolved) and the
    // root it is in, whatever environment the attach had: its root is a
    // private folder of this user's by one of the roots' names, in a
    // trusted folder; throws std::runtime_error when mountPoint is
    // anything else.
    static std::pair<MountRoot, Mount> findMount(const std::filesystem::path& mountPoint);
    // The roots of this user's that exist in every place a run may choose,
    // trusted folders only: $XDG_RUNTIME_DIR, /run/user/<uid> (a login
    // session's runtime folder, for runs without that variable),
    // $TMPDIR and /tmp; in each the preferred one when it is a private
    // folder of this user's, and the fresh ones made beside it. A root in
    // another folder (a TMPDIR this environment does not name) is found
    // from an environment that names it.
    static std::vector<std::filesystem::path> existingRoots();
    // Removes the root when no container is left in it.
    void removeIfEmpty() const;
    // Removes the containers whose attacher has ended and that are either
    // unfinished or have a named owner that has ended too (see above);
    // those without a marker naming their attacher are left alone.
    // Returns how many were removed.
    int removeStale() const;

    static constexpr const char* kMarkerName = ".nvk-hdiutil-mount";
    static constexpr const char* kStagingName = ".staging";
    // Where a partition of an image with compressed chunks is written out
    // raw while the volume is extracted from it.
    static constexpr const char* kRawPartitionName = ".partition";

    // The preferred root, whether or not it exists.
    static std::filesystem::path chosenPath();

private:
    static void createIfMissing(const std::filesystem::path& root);

    std::filesystem::path root_;
};

// A volume name made safe as one path component: "/" becomes ":" and
// control characters (C0, DEL and C1) "_", so that the name is one line in
// the marker, in the tool's output and in a terminal; at most 200 bytes,
// never cut inside a character.
std::string mountDirectoryName(const std::string& volumeName);

}  // namespace nvk::hdiutil
