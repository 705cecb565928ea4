#pragma once
// File-system errors in the platform's file error domain
// (kCocoaErrorDomain), with the codes callers compare against.
//
// fileError() turns an errno value into such an error through one table,
// which tells reading failures (the item being read, listed or launched)
// from writing failures (the item being created, removed, moved or
// replaced). The error carries the path under kFilePathErrorKey and the
// errno value as an underlying kPOSIXErrorDomain error.

#include "nvk/Error.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace nvk {

namespace CocoaError {
enum Code : std::int64_t {
    fileNoSuchFile = 4,
    fileLocking = 255,
    fileReadUnknown = 256,
    fileReadNoPermission = 257,
    fileReadInvalidFileName = 258,
    fileReadCorruptFile = 259,
    fileReadNoSuchFile = 260,
    fileReadTooLarge = 263,
    fileWriteUnknown = 512,
    fileWriteNoPermission = 513,
    fileWriteInvalidFileName = 514,
    fileWriteFileExists = 516,
    fileWriteOutOfSpace = 640,
    fileWriteVolumeReadOnly = 642,
};
}  // namespace CocoaError

inline constexpr std::string_view kFilePathErrorKey = "NSFilePath";
inline constexpr std::string_view kURLErrorKey = "NSURL";
inline constexpr std::string_view kLocalizedDescriptionKey = "NSLocalizedDescription";

enum class FileOperation { reading, writing };

// The platform code for errnoValue; unknown values give fileReadUnknown or
// fileWriteUnknown. A read-only file system counts as missing write
// permission (513), so that callers which fall back to a writable location
// on 513 do so for it too.
std::int64_t cocoaErrorCode(int errnoValue, FileOperation operation) noexcept;

// The error for a failed system call on path.
Error fileError(int errnoValue, FileOperation operation, const std::filesystem::path& path);
// An error of the file domain that no errno value stands behind.
Error fileError(CocoaError::Code code, const std::filesystem::path& path, std::string description = {});

}  // namespace nvk
