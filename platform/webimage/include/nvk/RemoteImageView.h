#pragma once
// The image view of the pipeline: shows the placeholder while the image of
// its source loads, then the image (faded in over fadeDuration when it was
// not already in memory), or the failure view when loading failed. An image
// already in the memory store shows on the first evaluation, without a
// task. The load is a view task keyed by the source and the processor: it
// is cancelled when the view goes and restarted when they change.
//
// Callbacks run on the main executor: onSuccess with the result, onFailure
// with the error, a cancellation included (the URL-loading cancelled error
// or a CancellationError); onFailure is not called for a view without a
// source (it shows its placeholder).

#include <functional>
#include <memory>
#include <optional>

#include "nvk/Error.h"
#include "nvk/ImageManager.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/View.h"

namespace nvk {

struct RemoteImageView {
    std::optional<ImageSource> source;
    ImageOptions options;
    // None: nothing while loading.
    std::function<ui::View()> placeholder;
    // None: the placeholder.
    std::function<ui::View()> failureView;
    // Applied to the image view (resizable, interpolation, aspect ratio...).
    std::function<ui::View(ui::View)> configure;
    std::function<void(const RetrieveImageResult&)> onSuccess;
    std::function<void(const ErrorPtr&)> onFailure;

    ui::View body(ui::ViewContext& ctx) const;
};

// An NSImage's largest representation as an Image view at the scale its
// point size gives.
ui::View imageContentView(const std::shared_ptr<NSImage>& image);

}  // namespace nvk
