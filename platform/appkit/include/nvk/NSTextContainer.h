#pragma once
// Where a text view lays its text out. The container gives the region (a
// width, which follows the view's unless widthTracksTextView is off, and a
// height), the line fragment padding kept free at both ends of each line,
// a line limit and the line-break mode; the layout manager lays the text
// storage out in it with Pango and reports the rectangle the text uses.
// Layout is computed afresh on every query: nothing is cached between
// queries. Main thread only.

#include "nvk/Geometry.h"
#include "nvk/NSFont.h"
#include "nvk/NSTextStorage.h"

#include <cstddef>
#include <memory>

typedef struct _PangoLayout PangoLayout;
namespace nvk::ui {
struct LineLimitCut;
}

namespace nvk {

enum class NSLineBreakMode {
    byWordWrapping = 0,
    byCharWrapping = 1,
    byClipping = 2,
    byTruncatingHead = 3,
    byTruncatingTail = 4,
    byTruncatingMiddle = 5,
};

// The largest container dimension: "unlimited".
inline constexpr double kTextContainerUnlimited = 10'000'000;

class NSTextContainer;
class NSTextView;

class NSTextLayoutManager {
public:
    explicit NSTextLayoutManager(std::shared_ptr<NSTextStorage> storage) : storage_(std::move(storage)) {}

    const std::shared_ptr<NSTextStorage>& textStorage() const { return storage_; }
    // The container it lays text out in (set by the container).
    NSTextContainer* textContainer() const { return container_; }
    // The font of characters without a font attribute.
    const NSFont& defaultFont() const { return defaultFont_; }
    void setDefaultFont(NSFont font) { defaultFont_ = std::move(font); }

    // Lays out the whole document range; the usage bounds below always
    // cover all text, this is kept for callers that ask first.
    void ensureLayoutForDocumentRange() const {}
    // The rectangle the laid-out text uses in container coordinates: the
    // line fragment padding at both ends of the widest line and every line
    // up to the container's limit. An empty text uses one line's height.
    Rect usageBoundsForTextContainer() const;

    // Where the insertion point before the character at a UTF-16 location
    // stands on its line, in container coordinates (padding included); a
    // location past the end stands after the last character.
    double insertionPointX(std::size_t location) const;
    // The UTF-16 location of the insertion point nearest a point in
    // container coordinates (padding included).
    std::size_t characterIndex(Point point) const;

    // A Pango layout of the text as the container shapes it (width,
    // wrapping, ellipsizing, line limit), without the padding. The caller
    // unrefs it. scale is device pixels per point.
    PangoLayout* newPangoLayout(double scale = 1) const;

private:
    friend class NSTextContainer;
    // As above; where the line limit cut the text, `cut` says how the
    // layout's offsets relate to the storage's.
    PangoLayout* newPangoLayout(double scale, std::unique_ptr<ui::LineLimitCut>* cut) const;
    std::shared_ptr<NSTextStorage> storage_;
    NSTextContainer* container_ = nullptr;
    NSFont defaultFont_ = NSFont::systemFont(13);
};

class NSTextContainer {
public:
    explicit NSTextContainer(Size size = {kTextContainerUnlimited, kTextContainerUnlimited});
    ~NSTextContainer();
    NSTextContainer(const NSTextContainer&) = delete;
    NSTextContainer& operator=(const NSTextContainer&) = delete;

    Size size() const { return size_; }
    void setSize(Size size) { size_ = size; }
    bool widthTracksTextView() const { return widthTracksTextView_; }
    void setWidthTracksTextView(bool tracks) { widthTracksTextView_ = tracks; }
    bool heightTracksTextView() const { return heightTracksTextView_; }
    void setHeightTracksTextView(bool tracks) { heightTracksTextView_ = tracks; }
    double lineFragmentPadding() const { return padding_; }
    void setLineFragmentPadding(double padding) { padding_ = padding; }
    // 0: no limit.
    int maximumNumberOfLines() const { return maximumLines_; }
    void setMaximumNumberOfLines(int lines) { maximumLines_ = lines; }
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; }

    // None when the container was made without one (or it was removed).
    const std::shared_ptr<NSTextLayoutManager>& textLayoutManager() const { return layoutManager_; }
    void setTextLayoutManager(std::shared_ptr<NSTextLayoutManager> manager);
    // The view the container belongs to (set by the view).
    NSTextView* textView() const { return textView_; }
    void setTextView(NSTextView* view) { textView_ = view; }
    // The width lines break at, padding included: the view's text width
    // when the width tracks the view, else the container's.
    double layoutWidth() const;

private:
    NSTextView* textView_ = nullptr;
    Size size_;
    bool widthTracksTextView_ = true;
    bool heightTracksTextView_ = false;
    double padding_ = 5;
    int maximumLines_ = 0;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::byWordWrapping;
    std::shared_ptr<NSTextLayoutManager> layoutManager_;
};

// The rich-text model's font for an AppKit font, and back: family, size,
// symbolic traits and weight (a font of bold weight or heavier carries the
// bold trait too).
RichTextFont richTextFont(const NSFont& font);
NSFont appKitFont(const RichTextFont& font, const NSFont& fallback);

}  // namespace nvk
