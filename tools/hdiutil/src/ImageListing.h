#pragma once
// What 7-Zip's technical listing (`7zz l -slt`), or the header `7zz x`
// prints, says about a disk image: the nested archives it opened,
// outermost first (a UDIF image and the file system inside one of its
// partitions), and for each its type, its volume name and its items (`x`
// names only the item that holds the next archive). Only the fields the
// tool uses are kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::hdiutil {

struct ListedItem {
    std::string path;
    // The partition description of a disk-image item, such as
    // "whole disk (Apple_ISO : 0)".
    std::string comment;
    // The item's type and permission bits as 7-Zip prints them
    // ("drwxr-xr-x", "-rwsr-xr-x", "lrwxrwxrwx"); empty when not listed.
    std::string mode;
    // The target text of a symbolic link, exactly as stored.
    std::optional<std::string> symbolicLink;
    // The size the file system declares for the item; none when not listed.
    std::optional<std::uint64_t> size;
};

// The type and permission bits (st_mode form) of a mode text such as
// "-rwsr-xr-x"; none when the text is not one.
std::optional<unsigned> parseModeText(std::string_view text);

struct ListedArchive {
    std::string path;
    std::string type;
    std::optional<std::string> volumeName;
    std::vector<ListedItem> items;
};

struct ImageListing {
    std::vector<ListedArchive> archives;
};

ImageListing parseImageListing(std::string_view text);

// "whole disk (Apple_ISO : 0)" gives "Apple_ISO" and 0.
struct PartitionHint {
    std::string contentHint;
    int index = 0;
};
std::optional<PartitionHint> parsePartitionComment(std::string_view comment);

}  // namespace nvk::hdiutil
