/*
 * Loads an image from a file URL on the global concurrent executor. A URL without an existing
 * file, a failed read and data that yields no image each raise their own LoadImageError case; a
 * failed read arrives as DecodingError with the file error inside.
 */
#include "nvk/LoadImage.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "nvk/CocoaError.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/FileManager.h"

namespace nvk {

namespace {

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw fileError(errno, FileOperation::reading, path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        bytes.insert(bytes.end(), buffer, buffer + n);
        // A short count means end of file or an error. A file of exactly 65536 bytes needs a
        // second read, which returns 0.
        if (n < sizeof buffer) break;
    }
    // Taken before fclose, which may change errno; EIO stands in when the stream failed without
    // setting it.
    int failure = std::ferror(f) ? (errno ? errno : EIO) : 0;
    std::fclose(f);
    if (failure) throw fileError(failure, FileOperation::reading, path);
    return bytes;
}

}  // namespace

Async<std::shared_ptr<NSImage>> loadImage(URL url) {
    co_await GlobalConcurrentExecutor::shared().hop();
    std::string path = url.path();
    // Only file URLs name a file here; any other URL has none to find.
    if (!url.isFileURL() || !FileManager::defaultManager().fileExists(path))
        raise(LoadImageError{LoadImageError::FileNotFound{url}});
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const Error& e) {
        raise(LoadImageError{LoadImageError::DecodingError{e.clone()}});
    }
    auto image = NSImage::withData(bytes);
    if (!image) raise(LoadImageError{LoadImageError::UnableToLoadImageData{}});
    co_return image;
}

}  // namespace nvk
