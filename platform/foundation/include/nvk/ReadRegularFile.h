#pragma once
// Bounded reads of files that outside input may have put in place: only a
// regular file is read, and opening never waits (a FIFO or a device under
// the name is refused instead of blocking its reader). Plain POSIX calls,
// safe from any thread; not async-signal-safe (it allocates).
//
// The result is none when the path is missing or cannot be opened, names
// anything but a regular file, is longer than `limit` (unless the prefix is
// asked for), or cannot be read in full (a read error, or the file shrank
// under the reader). With OversizedFile::readPrefix a longer file gives its
// first `limit` bytes. A symbolic link is followed unless
// FinalSymlink::refuse is given; then a link as the last component is
// refused (links in the folders above are followed either way).
// readRegularFileAt resolves name against an open folder, as openat(2)
// does, so a caller that opened the folders on its own terms reads there.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

enum class OversizedFile { refuse, readPrefix };
enum class FinalSymlink { follow, refuse };

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit,
                                           OversizedFile oversized = OversizedFile::refuse,
                                           FinalSymlink link = FinalSymlink::follow);

std::optional<std::string> readRegularFileAt(int directory, const std::filesystem::path& name, std::size_t limit,
                                             OversizedFile oversized = OversizedFile::refuse,
                                             FinalSymlink link = FinalSymlink::follow);

// The same, as bytes for the decoders that take them.
std::optional<std::vector<std::uint8_t>> readRegularFileBytes(const std::filesystem::path& path, std::size_t limit,
                                                              OversizedFile oversized = OversizedFile::refuse,
                                                              FinalSymlink link = FinalSymlink::follow);

}  // namespace nvk
