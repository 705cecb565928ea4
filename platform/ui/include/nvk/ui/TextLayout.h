#pragma once
// Measured text: a Pango layout for one string, font and wrap width.
// Created and used on the main thread; immutable once made, so display
// lists may share it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nvk/ui/Color.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/Geometry.h"

struct _PangoLayout;

namespace nvk::ui {

struct LineLimitCut;
enum class TextAlignment;
enum class LayoutDirection;

struct TextStyle {
    Font font;
    std::string environmentFamily;
    std::optional<int> lineLimit{};
    TextAlignment alignment;
    // Leading and trailing alignment are the left and right of this
    // direction, whatever the direction of the text itself.
    LayoutDirection direction{};
    // Text that the width and line limit would cut off may first draw its
    // letters closer together: by as little as lets it fit, and only while
    // that makes it at most kMaximumTightening narrower (the platform's
    // tightening factor); beyond that it truncates at its own spacing.
    bool allowsTightening = false;
};

inline constexpr double kMaximumTightening = 0.05;

enum class TruncationMode { head, middle, tail };

// A run of the text (byte offsets) drawn differently from the layout's
// font and colour; unset members keep the layout's.
struct TextSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string family{};
    double size = 0;
    std::optional<FontWeight> weight{};
    std::optional<bool> italic{};
    std::optional<RGBA> color{};
    bool underline = false;
    std::optional<RGBA> underlineColor{};
    bool strikethrough = false;
    std::optional<RGBA> strikethroughColor{};
    // Digits of equal width (the OpenType "tnum" feature).
    bool tabularDigits = false;
    // An inline object of this size stands in the span's place (one
    // object replacement character); it sits on the baseline.
    std::optional<Size> object{};
};

struct TextAttributes {
    std::vector<TextSpan> spans;
    TruncationMode truncation = TruncationMode::tail;
};

class TextLayout {
public:
    // `width`: wrap at this width (absent: one line per paragraph). Layouts
    // are cached by text, font, width, alignment, line limit and tightening.
    static std::shared_ptr<const TextLayout> make(std::string_view text, const TextStyle& style,
                                                  std::optional<double> width);
    static std::shared_ptr<const TextLayout> makeUncached(std::string_view text, const TextStyle& style,
                                                          std::optional<double> width);
    // Rich text: the spans' attributes over the style's, truncated where
    // the line limit cuts the text. Cached like plain layouts.
    static std::shared_ptr<const TextLayout> make(std::string_view text, const TextStyle& style,
                                                  std::optional<double> width, const TextAttributes& attributes);
    static std::shared_ptr<const TextLayout> makeUncached(std::string_view text, const TextStyle& style,
                                                          std::optional<double> width, const TextAttributes& attributes);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The logical size: widest line by the lines' total height.
    Size size() const { return size_; }
    double firstBaseline() const { return firstBaseline_; }
    double lastBaseline() const { return lastBaseline_; }
    int lineCount() const { return lines_; }
    // Each line's logical box in layout coordinates, trailing white space
    // left out; none for a line of white space only. Main thread.
    std::vector<Rect> lineBoxes() const;
    _PangoLayout* pangoLayout() const { return layout_; }
    // Whether the line limit or width cut text off (an ellipsis shows). A
    // line limit bounds the lines of the whole text, not of each paragraph.
    bool isTruncated() const { return truncated_; }
    // The spacing added between letters, in points: negative where the text
    // was tightened to fit, else 0.
    double letterSpacing() const { return letterSpacing_; }
    // The byte offset of the character at a point in layout coordinates;
    // none outside the text's lines.
    std::optional<std::size_t> characterIndexAt(Point p) const;
    // The rectangles of the inline objects, in span order, in layout
    // coordinates.
    const std::vector<Rect>& objectRects() const { return objectRects_; }

private:
    TextLayout() = default;
    static std::shared_ptr<TextLayout> build(std::string_view text, const TextStyle& style, std::optional<double> width,
                                             const TextAttributes& attributes, double letterSpacing);
    _PangoLayout* layout_ = nullptr;
    // Where a line limit cut the text: what was laid out instead.
    std::unique_ptr<const LineLimitCut> cut_;
    Size size_;
    double firstBaseline_ = 0;
    double lastBaseline_ = 0;
    int lines_ = 0;
    bool truncated_ = false;
    double letterSpacing_ = 0;
    std::vector<Rect> objectRects_;
};

}  // namespace nvk::ui
