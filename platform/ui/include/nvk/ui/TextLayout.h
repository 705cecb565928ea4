#pragma once
// Measured text: a Pango layout for one string, font and wrap width.
// Created and used on the main thread; immutable once made, so display
// lists may share it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "nvk/ui/Font.h"
#include "nvk/ui/Geometry.h"

struct _PangoLayout;

namespace nvk::ui {

enum class TextAlignment;

struct TextStyle {
    Font font;
    std::string environmentFamily;
    std::optional<int> lineLimit{};
    TextAlignment alignment;
};

class TextLayout {
public:
    // `width`: wrap at this width (absent: one line per paragraph). Layouts
    // are cached by text, font, width, alignment and line limit.
    static std::shared_ptr<const TextLayout> make(std::string_view text, const TextStyle& style,
                                                  std::optional<double> width);
    static std::shared_ptr<const TextLayout> makeUncached(std::string_view text, const TextStyle& style,
                                                          std::optional<double> width);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The logical size: widest line by the lines' total height.
    Size size() const { return size_; }
    double firstBaseline() const { return firstBaseline_; }
    double lastBaseline() const { return lastBaseline_; }
    int lineCount() const { return lines_; }
    _PangoLayout* pangoLayout() const { return layout_; }

private:
    TextLayout() = default;
    _PangoLayout* layout_ = nullptr;
    Size size_;
    double firstBaseline_ = 0;
    double lastBaseline_ = 0;
    int lines_ = 0;
};

}  // namespace nvk::ui
