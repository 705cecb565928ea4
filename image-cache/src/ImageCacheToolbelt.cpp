/*
 * Sets up the process-wide image cache and binds image views to it. The first call to imageCache()
 * makes the cache, applies the limits and only then publishes it; later calls return the same
 * object. cachedRemoteImage() goes through imageCache(), so building the first view may also build
 * the cache.
 */
#include "nvk/ImageCacheToolbelt.h"

#include <algorithm>
#include <mutex>

#include "nvk/AppDirectories.h"
#include "nvk/ProcessInfo.h"

namespace nvk {

std::size_t imageCacheMemoryCostLimit(std::uint64_t physicalMemory) {
    // The smaller value is picked in 64 bits before the cast, so the result fits a narrower
    // size_t. 1 GiB gives 53,687,091 bytes; from 2,097,152,000 bytes on, the cap applies.
    return static_cast<std::size_t>(std::min<std::uint64_t>(physicalMemory / 20, kImageCacheSizeLimit));
}

void applyImageCacheLimits(ImageCache& cache, std::uint64_t physicalMemory) {
    auto disk = cache.diskStorage().config();
    disk.expiration = StorageExpiration::days(kImageCacheExpirationDays);
    disk.sizeLimit = kImageCacheSizeLimit;
    cache.diskStorage().setConfig(disk);
    auto memory = cache.memoryStorage().config();
    memory.totalCostLimit = imageCacheMemoryCostLimit(physicalMemory);
    memory.keepWhenEnteringBackground = false;
    cache.memoryStorage().setConfig(memory);
}

std::shared_ptr<ImageCache> imageCache() {
    static std::once_flag once;
    static std::shared_ptr<ImageCache>* cache = nullptr;
    std::call_once(once, [] {
        std::shared_ptr<ImageCache> made;
        try {
            URL directory = appCachesDirectory().appendingPathComponent(ImageCache::kDefaultCacheFolderName, true);
            made = std::make_shared<ImageCache>("com.norvik.chat", directory);
        } catch (const std::exception&) {
            // The default cache serves with the same limits.
            made = ImageCache::defaultCache();
        }
        applyImageCacheLimits(*made, ProcessInfo::processInfo().physicalMemory());
        // The pointer is allocated and never deleted, so the cache is not destroyed with the
        // statics at exit while other code may still use it.
        cache = new std::shared_ptr<ImageCache>(std::move(made));
    });
    return *cache;
}

RemoteImageView cachedRemoteImage(const std::optional<URL>& url, const std::optional<std::string>& cacheKey) {
    RemoteImageView view;
    // Without a URL the cache key is dropped too, and the view has no source.
    if (url) view.source = ImageSource::url(*url, cacheKey);
    view.options.targetCache = imageCache();
    view.options.originalCache = imageCache();
    view.options.backgroundDecode = true;
    return view;
}

}  // namespace nvk
