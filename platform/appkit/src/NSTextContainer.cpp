/*
 * Turns a text storage into a Pango layout and answers questions about it: the space the text
 * uses, where the caret stands and which character lies at a point. Each query builds a fresh
 * layout through newPangoLayout from the storage, the default font and the container's width,
 * padding, line break mode and line limit, so a change to these shows at the next query. Callers
 * count in UTF-16 units and Pango in UTF-8 bytes, and the queries convert between them. Container
 * and layout manager point at each other, and the container keeps that link in step.
 */
#include "nvk/NSTextContainer.h"

#include "nvk/NSTextView.h"

#include <pango/pangocairo.h>

#include "nvk/ui/LineLimit.h"
#include "nvk/ui/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace nvk {

namespace {

// Text of the text system is measured at 72 dpi, one point to one unit,
// with unhinted metrics, so a measurement does not depend on the scale a
// frame is drawn at.
PangoContext* textSystemContext() {
    // Built on first use and kept for the life of the process; the layouts share it, so changing
    // it would change all later measurements.
    static PangoContext* context = [] {
        PangoFontMap* map = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
        PangoContext* c = pango_font_map_create_context(map);
        // The context holds its own reference to the font map.
        g_object_unref(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(c, FALSE);
        return c;
    }();
    return context;
}

PangoWrapMode wrapMode(NSLineBreakMode mode) {
    // Words are kept whole where possible, and one too long for a line is broken inside.
    // Truncating modes get this too, which matters when their text may take several lines.
    return mode == NSLineBreakMode::byCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR;
}

PangoEllipsizeMode ellipsizeMode(NSLineBreakMode mode) {
    switch (mode) {
        case NSLineBreakMode::byTruncatingHead: return PANGO_ELLIPSIZE_START;
        case NSLineBreakMode::byTruncatingTail: return PANGO_ELLIPSIZE_END;
        case NSLineBreakMode::byTruncatingMiddle: return PANGO_ELLIPSIZE_MIDDLE;
        default: return PANGO_ELLIPSIZE_NONE;
    }
}

bool wraps(NSLineBreakMode mode) {
    return mode == NSLineBreakMode::byWordWrapping || mode == NSLineBreakMode::byCharWrapping;
}

// The clamp keeps out-of-range components from wrapping around in 16 bits; 0.5 gives 32768.
guint16 colorComponent(double c) { return static_cast<guint16>(std::lround(std::clamp(c, 0.0, 1.0) * 65535)); }

// The storage's font and colour runs as Pango attributes over the UTF-8
// text; run boundaries move from UTF-16 units to bytes as the text is
// converted once.
PangoAttrList* attributesFor(const NSTextStorage& storage, const std::string& utf8, const NSFont& fallback) {
    PangoAttrList* list = pango_attr_list_new();
    const std::u16string& units = storage.utf16();
    std::size_t unit = 0;
    std::size_t byte = 0;
    // Remembers its place between calls, so a pass over the text is made once and targets must not
    // go down. For a one-byte letter, a two-byte letter and an emoji, unit 2 is byte 3 and unit 4
    // is byte 7. A target inside a surrogate pair lands after the pair.
    auto byteAt = [&](std::size_t target) {
        while (unit < target && unit < units.size()) {
            char16_t c = units[unit];
            if (c >= 0xD800 && c <= 0xDBFF && unit + 1 < units.size() && units[unit + 1] >= 0xDC00 &&
                units[unit + 1] <= 0xDFFF) {
                unit += 2;
                byte += 4;
            } else {
                unit += 1;
                byte += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            }
        }
        // Keeps the index inside the text should the two encodings disagree on its length.
        return std::min(byte, utf8.size());
    };
    storage.enumerateAttributes({0, storage.length()}, [&](const Attributes& attributes, NSRange range, bool&) {
        const auto start = static_cast<guint>(byteAt(range.location));
        const auto end = static_cast<guint>(byteAt(range.end()));
        if (auto it = attributes.find(kFontAttributeName); it != attributes.end()) {
            if (const auto* font = std::get_if<RichTextFont>(&it->second)) {
                NSFont f = appKitFont(*font, fallback);
                PangoFontDescription* d = f.newPangoFontDescription();
                PangoAttribute* a = pango_attr_font_desc_new(d);
                pango_font_description_free(d);
                a->start_index = start;
                a->end_index = end;
                // The list takes ownership of the attribute, so it is not freed here.
                pango_attr_list_insert(list, a);
                // A description cannot carry the digits' feature.
                PangoAttribute* digits = pango_attr_font_features_new(f.hasMonospacedDigits() ? "tnum 1" : "tnum 0");
                // The feature is written out even when off, since otherwise a run would inherit
                // tabular digits from the default font.
                digits->start_index = start;
                digits->end_index = end;
                pango_attr_list_insert(list, digits);
            }
        }
        if (auto it = attributes.find(kForegroundColorAttributeName); it != attributes.end()) {
            if (const auto* color = std::get_if<Color>(&it->second)) {
                PangoAttribute* a = pango_attr_foreground_new(colorComponent(color->red), colorComponent(color->green),
                                                              colorComponent(color->blue));
                a->start_index = start;
                a->end_index = end;
                pango_attr_list_insert(list, a);
            }
        }
    });
    return list;
}

}  // namespace

NSTextContainer::NSTextContainer(Size size) : size_(size) {
    // A new container is usable at once, with an empty storage behind it.
    setTextLayoutManager(std::make_shared<NSTextLayoutManager>(std::make_shared<NSTextStorage>()));
}

NSTextContainer::~NSTextContainer() {
    // The manager is shared and may outlive the container, while its way back is a plain pointer
    // that would be left dangling. The test matters because another container may have taken the
    // manager over in the meantime, and its link must stay.
    if (layoutManager_ && layoutManager_->container_ == this) layoutManager_->container_ = nullptr;
}

void NSTextContainer::setTextLayoutManager(std::shared_ptr<NSTextLayoutManager> manager) {
    // Unlinking before linking also makes it harmless to set the manager already in use: the link
    // is cleared and then put back.
    if (layoutManager_ && layoutManager_->container_ == this) layoutManager_->container_ = nullptr;
    layoutManager_ = std::move(manager);
    if (layoutManager_) layoutManager_->container_ = this;
}

// A tracked text view overrides the stored width, read afresh on each call; without a text view
// the stored size counts even when tracking is on.
double NSTextContainer::layoutWidth() const {
    if (widthTracksTextView_ && textView_) return std::max(0.0, textView_->containerWidth());
    return size_.width;
}

PangoLayout* NSTextLayoutManager::newPangoLayout(double scale) const { return newPangoLayout(scale, nullptr); }

namespace {

// Modes other than head and middle map to tail; the one caller has already ruled out those that do
// not truncate.
ui::TruncationMode truncationMode(NSLineBreakMode mode) {
    return mode == NSLineBreakMode::byTruncatingHead     ? ui::TruncationMode::head
           : mode == NSLineBreakMode::byTruncatingMiddle ? ui::TruncationMode::middle
                                                         : ui::TruncationMode::tail;
}

// The layout's runs moved onto the cut text.
void moveAttributes(PangoLayout* layout, const ui::LineLimitCut& cut) {
    PangoAttrList* old = pango_layout_get_attributes(layout);
    if (!old) return;
    PangoAttrList* moved = pango_attr_list_new();
    // Pango hands out copies of the attributes, so their indices can be changed in place without
    // touching the layout's list. Only the list nodes are freed below, as the attributes pass to
    // the new list.
    GSList* attributes = pango_attr_list_get_attributes(old);
    for (GSList* a = attributes; a; a = a->next) {
        auto* attribute = static_cast<PangoAttribute*>(a->data);
        attribute->start_index = static_cast<guint>(cut.shownStart(attribute->start_index));
        attribute->end_index = static_cast<guint>(cut.shownEnd(attribute->end_index));
        pango_attr_list_insert(moved, attribute);  // takes it
    }
    g_slist_free(attributes);
    // The layout takes its own reference and drops the old list, so `old` must not be used after
    // this.
    pango_layout_set_attributes(layout, moved);
    pango_attr_list_unref(moved);
}

}  // namespace

// The caller owns the returned layout and must unref it. cutOut is filled only when the text was
// cut to a line limit; left null, it tells the caller that layout indices are storage indices and
// need no mapping.
PangoLayout* NSTextLayoutManager::newPangoLayout(double scale, std::unique_ptr<ui::LineLimitCut>* cutOut) const {
    PangoLayout* layout = pango_layout_new(textSystemContext());
    const std::string text = storage_ ? storage_->string() : std::string();
    PangoFontDescription* d = defaultFont_.newPangoFontDescription();
    if (scale != 1) pango_font_description_set_size(d, static_cast<gint>(pango_font_description_get_size(d) * scale));
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    if (storage_ && storage_->length() > 0) {
        PangoAttrList* list = attributesFor(*storage_, text, defaultFont_);
        // The default font's digits under the runs' own (a new attribute
        // spans the whole text).
        if (defaultFont_.hasMonospacedDigits()) pango_attr_list_insert_before(list, pango_attr_font_features_new("tnum 1"));
        if (scale != 1) {
            PangoAttrList* scaled = pango_attr_list_new();
            pango_attr_list_insert(scaled, pango_attr_scale_new(scale));
            pango_attr_list_splice(list, scaled, 0, 0);
            pango_attr_list_unref(scaled);
        }
        pango_layout_set_attributes(layout, list);
        pango_attr_list_unref(list);
    }
    // With no container the text is laid out without a width or a line limit.
    if (const NSTextContainer* c = container_) {
        const NSLineBreakMode mode = c->lineBreakMode();
        // Padding comes off both sides: a width of 200 with a padding of 5 leaves 190 for the
        // text.
        const double width = c->layoutWidth() - 2 * c->lineFragmentPadding();
        if (width > 0 && width < kTextContainerUnlimited) {
            // Modes that neither wrap nor truncate get no width, so their lines run on past the
            // edge.
            if (wraps(mode) || ellipsizeMode(mode) != PANGO_ELLIPSIZE_NONE) {
                pango_layout_set_width(layout, static_cast<int>(width * scale * PANGO_SCALE));
            }
        }
        pango_layout_set_wrap(layout, wrapMode(mode));
        pango_layout_set_ellipsize(layout, ellipsizeMode(mode));
        if (c->maximumNumberOfLines() > 0 && ellipsizeMode(mode) != PANGO_ELLIPSIZE_NONE) {
            // A negative height limits each paragraph, not the text: a text
            // past the limit is cut to its lines, one paragraph each.
            const int limit = c->maximumNumberOfLines();
            // Switched off while counting, because an ellipsized layout reports the lines left
            // after shortening and would hide that the text is over the limit. The mode is
            // restored below, once the height is set.
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
            if (pango_layout_get_line_count(layout) > limit) {
                auto cut = std::make_unique<ui::LineLimitCut>(
                    ui::cutToLines(text, layout, limit, truncationMode(mode), pango_layout_get_width(layout) >= 0));
                // Runs while the layout still has its old attribute list, whose indices refer to
                // the full text; text and attributes must change together.
                moveAttributes(layout, *cut);
                pango_layout_set_text(layout, cut->shown.data(), static_cast<int>(cut->shown.size()));
                pango_layout_set_height(layout, -cut->linesPerParagraph);
                if (cutOut) *cutOut = std::move(cut);
            } else {
                // The whole text is within the limit, so no paragraph can exceed it. The height
                // must still be set, as Pango's default allows an ellipsized paragraph a single
                // line.
                pango_layout_set_height(layout, -limit);
            }
            pango_layout_set_ellipsize(layout, ellipsizeMode(mode));
        } else if (!wraps(mode)) {
            // With a limit of one line, paragraph separators no longer start new lines. Wrapping
            // modes are not limited here at all; usageBoundsForTextContainer leaves out their
            // surplus lines itself.
            pango_layout_set_single_paragraph_mode(layout, c->maximumNumberOfLines() == 1);
        }
    }
    return layout;
}

// Height excludes any container inset, while width includes the padding on both sides. Empty text
// still measures one line high, since Pango gives an empty layout one line.
Rect NSTextLayoutManager::usageBoundsForTextContainer() const {
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(newPangoLayout(), &g_object_unref);
    const double padding = container_ ? container_->lineFragmentPadding() : 0;
    const int limit = container_ ? container_->maximumNumberOfLines() : 0;
    PangoRectangle logical{};
    int lines = pango_layout_get_line_count(layout.get());
    if (limit > 0 && lines > limit) {
        // The lines past the limit are not shown: measure up to the last kept.
        double width = 0;
        for (int i = 0; i < limit; ++i) {
            PangoRectangle r{};
            pango_layout_line_get_extents(pango_layout_get_line_readonly(layout.get(), i), nullptr, &r);
            width = std::max(width, static_cast<double>(r.width) / PANGO_SCALE);
        }
        PangoLayoutIter* it = pango_layout_get_iter(layout.get());
        for (int i = 0; i < limit - 1; ++i) pango_layout_iter_next_line(it);
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        pango_layout_iter_free(it);
        return {0, 0, width + 2 * padding, static_cast<double>(y1) / PANGO_SCALE};
    }
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return {0, 0, static_cast<double>(logical.width) / PANGO_SCALE + 2 * padding,
            static_cast<double>(logical.height) / PANGO_SCALE};
}

// Gives the horizontal position only, not the line. A location past the end gives the position at
// the end of the text.
double NSTextLayoutManager::insertionPointX(std::size_t location) const {
    std::unique_ptr<ui::LineLimitCut> cut;
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(newPangoLayout(1, &cut), &g_object_unref);
    const std::string text = storage_ ? storage_->string() : std::string();
    // UTF-16 units to a byte index of the UTF-8 text.
    std::size_t byte = 0, units = 0;
    while (byte < text.size() && units < location) {
        const auto lead = static_cast<unsigned char>(text[byte]);
        // The lead byte tells the length of a UTF-8 sequence. Four bytes stand for a surrogate
        // pair and so count as two units; a location between the two halves ends up after the
        // character.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        byte = std::min(text.size(), byte + length);
    }
    PangoRectangle caret{};
    // The layout holds the cut text, so a storage index must be mapped before Pango sees it.
    if (cut) byte = cut->shownStart(byte);
    pango_layout_index_to_pos(layout.get(), static_cast<int>(byte), &caret);
    return static_cast<double>(caret.x) / PANGO_SCALE + (container_ ? container_->lineFragmentPadding() : 0);
}

// The way back from insertionPointX: padding is taken off first, and the byte found is turned into
// UTF-16 units at the end. A point outside the text gets the nearest position Pango finds.
std::size_t NSTextLayoutManager::characterIndex(Point point) const {
    std::unique_ptr<ui::LineLimitCut> cut;
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(newPangoLayout(1, &cut), &g_object_unref);
    const std::string text = storage_ ? storage_->string() : std::string();
    const double x = point.x - (container_ ? container_->lineFragmentPadding() : 0);
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout.get(), static_cast<int>(x * PANGO_SCALE), static_cast<int>(point.y * PANGO_SCALE), &index,
                             &trailing);
    std::size_t byte = static_cast<std::size_t>(std::max(0, index));
    // Mapped back to the full text before the steps below, which read the storage's bytes and not
    // the shown ones.
    if (cut) byte = cut->textOffset(byte);
    byte = std::min(text.size(), byte);
    // Past the middle of a character: after it.
    for (int i = 0; i < trailing && byte < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[byte]);
        byte = std::min(text.size(), byte + (lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4));
    }
    // A byte index of the UTF-8 text to UTF-16 units.
    std::size_t units = 0;
    // For a letter followed by an emoji, a click on the emoji's right half gives byte 1, then byte
    // 5 after the step, and so 3 units.
    for (std::size_t b = 0; b < byte;) {
        const auto lead = static_cast<unsigned char>(text[b]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        b += length;
    }
    return units;
}

RichTextFont richTextFont(const NSFont& font) {
    RichTextFont f;
    f.familyName = font.familyName();
    f.pointSize = font.pointSize();
    f.symbolicTraits = font.fontDescriptor().symbolicTraits();
    const auto& traits = font.fontDescriptor().traits();
    // A regular weight is left unset, so appKitFont adds no weight trait for it. Bold and heavier
    // set the bold trait as well as the number.
    if (traits && traits->weight && *traits->weight != NSFont::Weight::regular().rawValue) f.weight = *traits->weight;
    if (traits && traits->weight && *traits->weight >= NSFont::Weight::bold().rawValue) f.symbolicTraits |= RichTextFont::kBoldTrait;
    return f;
}

// Starts from the fallback's descriptor, so an empty family or a size of 0 or less keeps the
// fallback's own. The symbolic traits are applied even when none are set. If no font can be made,
// the fallback is returned whole.
NSFont appKitFont(const RichTextFont& font, const NSFont& fallback) {
    NSFontDescriptor d = fallback.fontDescriptor();
    if (!font.familyName.empty()) d = d.withFamily(font.familyName);
    if (font.pointSize > 0) d = d.withSize(font.pointSize);
    d = d.withSymbolicTraits(font.symbolicTraits);
    if (font.weight) d = d.addingTraits({*font.weight});
    if (auto f = NSFont::make(d, 0)) return *f;
    return fallback;
}

}  // namespace nvk
