#pragma once
// A named image cache: a memory store of decoded images and a disk store of
// their encoded bytes, under keys that join the source's cache key and the
// processor's identifier. Shared by std::shared_ptr; every operation may be
// called from any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/ImageDiskStorage.h"
#include "nvk/ImageMemoryStorage.h"
#include "nvk/ImageProcessing.h"
#include "nvk/URL.h"

namespace nvk {

enum class ImageCacheType { none, memory, disk };

class ImageCache : public std::enable_shared_from_this<ImageCache> {
public:
    // The folder every cache keeps inside its directory: "<this>.<name>".
    // Fixed: entries of an earlier release are found again.
    static constexpr std::string_view kDiskFolderPrefix = "nvk.webimage.ImageCache";
    // The folder the default cache and unnamed directories use inside the
    // user's cache home.
    static constexpr std::string_view kDefaultCacheFolderName = "nvk.webimage";

    // directory: the folder that holds the cache's folder (the user's cache
    // home plus kDefaultCacheFolderName when absent). Throws when the name
    // is empty or the folder cannot be made.
    ImageCache(std::string name, std::optional<URL> directory = std::nullopt,
               ImageMemoryStorage::Clock clock = nullptr);

    // The process-wide cache named "default", made on first use.
    static std::shared_ptr<ImageCache> defaultCache();

    const std::string& name() const { return name_; }
    ImageMemoryStorage& memoryStorage() { return memory_; }
    ImageDiskStorage& diskStorage() { return disk_; }

    // "key" for the default processor, "key@identifier" otherwise.
    static std::string cacheKey(const std::string& key, const std::string& processorIdentifier);

    // In memory at once; on disk (through the serializer) when toDisk.
    void store(const std::shared_ptr<NSImage>& image, const std::vector<std::uint8_t>* original, const std::string& key,
               const std::string& processorIdentifier, const CacheSerializer& serializer, bool toDisk = true);
    std::shared_ptr<NSImage> retrieveImageInMemoryCache(const std::string& key, const std::string& processorIdentifier);
    // Reads and decodes on the calling thread; none for a miss or an entry
    // the serializer cannot read.
    std::shared_ptr<NSImage> retrieveImageInDiskCache(const std::string& key, const std::string& processorIdentifier,
                                                      const CacheSerializer& serializer, const ImageOptions& options);
    ImageCacheType imageCachedType(const std::string& key, const std::string& processorIdentifier = {});

    void clearMemoryCache() { memory_.removeAll(); }
    // Removes the files on the shared concurrent executor, then calls the
    // completion there (on the calling thread for a cache that no
    // shared_ptr owns).
    void clearDiskCache(std::function<void()> completion = nullptr);

private:
    std::string name_;
    ImageMemoryStorage memory_;
    ImageDiskStorage disk_;
};

}  // namespace nvk
