#pragma once
// Styled text: a value of runs, each with its own style, that concatenates
// with `+` and shows as one paragraph that wraps as a whole:
//
//   Text(RichText("Saved ").bold() + RichText("3 files").foregroundColor(Color::secondary)
//        + RichText("details").link("https://example.com/help"))
//
// A style modifier on a RichText applies to every run that has not set
// that attribute itself, so the innermost setting wins. Runs are drawn
// through one Pango layout with an attribute list (font, weight, italic,
// colour, underline and strike-through with their colours, monospaced
// digits as the "tnum" feature, inline images). Links take the tint (else
// the accent colour) and open through the environment's open-URL action
// (OpenURL.h) when clicked; each link hits only where its characters are.
//
// The environment's text case, truncation mode and minimum scale factor
// apply to the whole text: with a line limit, text that would be cut off
// first shrinks, down to the minimum scale, then truncates.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/ui/Bitmap.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/TextLayout.h"
#include "nvk/ui/View.h"

namespace nvk {
class AttributedString;
}

namespace nvk::ui {

enum class TextCase { uppercase, lowercase };

struct TextRunStyle {
    std::optional<Font> font{};
    std::optional<FontWeight> weight{};
    std::optional<bool> italic{};
    std::optional<FontDesign> design{};
    std::optional<Color> color{};
    std::optional<bool> underline{};
    std::optional<Color> underlineColor{};
    std::optional<bool> strikethrough{};
    std::optional<Color> strikethroughColor{};
    std::optional<bool> monospacedDigit{};
    std::optional<std::string> link{};
    friend bool operator==(const TextRunStyle&, const TextRunStyle&) = default;
};

struct TextRun {
    std::string text;
    TextRunStyle style{};
    // An inline image in place of text; drawn at its point size on the baseline.
    std::shared_ptr<const Bitmap> image{};
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

class RichText {
public:
    // The empty text.
    RichText() = default;
    // The string shown verbatim.
    explicit RichText(std::string verbatim);
    // The rich text's characters with its fonts, colours, links, underline
    // and strike-through, and its inline Markdown styles (emphasis as
    // italic, strong as bold, code as monospaced).
    explicit RichText(const AttributedString& attributed);
    static RichText image(std::shared_ptr<const Bitmap> bitmap);

    const std::vector<TextRun>& runs() const { return runs_; }
    bool isEmpty() const { return runs_.empty(); }
    std::string plainText() const;

    RichText operator+(const RichText& other) const;
    RichText& operator+=(const RichText& other);

    RichText font(Font f) const;
    RichText fontWeight(FontWeight w) const;
    RichText bold() const { return fontWeight(FontWeight::bold); }
    RichText italic() const;
    RichText fontDesign(FontDesign d) const;
    RichText monospaced() const { return fontDesign(FontDesign::monospaced); }
    RichText foregroundColor(Color c) const;
    RichText underline(bool active = true, std::optional<Color> color = std::nullopt) const;
    RichText strikethrough(bool active = true, std::optional<Color> color = std::nullopt) const;
    RichText monospacedDigit() const;
    RichText link(std::string url) const;

    friend bool operator==(const RichText&, const RichText&) = default;

    operator View() const;  // NOLINT: a text is a view

private:
    template <class F>
    RichText styled(F&& apply) const;
    std::vector<TextRun> runs_;
};

View Text(RichText text);

struct TextCaseKey {
    using Value = std::optional<TextCase>;
    static Value defaultValue() { return std::nullopt; }
};
struct TruncationModeKey {
    using Value = TruncationMode;
    static Value defaultValue() { return TruncationMode::tail; }
};
struct MinimumScaleFactorKey {
    using Value = double;
    static Value defaultValue() { return 1; }
};

inline auto textCase(std::optional<TextCase> c) { return environment<TextCaseKey>(c); }
inline auto truncationMode(TruncationMode m) { return environment<TruncationModeKey>(m); }
inline auto minimumScaleFactor(double f) { return environment<MinimumScaleFactorKey>(f); }

}  // namespace nvk::ui
