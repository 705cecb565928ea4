#include "nvk/ui/RenderContext.h"
#include "nvk/ui/Renderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include "nvk/ui/Bitmap.h"
#include "nvk/ui/TextLayout.h"

namespace nvk::ui {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

cairo_operator_t cairoOperator(BlendMode mode) {
    switch (mode) {
    case BlendMode::normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::sourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::destinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::destinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::plusLighter: return CAIRO_OPERATOR_ADD;
    // Cairo has no "plus darker"; darken is its nearest relative.
    case BlendMode::plusDarker: return CAIRO_OPERATOR_DARKEN;
    }
    return CAIRO_OPERATOR_OVER;
}

void appendPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    Point cur{};
    for (const auto& e : path.elements()) {
        switch (e.op) {
        case Path::Op::move: cairo_move_to(cr, e.p[0].x, e.p[0].y); cur = e.p[0]; break;
        case Path::Op::line: cairo_line_to(cr, e.p[0].x, e.p[0].y); cur = e.p[0]; break;
        case Path::Op::quad: {
            // Raise to a cubic.
            Point c1{cur.x + 2.0 / 3 * (e.p[0].x - cur.x), cur.y + 2.0 / 3 * (e.p[0].y - cur.y)};
            Point c2{e.p[1].x + 2.0 / 3 * (e.p[0].x - e.p[1].x), e.p[1].y + 2.0 / 3 * (e.p[0].y - e.p[1].y)};
            cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, e.p[1].x, e.p[1].y);
            cur = e.p[1];
            break;
        }
        case Path::Op::cubic:
            cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            cur = e.p[2];
            break;
        case Path::Op::close: cairo_close_path(cr); break;
        }
    }
}

void setColor(cairo_t* cr, const RGBA& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

void renderItems(const DisplayList& list, cairo_t* cr, std::vector<draw::BeginLayer>& layers);

}  // namespace

void renderDisplayList(const DisplayList& list, cairo_t* cr) {
    std::vector<draw::BeginLayer> layers;
    renderItems(list, cr, layers);
    // Close layers left open by an unbalanced list.
    while (!layers.empty()) {
        layers.pop_back();
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    }
}

namespace {
void renderItems(const DisplayList& list, cairo_t* cr, std::vector<draw::BeginLayer>& layers) {
    for (const auto& item : list.items()) {
        std::visit(
            Overloaded{
                [&](const draw::Sublist& s) {
                    if (s.list) renderItems(*s.list, cr, layers);
                },
                [&](const draw::Save&) { cairo_save(cr); },
                [&](const draw::Restore&) { cairo_restore(cr); },
                [&](const draw::Concat& c) {
                    cairo_matrix_t m{c.transform.a, c.transform.b, c.transform.c,
                                     c.transform.d, c.transform.tx, c.transform.ty};
                    cairo_transform(cr, &m);
                },
                [&](const draw::BeginLayer& l) {
                    layers.push_back(l);
                    cairo_push_group(cr);
                },
                [&](const draw::EndLayer&) {
                    if (layers.empty()) return;
                    auto l = layers.back();
                    layers.pop_back();
                    cairo_pop_group_to_source(cr);
                    cairo_save(cr);
                    cairo_set_operator(cr, cairoOperator(l.blend));
                    cairo_paint_with_alpha(cr, l.opacity);
                    cairo_restore(cr);
                },
                [&](const draw::ClipRect& c) {
                    cairo_new_path(cr);
                    cairo_rectangle(cr, c.rect.minX(), c.rect.minY(), c.rect.width(), c.rect.height());
                    cairo_clip(cr);
                },
                [&](const draw::ClipPath& c) {
                    appendPath(cr, c.path);
                    cairo_set_fill_rule(cr, c.rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                    cairo_clip(cr);
                },
                [&](const draw::FillPath& f) {
                    appendPath(cr, f.path);
                    setColor(cr, f.color);
                    cairo_set_fill_rule(cr, f.rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                    cairo_set_antialias(cr, f.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
                    cairo_fill(cr);
                    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
                },
                [&](const draw::StrokePath& s) {
                    appendPath(cr, s.path);
                    setColor(cr, s.color);
                    cairo_set_line_width(cr, s.style.lineWidth);
                    cairo_set_line_cap(cr, s.style.lineCap == StrokeStyle::Cap::round    ? CAIRO_LINE_CAP_ROUND
                                           : s.style.lineCap == StrokeStyle::Cap::square ? CAIRO_LINE_CAP_SQUARE
                                                                                         : CAIRO_LINE_CAP_BUTT);
                    cairo_set_line_join(cr, s.style.lineJoin == StrokeStyle::Join::round   ? CAIRO_LINE_JOIN_ROUND
                                            : s.style.lineJoin == StrokeStyle::Join::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                                           : CAIRO_LINE_JOIN_MITER);
                    cairo_set_miter_limit(cr, s.style.miterLimit);
                    cairo_set_dash(cr, s.style.dash.data(), static_cast<int>(s.style.dash.size()), s.style.dashPhase);
                    cairo_stroke(cr);
                },
                [&](const draw::LinearGradient& g) {
                    cairo_pattern_t* p = cairo_pattern_create_linear(g.start.x, g.start.y, g.end.x, g.end.y);
                    for (const auto& [offset, c] : g.stops)
                        cairo_pattern_add_color_stop_rgba(p, offset, c.red, c.green, c.blue, c.alpha);
                    appendPath(cr, g.path);
                    cairo_set_source(cr, p);
                    cairo_fill(cr);
                    cairo_pattern_destroy(p);
                },
                [&](const draw::Text& t) {
                    if (!t.layout) return;
                    setColor(cr, t.color);
                    cairo_move_to(cr, t.origin.x, t.origin.y);
                    pango_cairo_show_layout(cr, t.layout->pangoLayout());
                },
                [&](const draw::Image& i) {
                    if (!i.bitmap || i.rect.width() <= 0 || i.rect.height() <= 0) return;
                    cairo_save(cr);
                    cairo_translate(cr, i.rect.minX(), i.rect.minY());
                    cairo_scale(cr, i.rect.width() / i.bitmap->pixelWidth(), i.rect.height() / i.bitmap->pixelHeight());
                    cairo_set_source_surface(cr, i.bitmap->surface(), 0, 0);
                    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
                    cairo_paint(cr);
                    cairo_restore(cr);
                },
            },
            item);
    }
}

}  // namespace

std::vector<DisplayItem> DisplayList::flattened() const {
    std::vector<DisplayItem> out;
    for (const auto& item : items_) {
        if (auto* sub = std::get_if<draw::Sublist>(&item)) {
            if (!sub->list) continue;
            auto inner = sub->list->flattened();
            out.insert(out.end(), inner.begin(), inner.end());
        } else {
            out.push_back(item);
        }
    }
    return out;
}

void RenderContext::render(const Node& node) {
    if (node.recorded && node.recordedStamp == node.drawStamp && node.drawStamp != 0) {
        list_.add(draw::Sublist{node.recorded});
        return;
    }
    auto recording = std::make_shared<DisplayList>();
    RenderContext inner(*recording, recordedCount_);
    node.desc->render(node, inner);
    if (recordedCount_) ++*recordedCount_;
    node.recorded = recording;
    node.recordedStamp = node.drawStamp;
    if (recording->size() > 0) list_.add(draw::Sublist{std::move(recording)});
}

}  // namespace nvk::ui
