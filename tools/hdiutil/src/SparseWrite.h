#pragma once
// Writing a volume's bytes as it holds them: runs of zeros (zero-filled
// chunks, free space, files of zeros) become holes, so the space taken is
// what the volume holds in data, never what its tables declare.

#include "ExtractionBound.h"

#include <cstdint>
#include <string_view>

namespace nvk::hdiutil {

// Writes data at offset, leaving every all-zero 4 KiB block of the file (by
// its offset in the file) unwritten: a hole. The caller gives the file its
// length (ftruncate). Each run of blocks is taken from budget before it is
// written (WriteBoundExceeded when it does not fit). Returns 0, or the errno
// of the failed write.
int writeSparse(int fd, std::string_view data, std::uint64_t offset, WriteBudget& budget);

}  // namespace nvk::hdiutil
