/*
 * Lets a base modifier change an image download request, then adds the optional conversation and
 * size properties to the result. Both modified() and onDownloadTaskStarted() find the base through
 * baseRequestModifier() on each call, so a change to the manager's default options takes effect on
 * the next one.
 */
#include "nvk/TorsgrimRequestModifier.h"

#include "nvk/ImageManager.h"

namespace nvk {

std::shared_ptr<const ImageRequestModifier> TorsgrimRequestModifier::baseRequestModifier() const {
    if (defaultRequestModifier) return defaultRequestModifier;
    return ImageManager::shared().defaultOptions().requestModifier;
}

std::function<void(const ImageDownloadRequest&)> TorsgrimRequestModifier::onDownloadTaskStarted() const {
    auto base = baseRequestModifier();
    return base ? base->onDownloadTaskStarted() : nullptr;
}

Async<std::optional<ImageDownloadRequest>> TorsgrimRequestModifier::modified(ImageDownloadRequest request) const {
    // The local shared pointer keeps the base alive while the coroutine is suspended.
    if (auto base = baseRequestModifier()) {
        // Awaited, not raced; none keeps the incoming request.
        auto changed = co_await base->modified(request);
        if (changed) request = std::move(*changed);
    }
    // Set after the base has run, because its answer replaces the whole request and would drop
    // properties set earlier.
    if (conversationID) request.setProperty(*conversationID, std::string(conversationIDPropertyKey));
    if (preferredAssetPointerSize)
        request.setProperty(*preferredAssetPointerSize, std::string(preferredAssetPointerSizePropertyKey));
    co_return request;
}

}  // namespace nvk
