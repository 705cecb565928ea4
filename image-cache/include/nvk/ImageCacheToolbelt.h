#pragma once
// The one shared image cache of the design system and the image view bound
// to it.
//
// imageCache() is built on first use (concurrent first callers wait) and
// kept for the process: the cache "com.norvik.chat" in the application's
// caches folder plus the pipeline's folder name (the pipeline's default
// cache with the same limits when that cannot be made), entries on disk up
// to 100 MiB for 7 days, decoded images in memory up to a twentieth of the
// machine's memory and never more than 100 MiB. Its disk entries are
// written by the pipeline's default serializer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "nvk/ImageCache.h"
#include "nvk/RemoteImageView.h"
#include "nvk/URL.h"

namespace nvk {

inline constexpr std::uint64_t kImageCacheSizeLimit = 104'857'600;
inline constexpr double kImageCacheExpirationDays = 7;

// min(physicalMemory / 20, 100 MiB).
std::size_t imageCacheMemoryCostLimit(std::uint64_t physicalMemory);
// The shared cache's limits, applied to any cache.
void applyImageCacheLimits(ImageCache& cache, std::uint64_t physicalMemory);

std::shared_ptr<ImageCache> imageCache();

// The pipeline's image view for the URL (none: no source) under the cache
// key (the URL's when absent; a file URL reads the file), caching processed
// and downloaded images in imageCache(), decoding in the background.
RemoteImageView cachedRemoteImage(const std::optional<URL>& url, const std::optional<std::string>& cacheKey);

}  // namespace nvk
