/*
 * Shows a string as a view, measured and drawn through shared TextLayout objects. The style comes
 * from the node's environment, and current keeps it in the node's data together with the layouts
 * made for it at several wrap widths. Sizing, alignment and placement go through layoutFor, and
 * render draws the layout that placeChildren stored, so a node has to be placed before it shows
 * anything.
 */
#include "nvk/ui/Text.h"

#include "PlaceholderRedaction.h"

#include "nvk/ui/DescSupport.h"
#include "nvk/ui/Accessibility.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/TextDecoration.h"
#include "nvk/ui/TextLayout.h"

#include <algorithm>

namespace nvk::ui {

namespace {

bool sameStyle(const TextStyle& a, const TextStyle& b) {
    return a.font == b.font && a.environmentFamily == b.environmentFamily && a.lineLimit == b.lineLimit &&
           a.alignment == b.alignment && a.direction == b.direction && a.allowsTightening == b.allowsTightening;
}

struct TextNodeData {
    std::string text;
    std::optional<TextStyle> style;
    bool underline = false;
    // The environment the style was read from: while the node keeps it,
    // the style stands without reading the keys again.
    EnvironmentValues styleEnv;
    // Pairs of wrap width and layout, where no width means unwrapped. Once filled, the first entry
    // is the unwrapped one.
    std::vector<std::pair<std::optional<double>, std::shared_ptr<const TextLayout>>> layouts;
    // Held apart from the list above, so the layout being drawn outlives a clear or an eviction
    // there.
    std::shared_ptr<const TextLayout> placed;
};

class TextDesc final : public ViewDesc {
public:
    explicit TextDesc(std::string text) : text_(std::move(text)) {}
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    bool equalTo(const ViewDesc& o) const override { return static_cast<const TextDesc&>(o).text_ == text_; }

    static TextStyle styleOf(const Node& node) {
        const auto& env = node.env;
        return TextStyle{env.get<FontKey>().value_or(Font::body()), env.get<FontFamilyKey>(), env.get<LineLimitKey>(),
                         env.get<MultilineTextAlignmentKey>(), env.get<LayoutDirectionKey>(), env.get<AllowsTighteningKey>()};
    }

    // The node's data with its style current; layouts of an older text or
    // style are dropped.
    TextNodeData& current(Node& node) const {
        auto& data = node.dataAs<TextNodeData>();
        if (data.style && data.styleEnv.identical(node.env) && data.text == text_) return data;
        TextStyle style = styleOf(node);
        const bool underline = node.env.get<TextUnderlineKey>();
        // A new environment often differs in keys that text does not read. If the style comes out
        // the same, the layouts stay and just the environment is replaced.
        if (!data.style || data.text != text_ || !sameStyle(*data.style, style) || data.underline != underline) {
            data.text = text_;
            data.style = std::move(style);
            data.underline = underline;
            data.layouts.clear();
            // layoutIn never holds more than this many entries, so appending does not reallocate
            // and move the pointers it has handed out by reference.
            data.layouts.reserve(kLayoutsKept);
        }
        data.styleEnv = node.env;
        return data;
    }

    // The layout at a wrap width; it stays in the node's data until the
    // next call.
    const std::shared_ptr<const TextLayout>& layoutFor(Node& node, std::optional<double> width) const {
        return layoutIn(current(node), width);
    }

    const std::shared_ptr<const TextLayout>& layoutIn(TextNodeData& data, std::optional<double> width) const {
        // An infinite offer is the same as none, so both share one entry.
        if (width && !std::isfinite(*width)) width.reset();
        for (const auto& [w, l] : data.layouts)
            if (w == width) return l;
        // A width at least the unwrapped width lays out as unwrapped.
        if (width) {
            // Asking for the unwrapped layout first also puts it at index 0 before any wrapped one
            // is added. With an unwrapped width of 80, an offer of 100 gets that layout back and
            // an offer of 60 gets one of its own.
            const auto& ideal = layoutIn(data, std::nullopt);
            if (ideal->size().width <= *width && !data.style->lineLimit) return ideal;
        }
        auto layout = data.underline ? TextLayout::make(text_, *data.style, width, underlined())
                                     : TextLayout::make(text_, *data.style, width);
        // The unwrapped layout stays first: wider offers answer with it.
        if (data.layouts.size() >= kLayoutsKept) data.layouts.erase(data.layouts.begin() + 1);
        data.layouts.emplace_back(width, std::move(layout));
        return data.layouts.back().second;
    }

    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass&) const override {
        return layoutFor(node, p.width)->size();
    }
    void placeChildren(Node& node, Rect bounds, ProposedViewSize, LayoutPass&) const override {
        // The final width may differ from the one last measured, so the layout is looked up again
        // for the bounds.
        node.dataAs<TextNodeData>().placed = layoutFor(node, bounds.width());
    }
    bool answersAlignment(const Node&, const AlignmentID& id) const override {
        return &id == &kFirstTextBaselineID || &id == &kLastTextBaselineID;
    }
    std::optional<double> explicitAlignment(Node& node, const AlignmentID& id, Size size,
                                            LayoutPass&) const override {
        // Alignment ids are told apart by address, so a copy of a baseline id would not match.
        if (&id != &kFirstTextBaselineID && &id != &kLastTextBaselineID) return std::nullopt;
        const auto& layout = layoutFor(node, size.width);
        return &id == &kFirstTextBaselineID ? layout->firstBaseline() : layout->lastBaseline();
    }
    void render(const Node& node, RenderContext& ctx) const override {
        auto* data = static_cast<const TextNodeData*>(node.data.get());
        // The node is const here and no layout can be made, so text not yet placed draws nothing.
        if (!data || !data->placed) return;
        RGBA color = node.env.get<ForegroundStyleKey>().value_or(Color::primary).resolve(node.env.get<ColorSchemeKey>());
        if (detail::redactsAsPlaceholder(node)) {
            detail::addPlaceholderLines(ctx.list(), *data->placed, node.frame.origin, color);
            return;
        }
        ctx.list().add(draw::Text{data->placed, node.frame.origin, color});
    }
    bool hitsContent(const Node&, Point) const override { return true; }
    std::optional<AccessibilityElement> accessibilityElement(const Node& node) const override {
        AccessibilityElement e;
        e.role = AccessibilityRole::staticText;
        // The label is the full string, even where the line limit cuts what is drawn.
        e.label = text_;
        e.frame = node.frame;
        return e;
    }
    const std::string& text() const { return text_; }

private:
    TextAttributes underlined() const {
        TextSpan span;
        // Span ends are byte offsets, so the string's size covers it to the end.
        span.end = text_.size();
        span.underline = true;
        return TextAttributes{{span}};
    }
    static constexpr std::size_t kLayoutsKept = 8;
    std::string text_;
};

}  // namespace

View Text(std::string text) { return View(detail::makeDesc<TextDesc>(std::move(text))); }

}  // namespace nvk::ui
