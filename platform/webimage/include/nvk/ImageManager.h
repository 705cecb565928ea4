#pragma once
// Retrieving an image for a source: the target cache's memory store, then
// its disk store, then (with a processor other than the default) the
// original cache's unprocessed entry, then the network or the local file.
// What was downloaded is processed, stored in the target cache (and, when
// processed, stored unprocessed in the original cache) and returned.
// Requests for one cache key share one download while it runs.
// Everything after the memory look-up runs on the processing executor (the
// shared concurrent one unless the options name one); the caller resumes
// on its own executor.

#include <memory>
#include <optional>
#include <string>

#include "nvk/Async.h"
#include "nvk/Executor.h"
#include "nvk/ImageCache.h"
#include "nvk/ImageDownloader.h"
#include "nvk/ImageProcessing.h"
#include "nvk/SharedImageDownloads.h"
#include "nvk/URL.h"

namespace nvk {

// Where an image comes from, and the key it is cached under (the URL's
// absolute string unless given).
class ImageSource {
public:
    enum class Kind { network, localFile };
    // A file URL becomes a local-file source.
    static ImageSource url(const URL& url, std::optional<std::string> cacheKey = std::nullopt);

    Kind kind() const { return kind_; }
    const URL& location() const { return url_; }
    const std::string& cacheKey() const { return cacheKey_; }
    friend bool operator==(const ImageSource&, const ImageSource&) = default;

private:
    ImageSource(Kind kind, URL url, std::string key) : kind_(kind), url_(std::move(url)), cacheKey_(std::move(key)) {}
    Kind kind_;
    URL url_;
    std::string cacheKey_;
};

struct ImageOptions {
    // Null: ImageCache::defaultCache(). Null original: the target cache.
    std::shared_ptr<ImageCache> targetCache;
    std::shared_ptr<ImageCache> originalCache;
    // Null: DefaultImageProcessor.
    std::shared_ptr<const ImageProcessor> processor;
    std::shared_ptr<const ImageRequestModifier> requestModifier;
    // Null: DefaultCacheSerializer.
    std::shared_ptr<const CacheSerializer> cacheSerializer;
    // Null: ImageDownloader::defaultDownloader().
    std::shared_ptr<ImageDownloader> downloader;
    // Null: the shared concurrent executor.
    std::shared_ptr<Executor> processingQueue;
    DownloadPriority downloadPriority = DownloadPriority::default_;
    // Decoding always runs on the processing executor; kept so that callers
    // can say so.
    bool backgroundDecode = false;
    // A fade of a fetched image into place, in seconds.
    std::optional<double> fadeDuration;

    const ImageProcessor& processorOrDefault() const;
    const CacheSerializer& serializerOrDefault() const;
    std::shared_ptr<ImageCache> targetCacheOrDefault() const;
    std::shared_ptr<ImageCache> originalCacheOrDefault() const;
};

struct RetrieveImageResult {
    std::shared_ptr<NSImage> image;
    ImageCacheType cacheType = ImageCacheType::none;
    ImageSource source;
};

class ImageManager {
public:
    static ImageManager& shared();

    // Options every retrieval starts from: each field a retrieval's options
    // leave unset comes from here.
    ImageOptions defaultOptions() const;
    void setDefaultOptions(ImageOptions options);

    // The memory store alone, on the calling thread.
    std::optional<RetrieveImageResult> retrieveFromMemory(const ImageSource& source, const ImageOptions& options) const;
    Async<RetrieveImageResult> retrieveImage(ImageSource source, ImageOptions options);

    ImageOptions withDefaults(ImageOptions options) const;

    // Requests waiting for the one download of a cache key (nvk/SharedImageDownloads.h).
    std::size_t downloadWaiterCount(const std::string& cacheKey) const { return downloads_->waiterCount(cacheKey); }

private:
    mutable std::mutex mutex_;
    ImageOptions defaultOptions_;
    std::shared_ptr<SharedImageDownloads> downloads_ = SharedImageDownloads::make();
};

}  // namespace nvk
