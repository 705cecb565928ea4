/*
 * Turns styled text into immutable Pango layouts with their size, line count, baselines and object
 * rectangles already worked out. Both forms of make build a key from all that affects the result,
 * ask one process-wide cache, and on a miss go through makeUncached, which calls build and tries
 * tighter letter spacing when the line limit cuts the text. build measures without a limit first
 * and lays out a shortened text if there are too many lines. Offsets given back to callers refer
 * to the original text, not the shortened one.
 */
#include "nvk/ui/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/LineLimit.h"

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
        // The context holds its own reference to the map, so this one can go. The context itself
        // is kept for the life of the process.
        g_object_unref(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        // Glyphs may then sit at fractions of a unit. Rounding them would make widths depend on
        // whole units, which the unhinted metrics above are meant to avoid.
        pango_context_set_round_glyph_positions(c, FALSE);
        return c;
    }();
    return context;
}

// The number passes through unchanged, so the values of FontWeight have to lie on Pango's own
// weight scale.
PangoWeight pangoWeight(FontWeight w) { return static_cast<PangoWeight>(static_cast<int>(w)); }

// Layouts are immutable, so one made for the same text, font, width and
// line limit is shared: re-measuring a view that did not change (a new
// layout pass, or a stack probing sizes) costs a look-up. A new layout is
// kept on probation and stays only once it is asked for again, so a text
// laid out once passes through the short probation list instead of
// filling the cache. Each list drops its oldest beyond its bound; the kept
// one is small because a text that changes on every update (a byte count)
// can still be asked for twice while it shows, and each layout holds about
// 1.3 KB of Pango runs.
class TextLayoutCache {
public:
    static constexpr std::size_t kKeptLimit = 512;
    static constexpr std::size_t kProbationLimit = 128;

    // Packs the raw bytes of each value into one string. Values are added one at a time because
    // padding inside a whole struct could differ between equal styles. Anything new that changes a
    // layout has to be added here, or two different layouts would share an entry.
    static std::string key(std::string_view text, const std::string& family, const TextStyle& style,
                           std::optional<double> width) {
        std::string k;
        k.reserve(text.size() + family.size() + 48);
        auto put = [&k](const auto& v) { k.append(reinterpret_cast<const char*>(&v), sizeof v); };
        put(style.font.size);
        put(static_cast<int>(style.font.weight));
        put(style.font.italic);
        put(style.font.monospacedDigits);
        put(style.allowsTightening);
        put(static_cast<int>(style.alignment));
        put(static_cast<int>(style.direction));
        put(style.lineLimit.value_or(-1));
        put(width ? *width : -1.0);
        // The length goes before the name so that the family and the text cannot run together:
        // without it, family Ab with text c would give the same bytes as family A with text bc.
        put(family.size());
        k += family;
        k.append(text.data(), text.size());
        return k;
    }
    // The first hit moves an entry from probation to the kept list; later hits change nothing, so
    // entries leave the kept list in order of promotion and not of last use. The key stays queued
    // in probation_, where insert passes over it later.
    std::shared_ptr<const TextLayout> find(const std::string& k) {
        auto it = map_.find(k);
        if (it == map_.end()) return nullptr;
        if (!it->second.kept) {
            it->second.kept = true;
            --onProbation_;
            kept_.push_back(k);
            if (kept_.size() > kKeptLimit) {
                // The key just added is at the back and the list holds more than kKeptLimit, so
                // the one erased here is another entry and the iterator stays valid for the
                // return. Callers still holding the erased layout keep it alive.
                map_.erase(kept_.front());
                kept_.pop_front();
            }
        }
        return it->second.layout;
    }
    void insert(std::string k, std::shared_ptr<const TextLayout> layout) {
        // A key already present keeps its entry and its place in the queue.
        if (!map_.try_emplace(k, Entry{std::move(layout), false}).second) return;
        probation_.push_back(std::move(k));
        ++onProbation_;
        // Keys promoted since they were queued are skipped on the way.
        while (onProbation_ > kProbationLimit || probation_.size() > 2 * kProbationLimit) {
            auto front = map_.find(probation_.front());
            if (front != map_.end() && !front->second.kept) {
                map_.erase(front);
                --onProbation_;
            }
            probation_.pop_front();
        }
    }

private:
    struct Entry {
        std::shared_ptr<const TextLayout> layout;
        bool kept = false;
    };
    std::unordered_map<std::string, Entry> map_;
    std::deque<std::string> probation_;
    std::deque<std::string> kept_;
    std::size_t onProbation_ = 0;
};

// Main thread only, like all text layout.
TextLayoutCache& layoutCache() {
    static TextLayoutCache cache;
    return cache;
}

// Leading is the left of a left-to-right layout and the right of a
// right-to-left one.
PangoAlignment pangoAlignment(const TextStyle& style) {
    const bool rightToLeft = style.direction == LayoutDirection::rightToLeft;
    switch (style.alignment) {
    case TextAlignment::leading: return rightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    case TextAlignment::center: return PANGO_ALIGN_CENTER;
    case TextAlignment::trailing: return rightToLeft ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
    }
    // Reached by a value that none of the cases names.
    return PANGO_ALIGN_LEFT;
}

}  // namespace

std::shared_ptr<const TextLayout> TextLayout::make(std::string_view text, const TextStyle& style,
                                                   std::optional<double> width) {
    if (width && !std::isfinite(*width)) width = std::nullopt;  // the same layout
    // The key takes the resolved family, so a font that names its own family and one that gets the
    // same family from the environment share a layout.
    std::string cacheKey = TextLayoutCache::key(text, style.font.resolvedFamily(style.environmentFamily), style, width);
    if (auto cached = layoutCache().find(cacheKey)) return cached;
    auto result = makeUncached(text, style, width);
    layoutCache().insert(std::move(cacheKey), result);
    return result;
}

namespace {

// Extends a plain key with the attributes. The marker and the truncation mode are added even when
// there are no spans, so such a layout is stored apart from the plain form's.
void putSpanKey(std::string& k, const TextAttributes& attributes) {
    auto put = [&k](const auto& v) { k.append(reinterpret_cast<const char*>(&v), sizeof v); };
    auto putColor = [&](const std::optional<RGBA>& c) {
        // The flag keeps an absent colour distinct from a present one, whose four components
        // follow.
        put(c.has_value());
        if (c) {
            put(c->red);
            put(c->green);
            put(c->blue);
            put(c->alpha);
        }
    };
    k += '\x01';
    put(static_cast<int>(attributes.truncation));
    put(attributes.spans.size());
    for (const auto& span : attributes.spans) {
        put(span.start);
        put(span.end);
        put(span.family.size());
        k += span.family;
        put(span.size);
        put(span.weight ? static_cast<int>(*span.weight) : -1);
        // Three states: -1 leaves the style's slant alone, 0 forces upright and 1 forces italic.
        put(span.italic ? static_cast<int>(*span.italic) : -1);
        putColor(span.color);
        put(span.underline);
        putColor(span.underlineColor);
        put(span.strikethrough);
        putColor(span.strikethroughColor);
        put(span.tabularDigits);
        put(span.object.has_value());
        if (span.object) {
            // The layout reserves room for an object and does not draw it, so its size is all that
            // matters here.
            put(span.object->width);
            put(span.object->height);
        }
    }
}

// Maps 0 to 1 onto Pango's 16-bit range, rounding to the nearest step: 0.5 gives 32768. Clamping
// first keeps a value such as 1.2 from wrapping round to a dark colour.
guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

// Start and end are byte offsets into the text the layout is given, with the end exclusive. The
// list takes ownership of the attribute.
void insertAttribute(PangoAttrList* list, PangoAttribute* attribute, const TextSpan& span) {
    attribute->start_index = static_cast<guint>(span.start);
    attribute->end_index = static_cast<guint>(span.end);
    pango_attr_list_insert(list, attribute);
}

// Builds a list that the caller has to unref. Fields left empty, zero or unset add no attribute,
// so the base font shows through there.
PangoAttrList* attributeList(const TextAttributes& attributes) {
    PangoAttrList* list = pango_attr_list_new();
    for (const auto& span : attributes.spans) {
        if (!span.family.empty()) insertAttribute(list, pango_attr_family_new(span.family.c_str()), span);
        // An absolute size is in Pango units, 1024 to a unit: size 13 becomes 13312.
        if (span.size > 0) insertAttribute(list, pango_attr_size_new_absolute(static_cast<int>(span.size * PANGO_SCALE)), span);
        if (span.weight) insertAttribute(list, pango_attr_weight_new(pangoWeight(*span.weight)), span);
        if (span.italic) insertAttribute(list, pango_attr_style_new(*span.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL), span);
        if (span.color) {
            insertAttribute(list, pango_attr_foreground_new(channel(span.color->red), channel(span.color->green), channel(span.color->blue)), span);
            // Pango's foreground colour has no alpha of its own, so opacity goes in as a second
            // attribute over the same range.
            insertAttribute(list, pango_attr_foreground_alpha_new(channel(span.color->alpha)), span);
        }
        if (span.underline) {
            insertAttribute(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), span);
            if (span.underlineColor)
                insertAttribute(list, pango_attr_underline_color_new(channel(span.underlineColor->red), channel(span.underlineColor->green),
                                                                     channel(span.underlineColor->blue)), span);
        }
        if (span.strikethrough) {
            insertAttribute(list, pango_attr_strikethrough_new(TRUE), span);
            if (span.strikethroughColor)
                insertAttribute(list, pango_attr_strikethrough_color_new(channel(span.strikethroughColor->red),
                                                                         channel(span.strikethroughColor->green),
                                                                         channel(span.strikethroughColor->blue)), span);
        }
        if (span.tabularDigits) insertAttribute(list, pango_attr_font_features_new("tnum 1"), span);
        if (span.object) {
            // The object sits on the baseline: its logical rectangle rises
            // above it by its height.
            int w = static_cast<int>(span.object->width * PANGO_SCALE);
            int h = static_cast<int>(span.object->height * PANGO_SCALE);
            PangoRectangle rect{0, -h, w, h};
            insertAttribute(list, pango_attr_shape_new(&rect, &rect), span);
        }
    }
    return list;
}

}  // namespace

std::shared_ptr<const TextLayout> TextLayout::make(std::string_view text, const TextStyle& style,
                                                   std::optional<double> width, const TextAttributes& attributes) {
    if (width && !std::isfinite(*width)) width = std::nullopt;
    std::string cacheKey = TextLayoutCache::key(text, style.font.resolvedFamily(style.environmentFamily), style, width);
    putSpanKey(cacheKey, attributes);
    if (auto cached = layoutCache().find(cacheKey)) return cached;
    auto result = makeUncached(text, style, width, attributes);
    layoutCache().insert(std::move(cacheKey), result);
    return result;
}

std::shared_ptr<const TextLayout> TextLayout::makeUncached(std::string_view text, const TextStyle& style,
                                                           std::optional<double> width) {
    return makeUncached(text, style, width, TextAttributes{});
}

// Gives the byte offset of the character at a point, or nothing when the point is outside the
// text. The trailing part of Pango's answer is ignored, so both halves of a character give that
// character.
std::optional<std::size_t> TextLayout::characterIndexAt(Point p) const {
    int index = 0, trailing = 0;
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    if (p.y < 0 || p.y * PANGO_SCALE > logical.y + logical.height) return std::nullopt;
    if (!pango_layout_xy_to_index(layout_, static_cast<int>(p.x * PANGO_SCALE), static_cast<int>(p.y * PANGO_SCALE), &index,
                                  &trailing))
        return std::nullopt;
    // Pango's index counts bytes of the shortened text; the cut maps it back to the original.
    return cut_ ? cut_->textOffset(static_cast<std::size_t>(index)) : static_cast<std::size_t>(index);
}

namespace {

// Gaps between the text's characters (grapheme clusters), where letter
// spacing goes.
int letterGaps(PangoLayout* layout) {
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
    int positions = 0;
    for (int i = 0; i < count; ++i) positions += attrs[i].is_cursor_position ? 1 : 0;
    // Cursor positions include the one before the first character and the one after the last. The
    // text abc has four positions and so two gaps; an empty text has one position and is raised
    // from -1 to 0.
    return std::max(0, positions - 2);
}

}  // namespace

// Lays the text out, and if the limit cut it and tightening is allowed, looks for the smallest
// tightening that shows it whole. Trials use build directly, so they never enter the cache. The
// worst case is nine builds: the plain one, the unwrapped one, the tightest and six search steps.
std::shared_ptr<const TextLayout> TextLayout::makeUncached(std::string_view text, const TextStyle& style,
                                                           std::optional<double> width, const TextAttributes& attributes) {
    auto result = build(text, style, width, attributes, 0);
    if (!result->truncated_ || !style.allowsTightening) return result;
    // The most it may tighten: a kMaximumTightening share of its unwrapped
    // width, spread evenly over the gaps between its letters.
    TextStyle unwrapped = style;
    unwrapped.lineLimit.reset();
    auto natural = build(text, unwrapped, std::nullopt, attributes, 0);
    const int gaps = letterGaps(natural->layout_);
    if (gaps == 0) return result;
    // An unwrapped width of 210 over 20 gaps comes to 10.5 a gap, of which each may lose the
    // kMaximumTightening share.
    const double limit = kMaximumTightening * natural->size_.width / gaps;
    auto tightest = build(text, style, width, attributes, -limit);
    if (tightest->truncated_) return result;  // too long to fit by tightening
    // The least tightening that fits, to a 64th of the limit.
    double cut = 0, fits = limit;
    for (int step = 0; step < 6; ++step) {
        const double mid = (cut + fits) / 2;
        auto layout = build(text, style, width, attributes, -mid);
        if (layout->truncated_) {
            cut = mid;
        } else {
            fits = mid;
            tightest = std::move(layout);
        }
    }
    return tightest;
}

namespace {

// The spans moved to the cut text: past the added breaks, clipped where
// the kept text ends, and the span reaching past the cut covering the
// ellipsis too.
TextAttributes spansOnCut(const TextAttributes& attributes, const LineLimitCut& cut) {
    TextAttributes moved = attributes;
    for (auto& span : moved.spans) {
        span.start = cut.shownStart(span.start);
        span.end = cut.shownEnd(span.end);
    }
    return moved;
}

}  // namespace

// Makes one layout at a fixed letter spacing, without the cache. Pango's own line limit counts
// lines in each paragraph, so a limit over the whole text needs cutToLines: with a limit of 2, two
// paragraphs of two lines each would both pass Pango's check and show four lines.
std::shared_ptr<TextLayout> TextLayout::build(std::string_view text, const TextStyle& style, std::optional<double> width,
                                              const TextAttributes& attributes, double letterSpacing) {
    auto result = std::shared_ptr<TextLayout>(new TextLayout());
    if (width && !std::isfinite(*width)) width = std::nullopt;
    PangoEllipsizeMode ellipsize = attributes.truncation == TruncationMode::head     ? PANGO_ELLIPSIZE_START
                                   : attributes.truncation == TruncationMode::middle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                     : PANGO_ELLIPSIZE_END;
    // A layout of `shown` with these spans, at most `perParagraph` lines to
    // each paragraph (none: unlimited).
    auto configure = [&](std::string_view shown, const TextAttributes& spans, std::optional<int> perParagraph) {
        PangoLayout* layout = pango_layout_new(sharedContext());
        PangoFontDescription* desc = pango_font_description_new();
        std::string family = style.font.resolvedFamily(style.environmentFamily);
        pango_font_description_set_family(desc, family.c_str());
        pango_font_description_set_weight(desc, pangoWeight(style.font.weight));
        pango_font_description_set_style(desc, style.font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        pango_font_description_set_absolute_size(desc, style.font.size * PANGO_SCALE);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);

        // Pango copies the text, so the view has to stay valid just for this call.
        pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
        if (!spans.spans.empty() || style.font.monospacedDigits || letterSpacing != 0) {
            PangoAttrList* list = attributeList(spans);
            // Over the whole text (a new attribute spans everything).
            if (style.font.monospacedDigits) pango_attr_list_insert_before(list, pango_attr_font_features_new("tnum 1"));
            // The spacing is negative when tightening; -0.5 becomes -512 Pango units. It has the
            // default range of a new attribute, which is the whole text.
            if (letterSpacing != 0)
                pango_attr_list_insert(list, pango_attr_letter_spacing_new(static_cast<int>(std::lround(letterSpacing * PANGO_SCALE))));
            pango_layout_set_attributes(layout, list);
            pango_attr_list_unref(list);
        }
        pango_layout_set_alignment(layout, pangoAlignment(style));
        if (width) {
            // Pango reads a negative width as no wrapping at all, so one is raised to 0 and still
            // wraps.
            pango_layout_set_width(layout, static_cast<int>(std::max(0.0, *width) * PANGO_SCALE));
            // Lines break between words, and inside a word that is too long for a line by itself.
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            if (perParagraph) pango_layout_set_ellipsize(layout, ellipsize);
        }
        // A negative height is a number of lines for each paragraph, where a positive one would be
        // a height in Pango units.
        if (perParagraph) pango_layout_set_height(layout, -std::max(1, *perParagraph));
        return layout;
    };

    PangoLayout* layout = nullptr;
    bool cutVisibleText = false;
    if (style.lineLimit) {
        // A limit of 0 or less is treated as one line.
        const int limit = std::max(1, *style.lineLimit);
        PangoLayout* unlimited = configure(text, attributes, std::nullopt);
        if (pango_layout_get_line_count(unlimited) > limit) {
            LineLimitCut cut = cutToLines(text, unlimited, limit, attributes.truncation, width.has_value());
            layout = configure(cut.shown, spansOnCut(attributes, cut), cut.linesPerParagraph);
            // Read before the cut is moved into the result. A cut that adds no ellipsis does not
            // count as truncated by itself, and so does not set off tightening.
            cutVisibleText = cut.ellipsis;
            result->cut_ = std::make_unique<LineLimitCut>(std::move(cut));
            g_object_unref(unlimited);
        } else {
            // The measured layout already fits, so it is reused instead of being built again.
            layout = unlimited;
            if (width) pango_layout_set_ellipsize(layout, ellipsize);
            pango_layout_set_height(layout, -limit);
        }
    } else {
        layout = configure(text, attributes, std::nullopt);
    }
    result->layout_ = layout;
    result->letterSpacing_ = letterSpacing;

    // Pango swaps left and right for a paragraph written right to left;
    // the alignment is the layout direction's, so it is swapped back.
    if (style.alignment != TextAlignment::center && pango_layout_get_line_count(layout) > 0 &&
        pango_layout_line_get_resolved_direction(pango_layout_get_line_readonly(layout, 0)) == PANGO_DIRECTION_RTL) {
        // Leading text in a right-to-left layout comes from pangoAlignment as right. Pango would
        // put that at the left edge for a right-to-left paragraph, so left is set here to end up
        // at the right. The first line decides for the whole layout.
        pango_layout_set_alignment(layout, pango_layout_get_alignment(layout) == PANGO_ALIGN_LEFT ? PANGO_ALIGN_RIGHT
                                                                                                  : PANGO_ALIGN_LEFT);
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double w = static_cast<double>(logical.width) / PANGO_SCALE;
    // Rounded up to a half point so that offering the answer back never
    // wraps; never more than was offered (ellipsized or wrapped text).
    w = std::ceil(w * 2) / 2;
    // A text 80.2 wide rounds up to 80.5, but with an offer of 80.3 it answers 80.3.
    if (width && std::isfinite(*width)) w = std::min(w, std::max(0.0, *width));
    result->size_ = {w, static_cast<double>(logical.height) / PANGO_SCALE};
    result->lines_ = pango_layout_get_line_count(layout);
    result->firstBaseline_ = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    // Pango gives the baseline of the first line directly; for the last one the lines have to be
    // walked. With a single line both are equal.
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    while (!pango_layout_iter_at_last_line(iter)) pango_layout_iter_next_line(iter);
    result->lastBaseline_ = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
    pango_layout_iter_free(iter);
    result->truncated_ = cutVisibleText || pango_layout_is_ellipsized(layout);
    // Adds one rectangle for each span that has an object, in span order. Spans without one are
    // skipped, so positions in objectRects_ count objects, not spans.
    for (const auto& span : attributes.spans) {
        if (!span.object) continue;
        if (result->cut_ && span.start >= result->cut_->keptEnd) {
            // An empty rectangle holds the place, so the objects after it keep their positions in
            // the list.
            result->objectRects_.push_back(Rect());  // cut off with its line
            continue;
        }
        PangoRectangle pos;
        pango_layout_index_to_pos(layout, static_cast<int>((result->cut_ ? result->cut_->shownStart(span.start) : span.start)), &pos);
        // index_to_pos gives the line's box; the object rests on the baseline.
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        double baseline = result->firstBaseline_;
        do {
            // The last line that starts at or before the object is the one it is on. With lines
            // starting at bytes 0, 12 and 25 and an object at byte 14, the loop takes the
            // baselines of the first two and stops at the third.
            if (pango_layout_iter_get_index(it) > static_cast<int>((result->cut_ ? result->cut_->shownStart(span.start) : span.start))) break;
            baseline = static_cast<double>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        // A baseline at 30 and an object 20 high put its top edge at 10.
        result->objectRects_.push_back(Rect(static_cast<double>(pos.x) / PANGO_SCALE, baseline - span.object->height,
                                            span.object->width, span.object->height));
    }
    return result;
}

// Gives a box around the visible text of each line, without trailing white space. Lines with
// nothing else on them get no box, so there can be fewer boxes than lines.
std::vector<Rect> TextLayout::lineBoxes() const {
    std::vector<Rect> boxes;
    if (!layout_) return boxes;
    const char* text = pango_layout_get_text(layout_);
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        // These are byte offsets into the layout's own text, which is the shortened one after a
        // cut. Trimming from the end by ASCII white space cannot split a UTF-8 character, as none
        // of its bytes in a longer sequence are ASCII.
        int start = line->start_index, end = line->start_index + line->length;
        while (end > start && g_ascii_isspace(text[end - 1])) --end;
        // In a do loop, continue goes on to the condition, so the iterator still moves to the next
        // line.
        if (end == start) continue;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        int x0 = 0, x1 = 0;
        pango_layout_line_index_to_x(line, start, FALSE, &x0);
        pango_layout_line_index_to_x(line, end, FALSE, &x1);
        // In right-to-left text the end lies left of the start, so the smaller x is the left edge.
        // With x at 60 for the start and 10 for the end, the box begins 10 past the line's own
        // left and is 50 wide.
        double left = static_cast<double>(logical.x + std::min(x0, x1)) / PANGO_SCALE;
        double width = static_cast<double>(std::abs(x1 - x0)) / PANGO_SCALE;
        boxes.push_back(Rect(left, static_cast<double>(logical.y) / PANGO_SCALE, width,
                             static_cast<double>(logical.height) / PANGO_SCALE));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return boxes;
}

TextLayout::~TextLayout() {
    // Releases the one reference that build stored in the object.
    if (layout_) g_object_unref(layout_);
}

}  // namespace nvk::ui
