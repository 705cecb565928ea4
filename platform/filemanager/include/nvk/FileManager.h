#pragma once
// The file manager: item operations, standard directories and the
// temporary directory, on POSIX calls. Failures are thrown as nvk::Error in
// kCocoaErrorDomain with the platform's codes (see CocoaError.h): 4 no such
// file, 256/260 unreadable or missing source, 513 no write permission
// (also a read-only file system), 516 item exists, 640 out of space.
//
// A FileManager holds only its immutable configuration, so one instance may
// be used from any number of threads at once. Every operation blocks on the
// file system; callers on the main executor hop elsewhere first.
//
// Symbolic links are never followed inside a tree: copies recreate them as
// links with the same target text, removal removes the link itself. Tree
// walks go down through descriptors, each folder opened from its parent's
// descriptor without following links, so a folder that another program
// swaps for a link while the walk runs is never followed out of the tree.
// A copied file keeps its holes: only its data extents are written.
//
// Standard directories (url(for:in:...)):
//   applicationDirectory, local domain   <localDomainRoot>/Applications
//   applicationDirectory, user domain    <home>/Applications
//   libraryDirectory, user domain        <data home>
//   applicationSupportDirectory, user    <data home>
//   cachesDirectory, user domain         <cache home>
// Other pairs are not available and fail with code 4. The user's folders
// follow the XDG base-directory rules: the data home is $XDG_DATA_HOME and
// the cache home $XDG_CACHE_HOME when they hold absolute paths (relative
// ones are ignored, as the rules say), else <home>/.local/share and
// <home>/.cache. Like the preferred languages, they are the user's platform
// preferences, read when a directory is asked for.
//
// App-group shared containers do not exist on this desktop:
// containerURL(forSecurityApplicationGroupIdentifier:) always gives none.
//
// Excluded from backup: the freedesktop extended attribute
// "user.xdg.robots.backup" = "false". A file system without user extended
// attributes has nowhere to keep the mark; setting it there is a no-op.

#include "nvk/CocoaError.h"
#include "nvk/URL.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

class FileManager {
public:
    enum class SearchPathDirectory {
        applicationDirectory,
        libraryDirectory,
        applicationSupportDirectory,
        cachesDirectory,
    };
    enum class SearchPathDomainMask { userDomainMask, localDomainMask };

    enum class ItemReplacementOptions : unsigned {
        none = 0,
        // The replacement keeps its own metadata; always the case here.
        usingNewMetadataOnly = 1u << 0,
        withoutDeletingBackupItem = 1u << 1,
    };

    struct Configuration {
        // The root of the local (system-wide) domain.
        std::filesystem::path localDomainRoot = "/";
        // None: the user's home ($HOME when absolute, else the password entry).
        std::optional<std::filesystem::path> homeDirectory;
        // None: the platform's temporary directory (systemTemporaryDirectory).
        std::optional<std::filesystem::path> temporaryDirectory;
        // None: $XDG_DATA_HOME / $XDG_CACHE_HOME when absolute, else under home.
        std::optional<std::filesystem::path> dataHome{};
        std::optional<std::filesystem::path> cacheHome{};
    };

    FileManager() = default;
    explicit FileManager(Configuration configuration) : configuration_(std::move(configuration)) {}

    // The process-wide manager with the default configuration.
    static const FileManager& defaultManager();

    const Configuration& configuration() const { return configuration_; }

    // ---- Standard directories

    std::filesystem::path homeDirectoryForCurrentUser() const;
    URL temporaryDirectory() const;
    // The platform's temporary directory, the rule every program here
    // follows (nvk::systemTemporaryDirectory, UserDirectories.h): $TMPDIR
    // (links resolved) when it is an absolute path naming a directory this
    // process can write and search and whose entries no other user can
    // replace (nvk::trustedFolder), else /tmp.
    static std::filesystem::path systemTemporaryDirectory();
    std::filesystem::path dataHome() const;
    std::filesystem::path cacheHome() const;
    std::optional<URL> containerURL(std::string_view securityApplicationGroupIdentifier) const;
    // The directory for (directory, domain); with create, a missing one is
    // created with its intermediate directories (mode 0755 before umask).
    // appropriateFor is accepted for the platform's signature and unused.
    URL url(SearchPathDirectory directory, SearchPathDomainMask domain,
            const std::optional<URL>& appropriateFor = std::nullopt, bool create = false) const;

    // ---- Queries (never throw)

    // Follows a final symbolic link, like the platform: a dangling link
    // does not exist.
    bool fileExists(const std::filesystem::path& path) const;
    bool fileExists(const std::filesystem::path& path, bool& isDirectory) const;
    bool fileExists(const URL& url) const { return fileExists(url.path()); }
    bool isReadableFile(const std::filesystem::path& path) const;
    bool isWritableFile(const std::filesystem::path& path) const;
    bool isExecutableFile(const std::filesystem::path& path) const;

    // ---- Resource values

    // Throws the file system's error (a missing item, say).
    void setExcludedFromBackup(const std::filesystem::path& path, bool excluded) const;
    bool isExcludedFromBackup(const std::filesystem::path& path) const;

    // ---- Listing

    // The names in a directory, shallow, without "." and "..", sorted by
    // name (byte order) as the platform's file systems list them, whatever
    // order the underlying file system keeps.
    std::vector<std::string> contentsOfDirectory(const std::filesystem::path& path) const;
    // The entries as URLs inside url.
    std::vector<URL> contentsOfDirectory(const URL& url) const;

    // ---- Creation

    // Fails with 516 when an item exists and intermediate directories were
    // not asked for, or when a non-directory is in the way.
    void createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories,
                         std::optional<std::filesystem::perms> permissions = std::nullopt) const;
    void createSymbolicLink(const std::filesystem::path& path, const std::filesystem::path& destination) const;
    std::filesystem::path destinationOfSymbolicLink(const std::filesystem::path& path) const;

    // ---- Item operations

    // Removes a file, link or whole directory tree. Directories inside the
    // tree that the user owns but cannot write are made writable first, so
    // read-only trees (such as copies of a read-only volume) can be removed.
    void removeItem(const std::filesystem::path& path) const;
    void removeItem(const URL& url) const { removeItem(url.path()); }

    // Copies a file, link or directory tree to a destination that must not
    // exist (516). Permission bits and modification times are kept (set-user-
    // and set-group-ID bits are dropped); links are copied as links. An item
    // replaced by another while the copy runs fails the copy (256); only
    // regular files are opened. On failure the partial destination is
    // removed.
    void copyItem(const std::filesystem::path& source, const std::filesystem::path& destination) const;
    void copyItem(const URL& source, const URL& destination) const { copyItem(source.path(), destination.path()); }

    // Moves an item to a destination that must not exist (516); across file
    // systems it copies and then removes the source.
    void moveItem(const std::filesystem::path& source, const std::filesystem::path& destination) const;
    void moveItem(const URL& source, const URL& destination) const { moveItem(source.path(), destination.path()); }

    // Puts newItem in place of originalItem in one step where the file
    // system can exchange two names (else: original set aside into a hidden
    // sibling, kDisplacedItemSuffix, new in, original removed; on failure
    // the original goes back). The original ends up under backupItemName
    // next to it when one is given, and is deleted unless
    // withoutDeletingBackupItem; a failure to delete it after the exchange
    // is not reported, since the replacement is already in place. A missing
    // original makes this a move. Returns the resulting path.
    std::filesystem::path replaceItemAt(const std::filesystem::path& originalItem, const std::filesystem::path& newItem,
                                        const std::optional<std::string>& backupItemName = std::nullopt,
                                        ItemReplacementOptions options = ItemReplacementOptions::none) const;

    // Copies source to destination, replacing whatever is there, so that the
    // old item stays untouched until the copy is complete: the copy is made
    // in a hidden sibling of destination first (kPartialItemSuffix), then
    // replaces the old item (replaceItemAt). On failure the partial sibling
    // is removed and the old item is left as it was. Returns destination.
    std::filesystem::path copyItemReplacing(const std::filesystem::path& source,
                                            const std::filesystem::path& destination) const;
    URL copyItemReplacing(const URL& source, const URL& destination) const;

    // The hidden siblings of an item these operations make: a copy being
    // made, and an original set aside for its replacement (complete).
    static constexpr const char* kPartialItemSuffix = ".tmp";
    static constexpr const char* kDisplacedItemSuffix = ".replaced";
    // A hidden sibling is a folder of this user's alone (mode 0700) beside
    // the item, named ".<head>.<UUID><suffix>", that holds the item under
    // its own full name: a name of any length (up to the file system's 255
    // bytes) stays whole, so a set-aside original can always be put back
    // under it. The head is the item's name, cut to its first
    // kHiddenSiblingHeadBytes bytes (back to the start of a UTF-8 sequence)
    // so that the sibling's own name stays within the limit.
    static constexpr std::size_t kHiddenSiblingHeadBytes = 100;
    // A new sibling name for itemName (a fresh UUID each call).
    static std::string hiddenSiblingName(std::string_view itemName, std::string_view suffix);
    // The head of a name hiddenSiblingName made with suffix; none for any
    // other name.
    static std::optional<std::string> hiddenSiblingHead(std::string_view siblingName, std::string_view suffix);
    // Whether head is the head of a sibling of itemName.
    static bool isHiddenSiblingHeadOf(std::string_view head, std::string_view itemName);

private:
    Configuration configuration_;
};

constexpr FileManager::ItemReplacementOptions operator|(FileManager::ItemReplacementOptions a,
                                                        FileManager::ItemReplacementOptions b) {
    return static_cast<FileManager::ItemReplacementOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(FileManager::ItemReplacementOptions set, FileManager::ItemReplacementOptions option) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(option)) != 0;
}

}  // namespace nvk
