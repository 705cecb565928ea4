/*
 * Assembles a remote image view from the part's fields: request options, placeholder, failure
 * view, image sizing and callbacks. The callbacks record the outcome of the load in a state, whose
 * loading flag is published through the environment. Placeholder, fallback and finished view pass
 * through the same outer sizing, so a fixed frame stays the same size throughout. The favicon
 * functions fill in a part for a site and draw a thin border over it.
 */
#include "nvk/RemoteImagePart.h"

#include <cmath>
#include <limits>

#include "nvk/AspectRatioRetainingDownsamplingImageProcessor.h"
#include "nvk/AssetTokens.h"
#include "nvk/ImageCacheToolbelt.h"
#include "nvk/RequestState.h"
#include "nvk/TorsgrimRequestModifier.h"
#include "nvk/UIConstants.h"
#include "nvk/View+ShineWhileLoading.h"
#include "nvk/ShineEffect.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

using LoadState = RequestState<std::monostate>;

std::shared_ptr<const ImageProcessor> RemoteImagePart::SizeConstraint::defaultImageProcessor() const {
    // The target is three times the frame in each direction: a frame of 40 by 40 gives 120 by 120.
    if (const auto* fixed = std::get_if<Fixed>(&value))
        return std::make_shared<DownsamplingImageProcessor>(Size{fixed->size.width * 3, fixed->size.height * 3});
    const auto& aspect = std::get<AspectRatio>(value);
    // With no maximum dimension there is nothing to shrink to, so the shared default processor is
    // used.
    if (!aspect.maxDimension) return DefaultImageProcessor::shared();
    return std::make_shared<AspectRatioRetainingDownsamplingImageProcessor>(
        AspectRatioRetainingDownsamplingImageProcessor::Max::dimension(*aspect.maxDimension));
}

namespace {

DownloadPriority pipelinePriority(RemoteImagePart::DownloadPriority p) {
    switch (p) {
    case RemoteImagePart::DownloadPriority::high: return DownloadPriority::high;
    case RemoteImagePart::DownloadPriority::low: return DownloadPriority::low;
    // Leaves the switch for the final return, which also catches a value outside the enumerators.
    case RemoteImagePart::DownloadPriority::default_: break;
    }
    return DownloadPriority::default_;
}

// Step 14: the frame of a fixed size, or the aspect ratio once more.
ui::View outerSizing(ui::View v, const RemoteImagePart::SizeConstraint& size) {
    if (const auto* fixed = std::get_if<RemoteImagePart::SizeConstraint::Fixed>(&size.value))
        return std::move(v) | ui::frame(fixed->size.width, fixed->size.height, ui::Alignment::center);
    // std::get throws if the variant holds anything but the aspect ratio, so a third kind of
    // sizing needs its own branch here, in defaultImageProcessor and in the configure closure.
    const auto& aspect = std::get<RemoteImagePart::SizeConstraint::AspectRatio>(size.value);
    return std::move(v) | ui::aspectRatio(aspect.ratio, aspect.contentMode);
}

}  // namespace

ui::View RemoteImagePart::body(ui::ViewContext& ctx) const {
    auto state = ctx.state(LoadState::loadingFirst());
    const auto& overrideModifier = ctx.environment<OverrideImageRequestModifierKey>();

    RemoteImageView view = cachedRemoteImage(url, overrideCacheKey);
    if (processingQueue) view.options.processingQueue = processingQueue;
    // A copy for the closures below, which can run after this part is gone; naming the member in
    // them would capture a pointer to it.
    const SizeConstraint sizing = size;
    if (fallbackImage) {
        // The fallback is fitted at its own ratio first, and the outer sizing then places it in
        // the frame or ratio of the part.
        view.failureView = [image = fallbackImage, sizing] {
            return outerSizing(imageContentView(image) | ui::resizable(ui::EdgeInsets{}, ui::ResizingMode::stretch) |
                                   ui::aspectRatio(std::nullopt, ui::ContentMode::fit),
                               sizing);
        };
    }
    view.placeholder = [custom = customPlaceholder, sizing] {
        // A custom placeholder gets the outer sizing but not the shine, which belongs to the
        // default one.
        if (custom) return outerSizing(custom(), sizing);
        return outerSizing(ui::View(Assets::Color::OneOff::loadingBackground()) |
                               shineWhileLoading(Assets::Color::OneOff::loadingForeground(), Duration::seconds(60),
                                                 sineAmplitude, SourceLocation("Styleguide/RemoteImagePart", 134, "placeholder")),
                           sizing);
    };
    view.options.fadeDuration = fadeInDuration;
    view.options.requestModifier = std::make_shared<TorsgrimRequestModifier>(conversationID, std::nullopt, overrideModifier);
    // An override replaces the processor altogether, and with it the downsampling derived from the
    // size.
    view.options.processor = overrideImageProcessor ? overrideImageProcessor : size.defaultImageProcessor();
    view.options.downloadPriority = pipelinePriority(downloadPriority);
    view.configure = [sizing](ui::View image) {
        // The image must be made resizable before an aspect ratio is applied, for otherwise it
        // would keep its natural size.
        auto v = std::move(image) | ui::resizable(ui::EdgeInsets{}, ui::ResizingMode::stretch) |
                 ui::interpolation(ui::Interpolation::high);
        // With a fixed size the image keeps its own ratio, which is what nullopt asks for, and
        // only fits or fills; the frame itself is added by outerSizing.
        if (const auto* fixed = std::get_if<SizeConstraint::Fixed>(&sizing.value))
            return std::move(v) | ui::aspectRatio(std::nullopt, fixed->contentMode);
        const auto& aspect = std::get<SizeConstraint::AspectRatio>(sizing.value);
        return std::move(v) | ui::aspectRatio(aspect.ratio, aspect.contentMode);
    };
    view.onSuccess = [state, onSuccess = onSuccess](const RetrieveImageResult& result) {
        // A result with no image skips the callback, yet the state still moves on to success
        // below.
        if (onSuccess && result.image) onSuccess(result.image);
        state.mutate([](LoadState& s) {
            // A result can arrive when the state is no longer loading, for instance after an
            // earlier outcome. Loading is entered again first, so that success follows on a
            // loading state; onFailure does the same.
            if (!s.isLoading()) s.startLoading();
            s.succeed();
        });
    };
    view.onFailure = [state, onFailure = onFailure](const ErrorPtr& error) {
        // The callback hears every load that did not end in an image, a
        // cancelled one too; only the state tells a cancellation apart, by
        // returning to idle without recording a failure.
        if (onFailure) onFailure();
        state.mutate([&](LoadState& s) {
            if (!s.isLoading()) s.startLoading();
            s.fail(error);
        });
    };
    // The loading flag is set outside the sized view, so whatever is shown inside, the placeholder
    // included, can read it.
    return outerSizing(ui::View(std::move(view)), size) | ui::environment<IsLoadingKey>(state->isLoading());
}

RemoteImagePart RemoteImagePart::faviconPart(const std::optional<URL>& site, double size) {
    RemoteImagePart part;
    // A size that is not finite, or beyond a 64-bit integer, asks for no
    // icon rather than an undefined conversion.
    if (site && std::isfinite(size) && std::abs(size) < 9.2e18) {
        // The cast drops the fraction and the request never goes below 128: a size of 16 asks for
        // 128 and 200.7 asks for 200.
        auto pixels = std::max<std::int64_t>(static_cast<std::int64_t>(size), 128);
        part.url = faviconURL(*site, pixels);
    }
    // Set whether or not there is a URL, so a part without a site has its fallback too.
    part.fallbackImage = Assets::NSImage::NorvIK::Symbols::globe();
    part.size = SizeConstraint::fixed({size, size}, ui::ContentMode::fill);
    part.fadeInDuration = 0.1;
    return part;
}

ui::View RemoteImagePart::favicon(const std::optional<URL>& site, double size) {
    // The inset is half the line width, which keeps the one-point stroke wholly inside the edge of
    // the icon.
    return ui::View(faviconPart(site, size)) |
           ui::overlay(ui::RoundedRectangle(12, ui::RoundedCornerStyle::continuous)
                           .inset(0.5)
                           .stroke(Assets::Color::QuorREL::Border::light(), 1));
}

}  // namespace nvk
