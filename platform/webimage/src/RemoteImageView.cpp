/*
 * Shows an image from a source, with a placeholder while it loads and a failure view if it cannot.
 * Each call of body computes a cache key, picks content from the phase state or the memory cache,
 * and attaches a Load task that writes its outcome back to the phase. The key ties these together:
 * a phase is trusted only if it carries the current key.
 */
#include "nvk/RemoteImageView.h"

#include "nvk/ui/Animatable.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Bitmap.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/ViewTask.h"

namespace nvk {

ui::View imageContentView(const std::shared_ptr<NSImage>& image) {
    if (!image || !image->hasRepresentations() || image->size().width <= 0) return ui::View();
    // Pixels per unit of size: 200 pixels across a width of 100 give a scale of 2. The check above
    // keeps the divisor positive.
    double scale = image->pixelWidth() / image->size().width;
    return ui::Image(ui::Bitmap::wrap(image->bitmapSurface(), scale, image));
}

namespace {

struct Phase {
    // The key whose load this phase describes.
    std::string key;
    std::shared_ptr<NSImage> image;
    bool failed = false;
};

// Holds copies of what it needs, so the coroutine does not depend on the view value that started
// it.
struct Load {
    ImageSource source;
    ImageOptions options;
    std::string key;
    ui::State<Phase> phase;
    std::function<void(const RetrieveImageResult&)> onSuccess;
    std::function<void(const ErrorPtr&)> onFailure;

    Async<void> operator()() const {
        ErrorPtr failure;
        std::optional<RetrieveImageResult> result;
        try {
            result = co_await ImageManager::shared().retrieveImage(source, options);
        } catch (const Error& error) {
            // Cloned because the caught reference is not valid beyond its handler, while the error
            // is used after it.
            failure = error.clone();
        } catch (const std::exception& error) {
            failure = std::make_shared<Error>("WebImage.ImageLoadingError", -1, error.what());
        }
        if (result) {
            auto next = Phase{key, result->image, false};
            // A memory hit is set without animation; results from elsewhere fade in if a duration
            // is given.
            if (options.fadeDuration && result->cacheType != ImageCacheType::memory)
                ui::withAnimation(ui::Animation::linear(*options.fadeDuration), [&] { phase.set(next); });
            else
                phase.set(next);
            if (onSuccess) onSuccess(*result);
            co_return;
        }
        // A cancelled load leaves the phase as it was, so no failure view appears, yet onFailure
        // is still called.
        if (!failure->representsCancellation() && !(failure->domain() == kURLErrorDomain && failure->code() == -999))
            phase.set(Phase{key, nullptr, true});
        if (onFailure) onFailure(failure);
    }
};

}  // namespace

ui::View RemoteImageView::body(ui::ViewContext& ctx) const {
    auto phase = ctx.state(Phase{});
    if (!source) return placeholder ? placeholder() : ui::View();
    std::string key = ImageCache::cacheKey(source->cacheKey(), options.processorOrDefault().identifier());

    std::shared_ptr<NSImage> shown;
    bool failed = false;
    // After a source change the phase may still describe the old key; its image and failure are
    // then ignored.
    if (phase->key == key) {
        shown = phase->image;
        failed = phase->failed;
    } else if (auto hit = ImageManager::shared().retrieveFromMemory(*source, options)) {
        // Already decoded: shown at once, without a fade.
        shown = hit->image;
    }
    ui::View content;
    if (shown) {
        content = imageContentView(shown);
        if (configure) content = configure(std::move(content));
        if (options.fadeDuration) content = std::move(content) | ui::transition(ui::AnyTransition::opacity());
    } else if (failed) {
        content = failureView ? failureView() : placeholder ? placeholder() : ui::View();
    } else {
        content = placeholder ? placeholder() : ui::View();
    }
    Load load{*source, options, key, phase, onSuccess, onFailure};
    return ui::ZStack({std::move(content)}) | ui::task(ui::ViewId(key), TaskPriority::userInitiated, std::move(load));
}

}  // namespace nvk
