/*
 * Finds or produces the image for a source, trying the cheapest place first: the target cache's
 * memory, its disk, an unprocessed copy in the original cache, and finally the file or network.
 * Options left unset are filled from the manager's defaults and then from built-in fallbacks. Work
 * after the memory lookup moves to the processing queue or the shared executor. Results are stored
 * under source key plus processor identifier, so the same source processed in two ways makes two
 * entries.
 */
#include "nvk/ImageManager.h"

#include "nvk/ImageDecoding.h"
#include "nvk/SharedImageDownloads.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/ReadRegularFile.h"

namespace nvk {

// Without an explicit key the whole URL is the key, query included. Sources given the same key
// share cache entries and running downloads even if their URLs differ.
ImageSource ImageSource::url(const URL& url, std::optional<std::string> cacheKey) {
    std::string key = cacheKey ? std::move(*cacheKey) : url.absoluteString();
    return ImageSource(url.isFileURL() ? Kind::localFile : Kind::network, url, std::move(key));
}

const ImageProcessor& ImageOptions::processorOrDefault() const {
    return processor ? *processor : *DefaultImageProcessor::shared();
}
const CacheSerializer& ImageOptions::serializerOrDefault() const {
    return cacheSerializer ? *cacheSerializer : *DefaultCacheSerializer::shared();
}
std::shared_ptr<ImageCache> ImageOptions::targetCacheOrDefault() const {
    return targetCache ? targetCache : ImageCache::defaultCache();
}
// Falls back to the target cache chosen for this request before the global default, so setting
// only targetCache keeps originals there too.
std::shared_ptr<ImageCache> ImageOptions::originalCacheOrDefault() const {
    return originalCache ? originalCache : targetCacheOrDefault();
}

ImageManager& ImageManager::shared() {
    static auto* manager = new ImageManager();
    return *manager;
}

ImageOptions ImageManager::defaultOptions() const {
    std::lock_guard lock(mutex_);
    return defaultOptions_;
}

void ImageManager::setDefaultOptions(ImageOptions options) {
    std::lock_guard lock(mutex_);
    defaultOptions_ = std::move(options);
}

// Does not suspend or touch the disk, so a caller can ask for a ready image synchronously.
std::optional<RetrieveImageResult> ImageManager::retrieveFromMemory(const ImageSource& source,
                                                                    const ImageOptions& givenOptions) const {
    const ImageOptions options = withDefaults(givenOptions);
    auto image = options.targetCacheOrDefault()->retrieveImageInMemoryCache(source.cacheKey(),
                                                                            options.processorOrDefault().identifier());
    if (!image) return std::nullopt;
    return RetrieveImageResult{image, ImageCacheType::memory, source};
}

namespace {

std::vector<std::uint8_t> readLocalFile(const URL& url) {
    // Local files obey the same size bound as downloaded bodies.
    auto data = readRegularFileBytes(url.path(), ImageDownloader::kMaximumBody);
    if (!data) raise(ImageLoadingError{ImageLoadingError::Reason::fileUnreadable});
    return std::move(*data);
}

Async<ImageDownloadRequest> modifiedRequest(ImageDownloadRequest request, std::shared_ptr<const ImageRequestModifier> modifier) {
    if (!modifier) co_return request;
    // An empty answer from the modifier leaves the request as it was; it does not cancel the load.
    std::optional<ImageDownloadRequest> changed = co_await modifier->modified(request);
    if (changed) request = std::move(*changed);
    co_return request;
}

}  // namespace

// Only null members are filled in, so a caller's choice wins and merging twice is harmless, as
// happens when retrieveImage() passes merged options to retrieveFromMemory(). Members not listed
// here, such as downloadPriority, stay the caller's own. defaultOptions() returns a copy made
// under the lock, so a concurrent change cannot mix two sets.
ImageOptions ImageManager::withDefaults(ImageOptions options) const {
    ImageOptions defaults = defaultOptions();
    if (!options.targetCache) options.targetCache = defaults.targetCache;
    if (!options.originalCache) options.originalCache = defaults.originalCache;
    if (!options.processor) options.processor = defaults.processor;
    if (!options.requestModifier) options.requestModifier = defaults.requestModifier;
    if (!options.cacheSerializer) options.cacheSerializer = defaults.cacheSerializer;
    if (!options.downloader) options.downloader = defaults.downloader;
    if (!options.processingQueue) options.processingQueue = defaults.processingQueue;
    return options;
}

Async<RetrieveImageResult> ImageManager::retrieveImage(ImageSource source, ImageOptions givenOptions) {
    const ImageOptions options = withDefaults(std::move(givenOptions));
    auto target = options.targetCacheOrDefault();
    // The reference may point into options, which lives in the coroutine frame and so stays valid
    // across the awaits below.
    const ImageProcessor& processor = options.processorOrDefault();
    const std::string processorID = processor.identifier();
    // A memory hit returns before the first hop, without a change of executor.
    if (auto hit = retrieveFromMemory(source, options)) co_return *hit;

    std::shared_ptr<Executor> queue = options.processingQueue;
    if (queue)
        co_await queue->hop();
    else
        co_await GlobalConcurrentExecutor::shared().hop();
    checkCancellation();

    const CacheSerializer& serializer = options.serializerOrDefault();
    if (auto image = target->retrieveImageInDiskCache(source.cacheKey(), processorID, serializer, options)) {
        // Only the memory store is filled: the entry just came from disk, and target->store()
        // could write it there again.
        target->memoryStorage().store(ImageCache::cacheKey(source.cacheKey(), processorID), image);
        co_return RetrieveImageResult{image, ImageCacheType::disk, source};
    }

    // A processed image can start from the unprocessed one kept earlier.
    auto original = options.originalCacheOrDefault();
    // An empty identifier makes the cache key the plain source key, which was just looked up in
    // the target cache, so there is no separate processed form to build.
    if (!processorID.empty()) {
        std::shared_ptr<NSImage> unprocessed = original->retrieveImageInMemoryCache(source.cacheKey(), {});
        if (!unprocessed) unprocessed = original->retrieveImageInDiskCache(source.cacheKey(), {}, serializer, options);
        if (unprocessed) {
            // If processing fails, control falls through to loading the source afresh. On success
            // the type is none, because the processed image itself was not cached.
            if (auto image = processor.process(ImageProcessItem{unprocessed}, options)) {
                target->store(image, nullptr, source.cacheKey(), processorID, serializer);
                co_return RetrieveImageResult{image, ImageCacheType::none, source};
            }
        }
    }

    std::shared_ptr<const std::vector<std::uint8_t>> data;
    if (source.kind() == ImageSource::Kind::localFile) {
        data = std::make_shared<const std::vector<std::uint8_t>>(readLocalFile(source.location()));
    } else {
        // One download per cache key: requests that arrive while it runs
        // wait for it; its request is the first requester's.
        SharedImageDownloads::Start start = [location = source.location(), options]() -> Async<std::vector<std::uint8_t>> {
            // Named before the await: GCC 12 destroys an aggregate temporary
            // made inside a co_await expression twice.
            ImageDownloadRequest initial{URLRequest(location), {}};
            Async<ImageDownloadRequest> modifying = modifiedRequest(std::move(initial), options.requestModifier);
            ImageDownloadRequest request = co_await std::move(modifying);
            auto downloader = options.downloader ? options.downloader : ImageDownloader::defaultDownloader();
            // Called before download() asks for a slot, so the request reported as started may
            // still wait in the downloader's queue.
            if (options.requestModifier)
                if (auto started = options.requestModifier->onDownloadTaskStarted()) started(request);
            Async<std::vector<std::uint8_t>> downloading = downloader->download(std::move(request.request), options.downloadPriority);
            co_return co_await std::move(downloading);
        };
        Async<SharedImageDownloads::Bytes> waiting = downloads_->bytes(source.cacheKey(), std::move(start));
        data = co_await std::move(waiting);
        // The shared download may resume this coroutine on another executor, so it hops back
        // before the costly decoding.
        if (queue)
            co_await queue->hop();
        else
            co_await GlobalConcurrentExecutor::shared().hop();
    }
    // A request cancelled while its bytes were arriving stops here, before decoding and storing.
    checkCancellation();
    // Refused by the size its header declares, before any processor asks
    // for pixels.
    if (exceedsMaximumPixelArea(*data)) raise(ImageLoadingError{ImageLoadingError::Reason::imageTooLarge});
    auto image = processor.process(ImageProcessItem{data}, options);
    if (!image) raise(ImageLoadingError{ImageLoadingError::Reason::processingFailed});
    target->store(image, data.get(), source.cacheKey(), processorID, serializer);
    // Keeps the source bytes under the plain key so another processor can start from them. With
    // key "u" and processor "p" the target holds "u@p" and the original cache "u"; a later request
    // with "q" misses "u@q" but finds "u". Local files are left out, since their bytes can be read
    // again from disk.
    if (!processorID.empty() && source.kind() == ImageSource::Kind::network) {
        // The unprocessed bytes go to disk only: decoding them at full size
        // for the memory store would undo the processor's saving.
        if (auto entry = serializer.data(*image, data.get()); entry && serializer.originalDataUsedForSerialization()) {
            // Failing to keep the original does not fail the request, as the finished image is
            // already at hand.
            try {
                original->diskStorage().store(source.cacheKey(), *entry);
            } catch (const Error&) {
            }
        }
    }
    co_return RetrieveImageResult{image, ImageCacheType::none, source};
}

}  // namespace nvk
