/*
 * Builds a tree from the listed paths, then walks it beside the extracted folders on disk to set
 * modes and add symbolic links. completeVolumeTree has treeOf check and parse the whole list
 * first, so a refused path throws before the disk is touched. complete then recurses with one open
 * descriptor per folder, finishing a folder's contents before its own mode is set. The root's mode
 * comes last, since links could not be added to a read-only root.
 */
#include "VolumeTree.h"

#include "nvk/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace nvk::hdiutil {

namespace fs = std::filesystem;

namespace volume_tree {

struct Node {
    std::optional<unsigned> mode;
    std::optional<std::string> link;
    std::map<std::string, Node> children;

    // A parent known only from its children's paths has no mode, yet still counts as a folder.
    bool isDirectory() const { return !children.empty() || (mode && S_ISDIR(*mode)); }
};


// Set-ID bits never survive; the sticky bit does.
constexpr unsigned kKeptBits = 01777;
constexpr unsigned kVolumeRootMode = 0555;

std::runtime_error failure(const std::string& path, int error) {
    return std::runtime_error(path + ": " + std::strerror(error));
}

Node treeOf(const std::vector<ListedItem>& items) {
    Node root;
    for (const auto& item : items) {
        Node* node = &root;
        std::string_view rest = item.path;
        while (true) {
            // "a/b" gives "a", then "b"; "/a", "a//b" and "a/" each give an empty component and
            // are refused.
            const auto slash = rest.find('/');
            const std::string_view component = rest.substr(0, slash);
            if (component.empty() || component == "." || component == "..") {
                throw std::runtime_error("unsafe item path in the image: " + item.path);
            }
            node = &node->children[std::string(component)];
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        node->mode = parseModeText(item.mode);
        // A link listed without a target still counts as a link, with an empty target that
        // symlinkat rejects, so it is reported and not dropped.
        if (node->mode && S_ISLNK(*node->mode)) node->link = item.symbolicLink.value_or(std::string());
    }
    return root;
}

void setMode(int directory, const std::string& name, const std::string& path, const Node& node) {
    // Without a listed mode, the item keeps the one it has on disk.
    if (!node.mode) return;
    if (::fchmodat(directory, name.c_str(), *node.mode & kKeptBits, 0) != 0) throw failure(path, errno);
}

void complete(int directory, const std::string& path, const Node& node) {
    // Links last within each folder, after every real item of it exists.
    for (const auto& [name, child] : node.children) {
        if (child.link) continue;
        const std::string childPath = path + "/" + name;
        struct stat st {};
        if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) throw failure(childPath, errno);
            // A folder 7-Zip did not make (it holds only links): made here.
            if (!child.isDirectory()) continue;
            if (::mkdirat(directory, name.c_str(), 0700) != 0) throw failure(childPath, errno);
            // The failed fstatat left st zeroed; this lets the new folder pass the checks below
            // like an existing one.
            st.st_mode = S_IFDIR | 0700;
        }
        if (S_ISLNK(st.st_mode)) throw std::runtime_error(childPath + ": unexpected link in the extracted volume");
        if (S_ISDIR(st.st_mode) && !child.children.empty()) {
            // Entering a folder and adding links needs full owner access: 0555 becomes 0755 here,
            // and setMode restores the listed mode afterwards.
            if ((st.st_mode & S_IRWXU) != S_IRWXU &&
                ::fchmodat(directory, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0) != 0) {
                throw failure(childPath, errno);
            }
            const FileDescriptor inner(::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner.get() < 0) throw failure(childPath, errno);
            complete(inner.get(), childPath, child);
        }
        // fchmodat follows links with flags 0, so this must stay after the S_ISLNK check.
        setMode(directory, name, childPath, child);
    }
    for (const auto& [name, child] : node.children) {
        if (!child.link) continue;
        // symlinkat never replaces an existing name, so a file or earlier link there gives EEXIST.
        if (::symlinkat(child.link->c_str(), directory, name.c_str()) != 0) {
            if (errno == EEXIST) throw std::runtime_error(path + "/" + name + ": the image holds this item twice");
            throw failure(path + "/" + name, errno);
        }
    }
}

}  // namespace volume_tree

void completeVolumeTree(const fs::path& root, const std::vector<ListedItem>& items) {
    const volume_tree::Node tree = volume_tree::treeOf(items);
    const FileDescriptor fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) throw volume_tree::failure(root.string(), errno);
    volume_tree::complete(fd.get(), root.string(), tree);
    if (::fchmod(fd.get(), volume_tree::kVolumeRootMode) != 0) throw volume_tree::failure(root.string(), errno);
}

}  // namespace nvk::hdiutil
