/*
 * A text view that reports the height of its laid-out text as its intrinsic height. Changes to the
 * text, the insets, the adjustment or the view's size first go through the base class and then
 * invalidate the intrinsic size, which also runs an optional callback. The next size query lays
 * the text out again and measures it.
 */
#include "nvk/SelfSizingNSTextView.h"

#include "nvk/ViewUtilities.h"

namespace nvk {

std::shared_ptr<SelfSizingNSTextView> SelfSizingNSTextView::make(Rect frame) {
    return std::make_shared<SelfSizingNSTextView>(frame);
}

void SelfSizingNSTextView::setTextBoundingSizeAdjustment(Size adjustment) {
    const Size old = adjustment_;
    adjustment_ = adjustment;
    // Setting an equal adjustment does nothing. The new value is already stored by now, so a
    // callback that measures again sees it.
    if (old.width != adjustment.width || old.height != adjustment.height) invalidateIntrinsicContentSize();
}

void SelfSizingNSTextView::configureForVerticalSelfSizing() {
    setAutoresizingMask(NSAutoresizingMaskOptions::widthSizable | NSAutoresizingMaskOptions::heightSizable);
    // The width is given from outside and the text wraps in it; only the height follows the
    // content. The required hugging below keeps layout from stretching the view past that height.
    setHorizontallyResizable(false);
    setVerticallyResizable(true);
    setContentHuggingPriority(NSLayoutPriorityRequired, NSLayoutConstraintOrientation::vertical);
}

std::optional<Size> SelfSizingNSTextView::textBoundingSize() const {
    NSTextLayoutManager* manager = textLayoutManager();
    // Measuring needs a text container and a text layout manager; without either,
    // intrinsicContentSize falls back to the base class.
    if (!textContainer() || !manager) return std::nullopt;
    // Layout is otherwise done lazily, and the usage bounds would cover only the part laid out so
    // far.
    manager->ensureLayoutForDocumentRange();
    const Rect usage = manager->usageBoundsForTextContainer();
    const Size inset = textContainerInset();
    // The inset applies on both sides: a usage height of 34 with inset 5 and adjustment 2 gives
    // 46.
    return Size{usage.width() + 2 * inset.width + adjustment_.width,
                usage.height() + 2 * inset.height + adjustment_.height};
}

Size SelfSizingNSTextView::intrinsicContentSize() const {
    auto size = textBoundingSize();
    if (!size) return NSTextView::intrinsicContentSize();
    // Rounded up so that the last line is not cut: 33.2 at scale 2 becomes 67 pixels, or 33.5. No
    // width is claimed.
    return {noIntrinsicMetric, roundToPixels(*this, size->height, FloatingPointRoundingRule::up)};
}

void SelfSizingNSTextView::invalidateIntrinsicContentSize() {
    NSTextView::invalidateIntrinsicContentSize();
    // Runs after the base class has invalidated, and on every invalidation, whether or not the
    // size turns out different.
    if (didInvalidateIntrinsicContentSize) didInvalidateIntrinsicContentSize();
}

void SelfSizingNSTextView::didChangeText() {
    NSTextView::didChangeText();
    invalidateIntrinsicContentSize();
}

void SelfSizingNSTextView::viewDidEndLiveResize() {
    NSTextView::viewDidEndLiveResize();
    invalidateIntrinsicContentSize();
}

void SelfSizingNSTextView::resizeSubviewsWithOldSize(Size oldSize) {
    NSTextView::resizeSubviewsWithOldSize(oldSize);
    const Size now = bounds().size;
    // Passes that keep the size must not invalidate, or layout and invalidation could go on
    // triggering each other.
    if (now.width != oldSize.width || now.height != oldSize.height) invalidateIntrinsicContentSize();
}

void SelfSizingNSTextView::setString(std::string_view text) {
    NSTextView::setString(text);
    invalidateIntrinsicContentSize();
}

void SelfSizingNSTextView::setAttributedText(const NSAttributedString& text) {
    NSTextView::setAttributedText(text);
    invalidateIntrinsicContentSize();
}

void SelfSizingNSTextView::setText(const std::optional<std::string>& text) {
    NSTextView::setText(text);
    invalidateIntrinsicContentSize();
}

void SelfSizingNSTextView::setTextContainerInset(Size inset) {
    NSTextView::setTextContainerInset(inset);
    invalidateIntrinsicContentSize();
}

}  // namespace nvk
