#include "nvk/ui/TextLayout.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <deque>
#include <unordered_map>

#include "nvk/ui/EnvironmentKeys.h"

namespace nvk::ui {

namespace {

// One font map and context for all text of the process, at 72 dpi so one
// point is one unit, with unhinted metrics so layout does not depend on
// the scale a frame is drawn at.
PangoContext* sharedContext() {
    static PangoContext* context = [] {
        PangoFontMap* map = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
        PangoContext* c = pango_font_map_create_context(map);
        g_object_unref(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(c, FALSE);
        return c;
    }();
    return context;
}

PangoWeight pangoWeight(FontWeight w) { return static_cast<PangoWeight>(static_cast<int>(w)); }

// Layouts are immutable, so one made for the same text, font, width and
// line limit is shared: re-measuring a view that did not change (a new
// layout pass, or a stack probing sizes) costs a look-up. Oldest first
// out beyond a bound.
class TextLayoutCache {
public:
    static constexpr std::size_t kLimit = 2048;

    static std::string key(std::string_view text, const std::string& family, const TextStyle& style,
                           std::optional<double> width) {
        std::string k;
        k.reserve(text.size() + family.size() + 48);
        auto put = [&k](const auto& v) { k.append(reinterpret_cast<const char*>(&v), sizeof v); };
        put(style.font.size);
        put(static_cast<int>(style.font.weight));
        put(style.font.italic);
        put(static_cast<int>(style.alignment));
        put(style.lineLimit.value_or(-1));
        put(width ? *width : -1.0);
        put(family.size());
        k += family;
        k.append(text.data(), text.size());
        return k;
    }
    std::shared_ptr<const TextLayout> find(const std::string& k) const {
        auto it = map_.find(k);
        return it == map_.end() ? nullptr : it->second;
    }
    void insert(std::string k, std::shared_ptr<const TextLayout> layout) {
        if (map_.size() >= kLimit) {
            map_.erase(order_.front());
            order_.pop_front();
        }
        order_.push_back(k);
        map_.emplace(std::move(k), std::move(layout));
    }

private:
    std::unordered_map<std::string, std::shared_ptr<const TextLayout>> map_;
    std::deque<std::string> order_;
};

// Main thread only, like all text layout.
TextLayoutCache& layoutCache() {
    static TextLayoutCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<const TextLayout> TextLayout::make(std::string_view text, const TextStyle& style,
                                                   std::optional<double> width) {
    if (width && !std::isfinite(*width)) width = std::nullopt;  // the same layout
    std::string cacheKey = TextLayoutCache::key(text, style.font.resolvedFamily(style.environmentFamily), style, width);
    if (auto cached = layoutCache().find(cacheKey)) return cached;
    auto result = makeUncached(text, style, width);
    layoutCache().insert(std::move(cacheKey), result);
    return result;
}

std::shared_ptr<const TextLayout> TextLayout::makeUncached(std::string_view text, const TextStyle& style,
                                                           std::optional<double> width) {
    auto result = std::shared_ptr<TextLayout>(new TextLayout());
    PangoLayout* layout = pango_layout_new(sharedContext());
    result->layout_ = layout;

    PangoFontDescription* desc = pango_font_description_new();
    std::string family = style.font.resolvedFamily(style.environmentFamily);
    pango_font_description_set_family(desc, family.c_str());
    pango_font_description_set_weight(desc, pangoWeight(style.font.weight));
    pango_font_description_set_style(desc, style.font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(desc, style.font.size * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);

    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    switch (style.alignment) {
    case TextAlignment::leading: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    case TextAlignment::center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::trailing: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    }
    if (width && std::isfinite(*width)) {
        pango_layout_set_width(layout, static_cast<int>(std::max(0.0, *width) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (style.lineLimit) {
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            pango_layout_set_height(layout, -std::max(1, *style.lineLimit));
        }
    } else if (style.lineLimit) {
        pango_layout_set_height(layout, -std::max(1, *style.lineLimit));
    }

    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double w = static_cast<double>(logical.width) / PANGO_SCALE;
    // Rounded up to a half point so that offering the answer back never
    // wraps; never more than was offered (ellipsized or wrapped text).
    w = std::ceil(w * 2) / 2;
    if (width && std::isfinite(*width)) w = std::min(w, std::max(0.0, *width));
    result->size_ = {w, static_cast<double>(logical.height) / PANGO_SCALE};
    result->lines_ = pango_layout_get_line_count(layout);
    result->firstBaseline_ = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    while (!pango_layout_iter_at_last_line(iter)) pango_layout_iter_next_line(iter);
    result->lastBaseline_ = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
    pango_layout_iter_free(iter);
    return result;
}

TextLayout::~TextLayout() {
    if (layout_) g_object_unref(layout_);
}

}  // namespace nvk::ui
