#pragma once
// Cached image files: where a key's entry is, copying it out under a name
// with the extension of its sniffed type, and the sniffing itself (at most
// 12 bytes of the file are read).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nvk/Error.h"
#include "nvk/FileManager.h"
#include "nvk/ImageDiskStorage.h"
#include "nvk/URL.h"
#include "nvk/UTType.h"

namespace nvk {

struct CachedResourceError {
    enum class Case { notYetCached };
    Case value = Case::notYetCached;
    static constexpr std::string_view errorDomain = "ImageCacheToolbelt.CachedResourceError";
    std::int64_t errorCode() const { return static_cast<std::int64_t>(value); }
    friend bool operator==(const CachedResourceError&, const CachedResourceError&) = default;
};

struct ImageTypeError {
    enum class Case { unknownType, nonFileURL };
    Case value;
    static constexpr std::string_view errorDomain = "ImageCacheToolbelt.ImageTypeError";
    std::int64_t errorCode() const { return static_cast<std::int64_t>(value); }
    friend bool operator==(const ImageTypeError&, const ImageTypeError&) = default;
};

// The file of the key's unexpired entry as of now; none otherwise.
std::optional<URL> cachedFileURL(const ImageDiskStorage& storage, const std::string& key);

// Copies the key's entry into the directory as "<entry file name>.<ext>";
// an existing file there counts as done. Throws CachedResourceError,
// ImageTypeError and the file system's errors.
URL copyCachedImage(const FileManager& fileManager, const std::string& key, const URL& directory,
                    const ImageDiskStorage& storage);

// PNG, JPEG, GIF (more than 8 bytes) or WebP (12); throws ImageTypeError.
UTType imageContentType(const URL& fileURL);
bool isWebP(std::span<const std::uint8_t> bytes);

}  // namespace nvk
