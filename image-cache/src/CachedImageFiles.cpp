/*
 * Finds an entry of the disk image cache as a file, tells its image type from its first bytes, and
 * copies it out under a name with a matching extension. copyCachedImage() ties the steps together:
 * cachedFileURL() locates the entry, imageContentType() reads its head, and the type supplies the
 * extension. Failures are thrown as typed errors, except that cachedFileURL() answers none for a
 * key that is not cached.
 */
#include "nvk/CachedImageFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nvk/CocoaError.h"
#include "nvk/ImageDecoding.h"

namespace nvk {

bool isWebP(std::span<const std::uint8_t> b) {
    // The size test comes first because the comparisons read up to byte 11. Bytes 4 to 7 may hold
    // anything.
    return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

namespace {

UTType imageType(std::string_view mime) {
    if (auto known = UTType::make(mime)) return *known;
    // When no type is known for the MIME string, one is made from the string itself, and
    // extension() can then fall back on the part after the slash.
    return UTType::exported(mime);
}

std::string extension(const UTType& type) {
    if (auto ext = type.preferredFilenameExtension()) return *ext;
    const std::string& id = type.identifier();
    // "image/webp" gives "webp". Without a slash, find() returns npos, adding 1 wraps to 0, and
    // the whole identifier is used.
    return id.substr(id.find('/') + 1);
}

}  // namespace

UTType imageContentType(const URL& fileURL) {
    if (!fileURL.isFileURL()) raise(ImageTypeError{ImageTypeError::Case::nonFileURL});
    int fd = ::open(fileURL.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fileError(errno, FileOperation::reading, fileURL.path());
    std::uint8_t bytes[12];
    std::size_t got = 0;
    int failure = 0;
    // A read may return fewer bytes than asked for, so the loop runs until twelve are in, the file
    // ends or an error occurs. An interrupted read is tried again.
    while (got < sizeof bytes) {
        ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        // errno is saved at once because close() below may change it.
        if (n < 0) failure = errno;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (failure) throw fileError(failure, FileOperation::reading, fileURL.path());
    if (got == 0) raise(ImageTypeError{ImageTypeError::Case::unknownType});
    // The span covers just the bytes that were read, so a short file is judged by what it has and
    // the unset rest of the buffer is not looked at.
    std::span<const std::uint8_t> head(bytes, got);
    switch (imageFormat(head)) {
    case ImageFormat::png: return imageType("image/png");
    case ImageFormat::jpeg: return imageType("image/jpeg");
    case ImageFormat::gif: return imageType("image/gif");
    case ImageFormat::webp: return imageType("image/webp");
    case ImageFormat::unknown: break;
    }
    raise(ImageTypeError{ImageTypeError::Case::unknownType});
}

std::optional<URL> cachedFileURL(const ImageDiskStorage& storage, const std::string& key) {
    if (!storage.isCached(key)) return std::nullopt;
    return storage.cacheFileURL(key);
}

URL copyCachedImage(const FileManager& fileManager, const std::string& key, const URL& directory,
                    const ImageDiskStorage& storage) {
    auto file = cachedFileURL(storage, key);
    if (!file) raise(CachedResourceError{});
    // The type is read from the cached entry before anything is copied, so an entry of unknown
    // type throws and leaves no file behind.
    UTType type = imageContentType(*file);
    URL destination = directory.appendingPathComponent(file->lastPathComponent() + "." + extension(type));
    try {
        fileManager.copyItem(*file, destination);
    } catch (const Error& error) {
        // A file already at the destination counts as success and is neither compared nor
        // replaced. Other errors go on to the caller.
        if (error.domain() != kCocoaErrorDomain || error.code() != CocoaError::fileWriteFileExists) throw;
    }
    return destination;
}

}  // namespace nvk
