/*
 * Keeps images in two layers under one composed key: decoded images in memory_, serialized bytes
 * in disk_. A store fills memory first and then, if asked, writes whatever bytes the serializer
 * yields. Lookups address one layer at a time, so copying a disk hit into memory is left to the
 * caller. Stores and lookups meet only when given the same key and processor identifier, since
 * both build the entry's name through cacheKey().
 */
#include "nvk/ImageCache.h"

#include <cstdint>
#include <stdexcept>
#include <thread>

#include "nvk/FileManager.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/Task.h"

namespace nvk {

namespace {

ImageMemoryStorage::Config defaultMemoryConfig() {
    // A quarter of the machine's memory at most, as decoded pixels.
    long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf reports failure as -1, so anything not positive falls back to 1 GiB, which gives a
    // 256 MiB limit; a machine with 8 GiB gets 2 GiB.
    std::size_t physical = pages > 0 && pageSize > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize)
                                                     : std::size_t{1} << 30;
    return ImageMemoryStorage::Config{.totalCostLimit = physical / 4};
}

URL cacheFolder(const std::string& name, const std::optional<URL>& directory) {
    if (name.empty()) throw std::invalid_argument("An image cache needs a name");
    URL base = directory ? *directory
                         : FileManager::defaultManager()
                               .url(FileManager::SearchPathDirectory::cachesDirectory, FileManager::SearchPathDomainMask::userDomainMask)
                               .appendingPathComponent(ImageCache::kDefaultCacheFolderName, true);
    return base.appendingPathComponent(std::string(ImageCache::kDiskFolderPrefix) + "." + name, true);
}

}  // namespace

// The folder is built from name_ because name has already been moved from; members initialise in
// declaration order, so name_ must stay declared ahead of disk_. An empty name throws out of the
// constructor.
ImageCache::ImageCache(std::string name, std::optional<URL> directory, ImageMemoryStorage::Clock clock)
    : name_(std::move(name)),
      memory_(defaultMemoryConfig(), clock),
      disk_(cacheFolder(name_, directory), ImageDiskStorage::Config{}, clock) {}

std::shared_ptr<ImageCache> ImageCache::defaultCache() {
    // The pointer is never deleted, so the cache stays usable while other static objects are
    // destroyed at exit.
    static const auto* cache = new std::shared_ptr<ImageCache>(std::make_shared<ImageCache>("default"));
    return *cache;
}

std::string ImageCache::cacheKey(const std::string& key, const std::string& processorIdentifier) {
    return processorIdentifier.empty() ? key : key + "@" + processorIdentifier;
}

void ImageCache::store(const std::shared_ptr<NSImage>& image, const std::vector<std::uint8_t>* original, const std::string& key,
                       const std::string& processorIdentifier, const CacheSerializer& serializer, bool toDisk) {
    if (!image) return;
    std::string full = cacheKey(key, processorIdentifier);
    memory_.store(full, image);
    if (!toDisk) return;
    // A serializer that yields no data leaves the image in memory only.
    if (auto data = serializer.data(*image, original)) {
        try {
            disk_.store(full, *data);
        } catch (const Error&) {
            // A full or read-only disk costs the entry, not the image.
        }
    }
}

std::shared_ptr<NSImage> ImageCache::retrieveImageInMemoryCache(const std::string& key, const std::string& processorIdentifier) {
    return memory_.value(cacheKey(key, processorIdentifier));
}

std::shared_ptr<NSImage> ImageCache::retrieveImageInDiskCache(const std::string& key, const std::string& processorIdentifier,
                                                              const CacheSerializer& serializer, const ImageOptions& options) {
    auto data = disk_.value(cacheKey(key, processorIdentifier));
    if (!data) return nullptr;
    return serializer.image(*data, options);
}

ImageCacheType ImageCache::imageCachedType(const std::string& key, const std::string& processorIdentifier) {
    std::string full = cacheKey(key, processorIdentifier);
    if (memory_.isCached(full)) return ImageCacheType::memory;
    if (disk_.isCached(full)) return ImageCacheType::disk;
    return ImageCacheType::none;
}

void ImageCache::clearDiskCache(std::function<void()> completion) {
    // The task owns a shared pointer, so the cache outlives the removal. An object not held by a
    // shared_ptr cannot be kept alive that way, so it is cleared on the calling thread, and
    // completion runs there before the return.
    auto self = weak_from_this().lock();
    if (!self) {
        disk_.removeAll();
        if (completion) completion();
        return;
    }
    GlobalConcurrentExecutor::shared().enqueue([self, completion = std::move(completion)] {
        self->disk_.removeAll();
        if (completion) completion();
    });
}

}  // namespace nvk
