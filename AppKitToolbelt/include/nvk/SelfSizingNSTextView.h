#pragma once
// A text view that grows with its text: its intrinsic height is the height
// of its laid-out text plus the insets and an adjustment, rounded up to the
// device pixels of its screen, and it has no intrinsic width. It
// invalidates that size whenever the text, the insets, its size or the
// adjustment change, and calls didInvalidateIntrinsicContentSize after
// each invalidation. Every query lays out the whole document; nothing is
// cached between queries. Main thread only.

#include "nvk/NSTextView.h"

#include <functional>
#include <memory>
#include <optional>

namespace nvk {

class SelfSizingNSTextView : public NSTextView {
public:
    static std::shared_ptr<SelfSizingNSTextView> make(Rect frame = {});
    explicit SelfSizingNSTextView(Rect frame = {}) : NSTextView(frame) {}
    SelfSizingNSTextView(Rect frame, std::shared_ptr<NSTextContainer> container)
        : NSTextView(frame, std::move(container)) {}

    std::function<void()> didInvalidateIntrinsicContentSize = [] {};

    Size textBoundingSizeAdjustment() const { return adjustment_; }
    // Invalidates when the width or the height changes.
    virtual void setTextBoundingSizeAdjustment(Size adjustment);

    // Width- and height-sizable, resizable vertically only, hugging its
    // content vertically at the required priority.
    virtual void configureForVerticalSelfSizing();
    // The laid-out text's size plus twice the inset plus the adjustment;
    // none without a text container or layout manager.
    virtual std::optional<Size> textBoundingSize() const;

    Size intrinsicContentSize() const override;
    void invalidateIntrinsicContentSize() override;
    void didChangeText() override;
    void viewDidEndLiveResize() override;
    void resizeSubviewsWithOldSize(Size oldSize) override;
    void setString(std::string_view text) override;
    void setAttributedText(const NSAttributedString& text) override;
    void setText(const std::optional<std::string>& text) override;
    void setTextContainerInset(Size inset) override;

private:
    Size adjustment_{0, 0};
};

}  // namespace nvk
