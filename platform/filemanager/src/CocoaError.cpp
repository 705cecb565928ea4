/*
 * Builds the Error values that file operations throw in kCocoaErrorDomain. An errno is mapped to a
 * code by cocoaErrorCode through one constant table, describe turns that code into a sentence
 * about the path, and fileError joins them and nests the raw errno as a POSIX error. Callers that
 * already know the code use the other fileError, which skips the mapping and nests nothing. No
 * mutable state is shared between calls.
 */
#include "nvk/CocoaError.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace nvk {

namespace {

// One errno with its code for each kind of operation, because the direction changes the meaning:
// ENOSPC gives fileReadUnknown when reading but fileWriteOutOfSpace when writing.
struct ErrnoRow {
    int errnoValue;
    std::int64_t reading;
    std::int64_t writing;
};

// The one place where errno values meet the platform's file error codes.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, CocoaError::fileReadNoSuchFile, CocoaError::fileNoSuchFile},
    {ENOTDIR, CocoaError::fileReadNoSuchFile, CocoaError::fileNoSuchFile},
    {EPERM, CocoaError::fileReadNoPermission, CocoaError::fileWriteNoPermission},
    {EACCES, CocoaError::fileReadNoPermission, CocoaError::fileWriteNoPermission},
    {EROFS, CocoaError::fileReadNoPermission, CocoaError::fileWriteNoPermission},
    {ENAMETOOLONG, CocoaError::fileReadInvalidFileName, CocoaError::fileWriteInvalidFileName},
    {EILSEQ, CocoaError::fileReadInvalidFileName, CocoaError::fileWriteInvalidFileName},
    {EEXIST, CocoaError::fileWriteFileExists, CocoaError::fileWriteFileExists},
    {ENOTEMPTY, CocoaError::fileWriteFileExists, CocoaError::fileWriteFileExists},
    {ENOSPC, CocoaError::fileReadUnknown, CocoaError::fileWriteOutOfSpace},
    {EDQUOT, CocoaError::fileReadUnknown, CocoaError::fileWriteOutOfSpace},
    {EFBIG, CocoaError::fileReadTooLarge, CocoaError::fileWriteOutOfSpace},
    {EWOULDBLOCK, CocoaError::fileLocking, CocoaError::fileLocking},
};

// Keeps only the last path component, so /srv/docs/a.txt is shown as a.txt in curly quotes.
std::string quoted(const std::filesystem::path& path) {
    return "\u201C" + path.filename().string() + "\u201D";
}

// Codes without a case of their own, fileReadUnknown among them, get the general sentence of the
// default branch.
std::string describe(std::int64_t code, const std::filesystem::path& path) {
    const std::string name = quoted(path);
    switch (code) {
    case CocoaError::fileNoSuchFile: return "The file " + name + " doesn\u2019t exist.";
    case CocoaError::fileLocking: return "The file " + name + " couldn\u2019t be locked.";
    case CocoaError::fileReadNoPermission:
        return "The file " + name + " couldn\u2019t be opened because you don\u2019t have permission to view it.";
    case CocoaError::fileReadInvalidFileName:
    case CocoaError::fileWriteInvalidFileName: return "The file name " + name + " is invalid.";
    case CocoaError::fileReadNoSuchFile:
        return "The file " + name + " couldn\u2019t be opened because there is no such file.";
    case CocoaError::fileReadTooLarge: return "The file " + name + " couldn\u2019t be opened because it is too large.";
    case CocoaError::fileWriteNoPermission:
        return "You don\u2019t have permission to save the file " + name + " in the folder " +
               quoted(path.parent_path()) + ".";
    case CocoaError::fileWriteFileExists:
        return "The file " + name + " couldn\u2019t be saved because a file with the same name already exists.";
    case CocoaError::fileWriteOutOfSpace:
        return "The file " + name + " couldn\u2019t be saved because there isn\u2019t enough space.";
    case CocoaError::fileWriteVolumeReadOnly:
        return "The file " + name + " couldn\u2019t be saved because the volume is read only.";
    case CocoaError::fileWriteUnknown: return "The file " + name + " couldn\u2019t be saved.";
    default: return "The file " + name + " couldn\u2019t be opened.";
    }
}

}  // namespace

// Scans the table in order and takes the first match; an errno without a row, such as EIO, becomes
// the unknown code of the given direction, so a caller gets a usable code for any value.
std::int64_t cocoaErrorCode(int errnoValue, FileOperation operation) noexcept {
    for (const auto& row : kErrnoTable) {
        if (row.errnoValue == errnoValue) return operation == FileOperation::reading ? row.reading : row.writing;
    }
    return operation == FileOperation::reading ? CocoaError::fileReadUnknown : CocoaError::fileWriteUnknown;
}

// The errno arrives by value, so the allocations and strings made here cannot disturb it. ENOENT
// while writing, for example, yields fileNoSuchFile on the outside and ENOENT in the nested error.
Error fileError(int errnoValue, FileOperation operation, const std::filesystem::path& path) {
    const std::int64_t code = cocoaErrorCode(errnoValue, operation);
    auto posix = std::make_shared<Error>(std::string(kPOSIXErrorDomain), errnoValue, std::strerror(errnoValue));
    return Error(std::string(kCocoaErrorDomain), code, describe(code, path),
                 {{std::string(kFilePathErrorKey), path.string()}}, std::move(posix));
}

// An empty description asks for the standard sentence from describe.
Error fileError(CocoaError::Code code, const std::filesystem::path& path, std::string description) {
    if (description.empty()) description = describe(code, path);
    return Error(std::string(kCocoaErrorDomain), code, std::move(description),
                 {{std::string(kFilePathErrorKey), path.string()}});
}

}  // namespace nvk
