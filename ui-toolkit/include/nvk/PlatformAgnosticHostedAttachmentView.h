#pragma once
// A plain AppKit view hosting declarative content and sized by it: its
// intrinsic content size is the content's fitting size, measured when first
// asked, re-measured on every layout (invalidating the intrinsic size only
// when the measurement changed) and on every content change (always
// invalidating). Clear background, and the arrow cursor over all of it,
// so it sits inside AppKit views that set their own cursor and background.
// Main thread only.

#include "nvk/NSView.h"
#include "nvk/ui/NSHostingView.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace nvk {

class PlatformAgnosticHostedAttachmentView : public NSView {
public:
    // The only way to make one: the hosting view is its subview from the
    // start.
    static std::shared_ptr<PlatformAgnosticHostedAttachmentView> make(ui::View rootView);

    const ui::View& rootView() const { return hostingController_->rootView(); }
    void setRootView(ui::View rootView);
    void refreshIntrinsicContentSize() { updateIntrinsicContentSize(true); }

    Size intrinsicContentSize() const override;
    void layout() override;
    void resetCursorRects() override;

    const std::shared_ptr<ui::NSHostingController>& hostingController() const { return hostingController_; }
    // Fitting-size measurements and intrinsic-size invalidations so far.
    std::uint64_t measurementCount() const { return measurements_; }
    std::uint64_t invalidationCount() const { return invalidations_; }

private:
    explicit PlatformAgnosticHostedAttachmentView(ui::View rootView);
    Size measure() const;
    void updateIntrinsicContentSize(bool force);

    std::shared_ptr<ui::NSHostingController> hostingController_;
    mutable std::optional<Size> cachedIntrinsicContentSize_;
    mutable std::uint64_t measurements_ = 0;
    std::uint64_t invalidations_ = 0;
};

}  // namespace nvk
