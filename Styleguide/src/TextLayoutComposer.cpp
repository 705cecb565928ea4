/*
 * Lays out text with Pango and records every line and glyph with its rectangle, source characters
 * and running order. The constructor does all the work: it builds the layout, walks its lines, and
 * within each line walks the runs and their glyphs, adding up advances to place them.
 */
#include "nvk/TextLayoutComposer.h"

#include <pango/pango.h>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/LayoutDirection.h"

namespace nvk {

namespace {

// Pango measures in units of 1/PANGO_SCALE; dividing as a double keeps the fraction, so 1536 units
// give 1.5.
double points(int pangoUnits) { return static_cast<double>(pangoUnits) / PANGO_SCALE; }

// The byte where the cluster starting at `start` ends: the next cluster's
// start in the run, else the run's end.
int clusterEnd(const PangoGlyphItem& run, int start) {
    int end = run.item->offset + run.item->length;
    const PangoGlyphString& g = *run.glyphs;
    for (int i = 0; i < g.num_glyphs; ++i) {
        const int s = run.item->offset + g.log_clusters[i];
        if (s > start && s < end) end = s;
    }
    return end;
}

}  // namespace

TextLayoutComposer::TextLayoutComposer(std::string_view text, const ui::Font& font, double width,
                                       const std::vector<ui::TextSpan>& spans) {
    // Empty text leaves the layout unset and the line list empty.
    if (text.empty()) return;
    const ui::TextStyle style{font, {}, std::nullopt, ui::TextAlignment::leading, ui::LayoutDirection::leftToRight};
    // A width of zero or less means no wrapping.
    const std::optional<double> wrap = width > 0 ? std::optional(width) : std::nullopt;
    layout = spans.empty() ? ui::TextLayout::make(text, style, wrap)
                           : ui::TextLayout::make(text, style, wrap, ui::TextAttributes{spans, ui::TruncationMode::tail});
    rect = ui::Rect(0, 0, layout->size().width, layout->size().height);

    PangoLayoutIter* iter = pango_layout_get_iter(layout->pangoLayout());
    const char* bytes = pango_layout_get_text(layout->pangoLayout());
    int order = 0;
    do {
        PangoRectangle lineBox;
        pango_layout_iter_get_line_extents(iter, nullptr, &lineBox);
        Line line;
        line.rect = ui::Rect(points(lineBox.x), points(lineBox.y), points(lineBox.width), points(lineBox.height));
        line.rangeStart = order;
        // The line's runs are in visual order, their glyphs left to right.
        double x = line.rect.minX();
        for (GSList* r = pango_layout_iter_get_line_readonly(iter)->runs; r; r = r->next) {
            const auto* run = static_cast<const PangoGlyphItem*>(r->data);
            const PangoGlyphString& g = *run->glyphs;
            for (int i = 0; i < g.num_glyphs; ++i) {
                const double advance = points(g.glyphs[i].geometry.width);
                const int start = run->item->offset + g.log_clusters[i];
                Glyph glyph;
                glyph.glyph = g.glyphs[i].glyph;
                // The box is the advance wide and the full line high, so it is not the glyph's ink
                // bounds.
                glyph.rect = ui::Rect(x, line.rect.minY(), advance, line.rect.height());
                // Glyphs of one cluster each get the cluster's whole text, so a character drawn
                // with two glyphs appears twice. The bytes are copied because the layout owns the
                // buffer.
                glyph.character.assign(bytes + start, static_cast<std::size_t>(clusterEnd(*run, start) - start));
                glyph.order = order++;
                x += advance;
                line.glyphs.push_back(std::move(glyph));
            }
        }
        // The range is half open and counts glyphs across lines: a first line of 5 glyphs is 0 to
        // 5 and the next starts at 5. An empty line has equal ends.
        line.rangeEnd = order;
        lines.push_back(std::move(line));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
}

}  // namespace nvk
