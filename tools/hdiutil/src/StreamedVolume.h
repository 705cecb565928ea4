#pragma once
// Extraction of an ISO 9660 volume read once, front to back, as its
// image's chunks are decoded (UdifPartitionReader.h), with libarchive: the
// partition is never written out and never held whole, so memory stays
// within a few tens of MB whatever the image's size: libarchive is never let
// hold more than kMaximumHeldBytes of the volume at once (a root directory
// or record that declares more is refused, whatever the volume stores, the
// root before it is asked for), and a watchdog, when given, ends a read
// that stops making progress (ProgressWatchdog.h).
//
// Folders and regular files are made under the staging root (folders 0700,
// files 0600, no link is ever made, so nothing is written through one;
// runs of zeros in a file are left as holes, SparseWrite.h);
// every item is listed with its mode and link target as stored, for
// completeVolumeTree, which makes the links and gives the modes, exactly
// as for 7-Zip's own extraction.

#include "ExtractionBound.h"
#include "ImageListing.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::hdiutil {

class ProgressWatchdog;

// The most of the volume libarchive may hold at once: a directory of some
// hundred thousand items.
inline constexpr std::uint64_t kMaximumHeldBytes = std::uint64_t{16} << 20;

struct StreamedVolume {
    std::vector<ListedItem> items;
    // The primary volume descriptor's volume identifier, without its
    // padding; none when it is empty.
    std::optional<std::string> volumeName;
};

// The bytes of a volume, front to back.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next bytes, valid until the next call; empty at the end. Throws
    // std::runtime_error when the bytes cannot be had.
    virtual std::string_view next() = 0;
    // Reads what is left to its end (what follows a volume's last item),
    // so that the producer ends as it should.
    virtual void drain() = 0;
    // Passes over up to count bytes without producing them, where that
    // costs nothing (a run of zeros); returns how many. 0: they are to be
    // read.
    virtual std::uint64_t skip(std::uint64_t /*count*/) { return 0; }
};

namespace streamed_volume {
// The primary volume descriptor's volume identifier, from a volume's first
// bytes (at least kVolumeHeadBytes of them); none when there is no primary
// descriptor or its identifier is empty or not UTF-8.
inline constexpr std::size_t kVolumeHeadBytes = 16 * 2048 + 40 + 32;
std::optional<std::string> volumeIdentifier(const std::string& head);
}  // namespace streamed_volume

// A pipe or file, read in blocks of 1 MiB.
class FileDescriptorSource : public ByteSource {
public:
    explicit FileDescriptorSource(int fd);
    std::string_view next() override;
    void drain() override;

private:
    int fd_;
    std::vector<char> buffer_;
};

// A failure to make an item under the staging root: the root's file system
// refused (full, say), whatever the image holds. The errno is kept.
class StagingWriteError : public std::runtime_error {
public:
    StagingWriteError(const std::string& what, int error);
    int error() const { return error_; }

private:
    int error_;
};

// Reads the source to its end. None when it is not an ISO 9660 volume
// (nothing is made then). Every item made and every byte written is taken
// from budget first (ExtractionBound.h: kItemBytes an item). Throws
// std::runtime_error when the volume cannot be read completely in one pass
// (a damaged volume, or one whose items are not laid out in order),
// StagingWriteError when an item cannot be made, or WriteBoundExceeded;
// what was made stays for the caller to remove. A watchdog, when given, is
// told of every step: a block read or skipped, an item, a block written.
std::optional<StreamedVolume> extractStreamedVolume(ByteSource& source, const std::filesystem::path& root,
                                                    WriteBudget& budget, ProgressWatchdog* watchdog = nullptr);
std::optional<StreamedVolume> extractStreamedVolume(int fd, const std::filesystem::path& root, WriteBudget& budget,
                                                    ProgressWatchdog* watchdog = nullptr);

// The mode text 7-Zip's listing prints ("drwxr-xr-x", "-rwsr-xr-x").
std::string modeText(unsigned mode);

}  // namespace nvk::hdiutil
