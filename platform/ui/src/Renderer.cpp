#include "nvk/ui/RenderContext.h"
#include "nvk/ui/Renderer.h"

#include "DisplayListAnalysis.h"
#include "EffectRendering.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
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
    // Composited by hand (paintPlusDarker).
    case BlendMode::plusDarker: return CAIRO_OPERATOR_OVER;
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

void setStrokeStyle(cairo_t* cr, const StrokeStyle& style) {
    cairo_set_line_width(cr, style.lineWidth);
    cairo_set_line_cap(cr, style.lineCap == StrokeStyle::Cap::round    ? CAIRO_LINE_CAP_ROUND
                           : style.lineCap == StrokeStyle::Cap::square ? CAIRO_LINE_CAP_SQUARE
                                                                       : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, style.lineJoin == StrokeStyle::Join::round   ? CAIRO_LINE_JOIN_ROUND
                            : style.lineJoin == StrokeStyle::Join::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                         : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, style.miterLimit);
    cairo_set_dash(cr, style.dash.data(), static_cast<int>(style.dash.size()), style.dashPhase);
}

void setColor(cairo_t* cr, const RGBA& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// The colour of sorted stops at t, clamped to the end colours.
RGBA stopColor(const std::vector<std::pair<double, RGBA>>& stops, double t) {
    if (stops.empty()) return RGBA{0, 0, 0, 0};
    if (t <= stops.front().first) return stops.front().second;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const auto& [l1, c1] = stops[i];
        if (t <= l1) {
            const auto& [l0, c0] = stops[i - 1];
            double f = l1 > l0 ? (t - l0) / (l1 - l0) : 1;
            return {c0.red + (c1.red - c0.red) * f, c0.green + (c1.green - c0.green) * f,
                    c0.blue + (c1.blue - c0.blue) * f, c0.alpha + (c1.alpha - c0.alpha) * f};
        }
    }
    return stops.back().second;
}

// An angular gradient as a mesh of thin sectors around the centre, cut at
// every stop so that each sector interpolates between two known colours.
cairo_pattern_t* angularMesh(const draw::FillGradient& g, Rect bounds) {
    constexpr double kTurn = 2 * 3.14159265358979323846;
    double span = g.endAngle - g.startAngle;
    double reach = 1;
    for (Point p : {Point{bounds.minX(), bounds.minY()}, Point{bounds.maxX(), bounds.minY()},
                    Point{bounds.minX(), bounds.maxY()}, Point{bounds.maxX(), bounds.maxY()}})
        reach = std::max(reach, std::hypot(p.x - g.start.x, p.y - g.start.y));
    constexpr int kSectors = 96;
    // Chords of a sector stay outside the bounds at this radius.
    double radius = reach / std::cos(kTurn / kSectors / 2) + 1;
    std::vector<double> cuts;
    for (int i = 0; i <= kSectors; ++i) cuts.push_back(g.startAngle + kTurn * i / kSectors);
    if (span != 0)
        for (const auto& stop : g.stops) {
            double a = g.startAngle + stop.first * span;
            if (a > g.startAngle && a < g.startAngle + kTurn) cuts.push_back(a);
        }
    std::sort(cuts.begin(), cuts.end());
    auto colorAt = [&](double angle) {
        double t = span != 0 ? (angle - g.startAngle) / span : 0;
        // Past the end the nearer end colour: the sweep wraps at the start.
        if (span > 0 && angle > g.endAngle) t = (angle - g.endAngle) < (g.startAngle + kTurn - angle) ? 1 : 0;
        return stopColor(g.stops, t);
    };
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    for (std::size_t i = 1; i < cuts.size(); ++i) {
        double a0 = cuts[i - 1], a1 = cuts[i];
        if (a1 - a0 < 1e-9) continue;
        RGBA c0 = colorAt(a0), c1 = colorAt(a1 - 1e-9);
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, g.start.x, g.start.y);
        cairo_mesh_pattern_line_to(mesh, g.start.x + radius * std::cos(a0), g.start.y + radius * std::sin(a0));
        cairo_mesh_pattern_line_to(mesh, g.start.x + radius * std::cos(a1), g.start.y + radius * std::sin(a1));
        cairo_mesh_pattern_line_to(mesh, g.start.x, g.start.y);
        cairo_mesh_pattern_set_corner_color_rgba(mesh, 0, c0.red, c0.green, c0.blue, c0.alpha);
        cairo_mesh_pattern_set_corner_color_rgba(mesh, 1, c0.red, c0.green, c0.blue, c0.alpha);
        cairo_mesh_pattern_set_corner_color_rgba(mesh, 2, c1.red, c1.green, c1.blue, c1.alpha);
        cairo_mesh_pattern_set_corner_color_rgba(mesh, 3, c1.red, c1.green, c1.blue, c1.alpha);
        cairo_mesh_pattern_end_patch(mesh);
    }
    return mesh;
}

cairo_pattern_t* gradientPattern(const draw::FillGradient& g) {
    cairo_pattern_t* p = nullptr;
    switch (g.kind) {
    case draw::GradientKind::linear:
        p = cairo_pattern_create_linear(g.start.x, g.start.y, g.end.x, g.end.y);
        break;
    case draw::GradientKind::radial:
        p = cairo_pattern_create_radial(g.start.x, g.start.y, g.startRadius, g.end.x, g.end.y, g.endRadius);
        break;
    case draw::GradientKind::angular: p = angularMesh(g, g.path.boundingRect()); break;
    }
    if (g.kind != draw::GradientKind::angular) {
        for (const auto& [offset, c] : g.stops)
            cairo_pattern_add_color_stop_rgba(p, offset, c.red, c.green, c.blue, c.alpha);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    }
    return p;
}

void fillGradient(cairo_t* cr, const draw::FillGradient& g) {
    cairo_pattern_t* p = gradientPattern(g);
    appendPath(cr, g.path);
    cairo_set_fill_rule(cr, g.rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

cairo_pattern_t* linearPattern(const draw::LinearGradient& g) {
    cairo_pattern_t* p = cairo_pattern_create_linear(g.start.x, g.start.y, g.end.x, g.end.y);
    for (const auto& [offset, c] : g.stops) cairo_pattern_add_color_stop_rgba(p, offset, c.red, c.green, c.blue, c.alpha);
    return p;
}

cairo_filter_t cairoFilter(draw::Interpolation i) {
    switch (i) {
    case draw::Interpolation::none: return CAIRO_FILTER_NEAREST;
    case draw::Interpolation::low: return CAIRO_FILTER_FAST;
    case draw::Interpolation::medium: return CAIRO_FILTER_GOOD;
    case draw::Interpolation::high: return CAIRO_FILTER_BEST;
    }
    return CAIRO_FILTER_GOOD;
}

void drawImagePart(cairo_t* cr, const draw::ImagePart& i) {
    if (!i.bitmap || i.rect.width() <= 0 || i.rect.height() <= 0 || i.source.width() <= 0 || i.source.height() <= 0)
        return;
    // A sub-surface with padded edges keeps neighbouring pixels out of a
    // stretched slice.
    // A whole bitmap drawn at its pixel size (symbol layers) has no edge to
    // pad and needs no clip; Cairo masks through an unaligned clip with a
    // temporary surface as large as the target. It is drawn from its own
    // surface: a sub-surface is copied to a temporary image on every use.
    double dw = i.rect.width(), dh = i.rect.height();
    cairo_user_to_device_distance(cr, &dw, &dh);
    const bool whole = i.source == Rect(0, 0, i.bitmap->pixelWidth(), i.bitmap->pixelHeight());
    bool unpadded = !i.tile && whole && std::abs(dw - i.source.width()) < 1e-6 && std::abs(dh - i.source.height()) < 1e-6;
    cairo_surface_t* part = whole ? cairo_surface_reference(i.bitmap->surface())
                                  : cairo_surface_create_for_rectangle(i.bitmap->surface(), i.source.minX(), i.source.minY(),
                                                                       i.source.width(), i.source.height());
    cairo_save(cr);
    if (!unpadded) {
        cairo_new_path(cr);
        cairo_rectangle(cr, i.rect.minX(), i.rect.minY(), i.rect.width(), i.rect.height());
        cairo_clip(cr);
    }
    cairo_translate(cr, i.rect.minX(), i.rect.minY());
    if (i.tile) {
        double s = 1 / i.bitmap->scale();
        cairo_scale(cr, s, s);
    } else {
        cairo_scale(cr, i.rect.width() / i.source.width(), i.rect.height() / i.source.height());
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
    cairo_pattern_set_filter(pattern, cairoFilter(i.interpolation));
    cairo_pattern_set_extend(pattern, i.tile ? CAIRO_EXTEND_REPEAT : unpadded ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
    if (i.tint) {
        setColor(cr, *i.tint);
        cairo_mask(cr, pattern);
    } else {
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
    cairo_surface_destroy(part);
}

// Plus-darker has no Cairo operator: the layer is composited by hand,
// r = max(0, ra - ((Da - Dc) + (Sa - Sc))) on premultiplied values with
// ra = Sa + Da - Sa·Da (the colour form is max(0, S + D - 1)).
void paintPlusDarker(cairo_t* cr, cairo_pattern_t* layer, double opacity) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    cairo_surface_flush(target);
    cairo_surface_t* dst = cairo_surface_map_to_image(target, nullptr);
    int w = cairo_image_surface_get_width(dst), h = cairo_image_surface_get_height(dst);
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    double dx = 0, dy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(target, &dx, &dy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_set_device_offset(src, dx, dy);
    cairo_surface_set_device_scale(src, sx, sy);
    cairo_t* lc = cairo_create(src);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_set_matrix(lc, &m);
    cairo_set_source(lc, layer);
    cairo_paint_with_alpha(lc, opacity);
    cairo_destroy(lc);
    cairo_surface_flush(src);
    cairo_surface_flush(dst);
    const int ss = cairo_image_surface_get_stride(src), ds = cairo_image_surface_get_stride(dst);
    const unsigned char* sp = cairo_image_surface_get_data(src);
    unsigned char* dp = cairo_image_surface_get_data(dst);
    if (sp && dp && cairo_image_surface_get_format(dst) == CAIRO_FORMAT_ARGB32) {
        for (int y = 0; y < h; ++y) {
            const auto* srow = reinterpret_cast<const std::uint32_t*>(sp + y * ss);
            auto* drow = reinterpret_cast<std::uint32_t*>(dp + y * ds);
            for (int x = 0; x < w; ++x) {
                std::uint32_t s = srow[x];
                if ((s >> 24) == 0) continue;
                std::uint32_t d = drow[x];
                int sa = static_cast<int>(s >> 24), da = static_cast<int>(d >> 24);
                int ra = sa + da - (sa * da + 127) / 255;
                std::uint32_t out = static_cast<std::uint32_t>(ra) << 24;
                for (int shift = 0; shift < 24; shift += 8) {
                    int sc = static_cast<int>((s >> shift) & 0xFF), dc = static_cast<int>((d >> shift) & 0xFF);
                    int rc = std::max(0, ra - ((da - dc) + (sa - sc)));
                    out |= static_cast<std::uint32_t>(std::min(rc, ra)) << shift;
                }
                drow[x] = out;
            }
        }
        cairo_surface_mark_dirty(dst);
    }
    cairo_surface_destroy(src);
    cairo_surface_unmap_image(target, dst);
}

// An open layer; `clipped` when its group was limited to the ink bounds
// of its content (a clip saved with the state, restored at its end).
struct OpenLayer {
    draw::BeginLayer layer;
    bool clipped;
    // Painted straight onto the target: its one fill paints the layer's
    // source with its blend and opacity (see paintsDirectly).
    bool direct = false;
};

// The index of the EndLayer that closes the layer begun at `begin`.
std::size_t layerEnd(const std::vector<DisplayItem>& items, std::size_t begin) {
    std::size_t end = begin + 1;
    for (int depth = 1; end < items.size(); ++end) {
        if (std::holds_alternative<draw::BeginLayer>(items[end])) ++depth;
        if (std::holds_alternative<draw::EndLayer>(items[end]) && --depth == 0) break;
    }
    return end;
}

// Finds the one item that paints among `items` (sublists included), with
// the device matrix it is drawn under; false when anything else than
// transforms, saved states and one gradient fill is there. (A solid colour
// is left out: Cairo folds a solid source and a solid opacity into one
// colour, which rounds differently from compositing a group.)
bool loneFill(const std::vector<DisplayItem>& items, std::size_t begin, std::size_t end, cairo_matrix_t& m,
              std::vector<cairo_matrix_t>& saved, const DisplayItem*& fill, cairo_matrix_t& fillMatrix) {
    for (std::size_t i = begin; i < end && i < items.size(); ++i) {
        const DisplayItem& item = items[i];
        if (std::holds_alternative<draw::Save>(item)) {
            saved.push_back(m);
        } else if (std::holds_alternative<draw::Restore>(item)) {
            if (saved.empty()) return false;
            m = saved.back();
            saved.pop_back();
        } else if (auto* c = std::get_if<draw::Concat>(&item)) {
            cairo_matrix_t t{c->transform.a, c->transform.b, c->transform.c, c->transform.d, c->transform.tx, c->transform.ty};
            cairo_matrix_t r;
            cairo_matrix_multiply(&r, &t, &m);
            m = r;
        } else if (auto* sub = std::get_if<draw::Sublist>(&item)) {
            if (sub->list && !loneFill(sub->list->items(), 0, sub->list->size(), m, saved, fill, fillMatrix)) return false;
        } else if (std::holds_alternative<draw::LinearGradient>(item) ||
                   (std::holds_alternative<draw::FillGradient>(item) &&
                    std::get<draw::FillGradient>(item).kind != draw::GradientKind::angular)) {
            if (fill) return false;
            fill = &item;
            fillMatrix = m;
        } else {
            return false;
        }
    }
    return true;
}

// Whether a path is one rectangle whose device image is upright and holds
// every whole device pixel of `box`.
bool coversBox(const Path& path, const cairo_matrix_t& m, double x0, double y0, double x1, double y1) {
    const auto& e = path.elements();
    if (e.size() < 5 || e.size() > 6 || e[0].op != Path::Op::move || e.back().op != Path::Op::close) return false;
    std::vector<Point> corners;
    for (std::size_t i = 0; i + 1 < e.size(); ++i) {
        if (i > 0 && e[i].op != Path::Op::line) return false;
        double x = e[i].p[0].x, y = e[i].p[0].y;
        cairo_matrix_transform_point(&m, &x, &y);
        corners.push_back({x, y});
    }
    // A closing line back to the start adds no corner.
    if (corners.size() == 5) {
        if (!(corners[4] == corners[0])) return false;
        corners.pop_back();
    }
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    for (Point c : corners) lx = std::min(lx, c.x), ly = std::min(ly, c.y), hx = std::max(hx, c.x), hy = std::max(hy, c.y);
    if (corners.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const Point c = corners[i], next = corners[(i + 1) % 4];
        if ((c.x != lx && c.x != hx) || (c.y != ly && c.y != hy)) return false;
        // Each side upright: a crossed outline leaves parts of the box out.
        if ((c.x == next.x) == (c.y == next.y)) return false;
    }
    return lx <= std::floor(x0) && ly <= std::floor(y0) && hx >= std::ceil(x1) && hy >= std::ceil(y1);
}

// Whether a clip that is not whole device pixels is in force: through one,
// a tile's composited edges would differ from drawing the shapes directly
// (coverage multiplied instead of intersected), so tiles are not used.
struct ClipTrack {
    int rough = 0;
    std::vector<int> saved{};
};

void renderItems(const DisplayList& list, cairo_t* cr, std::vector<OpenLayer>& layers, int& masks,
                 std::vector<detail::EffectFrame>& effects, ClipTrack& clips);

// Cairo's own threshold (CAIRO_ALPHA_IS_CLEAR): a paint with an alpha at
// most this changes no pixel.
constexpr double kClearAlpha = 255.0 / 65535.0;

// Rasterised subtrees kept between frames and across hosts. The same
// control drawn at the same scale and sub-pixel offset (a toggle's track, a
// picker's background, a tinted symbol) is drawn once into a tile of whole
// device pixels and then composited, which costs a blit instead of
// building, tessellating and filling its paths again. A list is rasterised
// the second time it is seen, so content drawn once costs nothing extra.
class TileCache {
public:
    struct Key {
        std::uint64_t hash;
        double sx, sy, fx, fy;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = k.hash;
            for (double d : {k.sx, k.sy, k.fx, k.fy}) h = (h ^ std::bit_cast<std::uint64_t>(d)) * 0x100000001B3ull;
            return static_cast<std::size_t>(h);
        }
    };
    struct Entry {
        std::shared_ptr<const DisplayList> list;
        cairo_surface_t* surface = nullptr;
        std::uint64_t lastUse = 0;
        int seen = 0;
    };

    // The tile for `list` under `key`, referenced for the caller; null the
    // first time the list is seen (it is remembered), and null with
    // `rasterise` set the second time: the caller draws the tile and hands
    // it to store().
    cairo_surface_t* find(const Key& key, const std::shared_ptr<const DisplayList>& list, bool mayRasterise,
                          bool& rasterise) {
        std::lock_guard lock(mutex_);
        rasterise = false;
        auto [it, inserted] = entries_.try_emplace(key);
        Entry& e = it->second;
        e.lastUse = ++clock_;
        if (inserted || (e.list != list && !detail::listsEqual(*e.list, *list))) {
            release(e);
            e.list = list;
            e.seen = 1;
            firstSightings_.emplace_back(key, e.lastUse);
            forgetUnrepeated();
            trim();
            return nullptr;
        }
        if (e.surface) return cairo_surface_reference(e.surface);
        // A failed rasterising is not retried for ever.
        if (e.seen < kMaxTries) ++e.seen;
        rasterise = mayRasterise && e.seen < kMaxTries;
        return nullptr;
    }

    void store(const Key& key, cairo_surface_t* tile) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second.surface) return;
        const std::size_t size = static_cast<std::size_t>(cairo_image_surface_get_stride(tile)) *
                                 static_cast<std::size_t>(cairo_image_surface_get_height(tile));
        it->second.surface = cairo_surface_reference(tile);
        bytes_ += size;
        trim();
    }

    ~TileCache() {
        for (auto& [key, e] : entries_) release(e);
    }

    // Pixels per tile at most: larger subtrees (whole rows, pages) are
    // drawn directly.
    static constexpr int kMaxTilePixels = 256 * 256;

private:
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr int kMaxTries = 4;
    static constexpr std::size_t kMaxBytes = 32u << 20;
    static constexpr std::size_t kMaxFirstSightings = 256;

    void release(Entry& e) {
        if (!e.surface) return;
        bytes_ -= static_cast<std::size_t>(cairo_image_surface_get_stride(e.surface)) *
                  static_cast<std::size_t>(cairo_image_surface_get_height(e.surface));
        cairo_surface_destroy(e.surface);
        e.surface = nullptr;
    }

    // A list seen once is remembered (with its recording) only among the
    // latest first sightings: content that changes on every frame (a
    // progress bar's fill, a running count) would otherwise fill the cache
    // with lists never drawn again.
    void forgetUnrepeated() {
        while (firstSightings_.size() > kMaxFirstSightings) {
            const auto [key, stamp] = firstSightings_.front();
            firstSightings_.pop_front();
            auto it = entries_.find(key);
            if (it != entries_.end() && it->second.seen == 1 && !it->second.surface && it->second.lastUse == stamp)
                entries_.erase(it);
        }
    }

    // Drops the least recently used quarter when over a limit.
    void trim(bool force = false) {
        if (!force && entries_.size() <= kMaxEntries && bytes_ <= kMaxBytes) return;
        std::vector<std::uint64_t> uses;
        uses.reserve(entries_.size());
        for (const auto& [key, e] : entries_) uses.push_back(e.lastUse);
        auto cut = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 4);
        std::nth_element(uses.begin(), cut, uses.end());
        const std::uint64_t oldest = *cut;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.lastUse < oldest) {
                release(it->second);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::deque<std::pair<Key, std::uint64_t>> firstSightings_;  // key, its use stamp then
    std::size_t bytes_ = 0;
    std::uint64_t clock_ = 0;
};

// Whether the list being replayed on this thread may use tiles, and how
// deep in drawing tiles it is.
thread_local bool tilesAllowed = false;
std::atomic<std::uint64_t> rasterComposites{0};
thread_local int tileDepth = 0;

TileCache& tileCache() {
    static TileCache* cache = new TileCache;  // outlives hosts destroyed at exit
    return *cache;
}

// The affine map from user space to device pixels (the target's device
// scale and offset included).
cairo_matrix_t userToDevice(cairo_t* cr) {
    double ox = 0, oy = 0, xx = 1, xy = 0, yx = 0, yy = 1;
    cairo_user_to_device(cr, &ox, &oy);
    cairo_user_to_device_distance(cr, &xx, &yx);
    cairo_user_to_device_distance(cr, &xy, &yy);
    cairo_matrix_t m;
    cairo_matrix_init(&m, xx, yx, xy, yy, ox, oy);
    return m;
}

// Whether a rectangle in user space covers whole device pixels.
bool onPixels(cairo_t* cr, const Rect& r) {
    const cairo_matrix_t d = userToDevice(cr);
    if (d.xy != 0 || d.yx != 0) return false;
    auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    return whole(d.xx * r.minX() + d.x0) && whole(d.xx * r.maxX() + d.x0) && whole(d.yy * r.minY() + d.y0) &&
           whole(d.yy * r.maxY() + d.y0);
}

// Draws a recorded list from a cached tile when it may be; false when the
// caller must replay it.
bool drawFromTile(const std::shared_ptr<const DisplayList>& list, cairo_t* cr) {
    const auto& summary = list->summary();
    // Plain drawing only where the replay asks for tiles: composited, its
    // overlapping shapes round differently from drawing them one by one.
    const bool plain = tilesAllowed && summary.cacheable && summary.costly;
    // An isolated group is drawn into a surface of its own anyway, so its
    // raster composites to the same pixels and is used in every replay;
    // only once the same list comes back (one recorded anew for every
    // frame, like a moving shine band, is never rasterised).
    const bool group = !plain && summary.isolatedGroup && list->noteReplay() >= 2;
    if (!(plain || group) || !summary.inkKnown || summary.ink.width() <= 0) return false;
    const cairo_matrix_t d = userToDevice(cr);
    // Only axis-aligned, unflipped drawing maps onto a pixel grid the same way.
    if (d.xy != 0 || d.yx != 0 || !(d.xx > 0) || !(d.yy > 0)) return false;
    const Rect& ink = summary.ink;
    const double x0 = std::floor(d.xx * ink.minX() + d.x0), y0 = std::floor(d.yy * ink.minY() + d.y0);
    const double x1 = std::ceil(d.xx * ink.maxX() + d.x0), y1 = std::ceil(d.yy * ink.maxY() + d.y0);
    if (!(x1 - x0 >= 1 && y1 - y0 >= 1) || (x1 - x0) * (y1 - y0) > TileCache::kMaxTilePixels ||
        std::abs(x0) > 1e7 || std::abs(y0) > 1e7)
        return false;
    const int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
    const TileCache::Key key{summary.hash, d.xx, d.yy, d.x0 - x0, d.y0 - y0};
    bool rasterise = false;
    // Inside a tile being drawn, nested tiles are used but not made: the
    // outer tile is what later frames composite.
    cairo_surface_t* tile = tileCache().find(key, list, tileDepth == 0, rasterise);
    if (rasterise) {
        ++tileDepth;
        tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* tc = cairo_create(tile);
        cairo_font_options_t* fonts = cairo_font_options_create();
        cairo_surface_get_font_options(cairo_get_target(cr), fonts);
        cairo_set_font_options(tc, fonts);
        cairo_font_options_destroy(fonts);
        cairo_matrix_t m;
        cairo_matrix_init(&m, d.xx, 0, 0, d.yy, key.fx, key.fy);
        cairo_set_matrix(tc, &m);
        std::vector<OpenLayer> layers;
        int masks = 0;
        std::vector<detail::EffectFrame> effects;
        ClipTrack clips;
        renderItems(*list, tc, layers, masks, effects, clips);
        --tileDepth;
        const bool ok = cairo_status(tc) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(tc);
        cairo_surface_flush(tile);
        if (!ok) {
            cairo_surface_destroy(tile);
            return false;
        }
        tileCache().store(key, tile);
    }
    if (!tile) return false;
    rasterComposites.fetch_add(1, std::memory_order_relaxed);
    // Composite in device pixels: undo the target's device transform.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_matrix_t toDevice = userToDevice(cr);
    if (cairo_matrix_invert(&toDevice) == CAIRO_STATUS_SUCCESS) {
        cairo_set_matrix(cr, &toDevice);
        cairo_set_source_surface(cr, tile, x0, y0);
        cairo_new_path(cr);
        cairo_rectangle(cr, x0, y0, w, h);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    cairo_surface_destroy(tile);
    return true;
}

// Whether the source-atop layer begun at `begin` may be painted straight
// onto the target instead of through a group: its content is one gradient
// fill of an upright rectangle that holds every pixel the clip lets through
// (a shine band moved across its view), under whole-pixel clips. Inside
// the clip the group would hold the gradient's pixels as they are, so
// painting the gradient source-atop at the layer's opacity composites the
// same values (Pixman combines both the same way), without a group surface
// to clear, fill and read back. Other blends keep their group: some have
// fast paths of their own for a surface source.
bool paintsDirectly(const std::vector<DisplayItem>& items, std::size_t begin, cairo_t* cr) {
    const std::size_t end = layerEnd(items, begin);
    if (end >= items.size()) return false;
    cairo_matrix_t m = userToDevice(cr);
    std::vector<cairo_matrix_t> saved;
    const DisplayItem* fill = nullptr;
    cairo_matrix_t fillMatrix;
    if (!loneFill(items, begin + 1, end, m, saved, fill, fillMatrix) || !fill || !saved.empty()) return false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    detail::InkBounds box;
    box.add(userToDevice(cr), Rect(x0, y0, x1 - x0, y1 - y0), 0);
    if (box.empty()) return false;
    const Path& path = std::visit(
        [](const auto& f) -> const Path& {
            if constexpr (requires { f.path; }) return f.path;
            else { static const Path none; return none; }
        },
        *fill);
    return coversBox(path, fillMatrix, box.x0, box.y0, box.x1, box.y1);
}

// Paints `source` (taken over) where the clip allows, as a layer's group
// would be composited: with its blend at its opacity.
void paintLayerSource(cairo_t* cr, const draw::BeginLayer& layer, cairo_pattern_t* source) {
    cairo_save(cr);
    cairo_set_operator(cr, cairoOperator(layer.blend));
    cairo_set_source(cr, source);
    cairo_paint_with_alpha(cr, layer.opacity);
    cairo_restore(cr);
    cairo_pattern_destroy(source);
}

}  // namespace

void detail::appendEffectPath(cairo_t* cr, const Path& path) { appendPath(cr, path); }

bool detail::strokeContains(const Path& path, const StrokeStyle& style, Point p) {
    // Cairo's own stroker decides, so a hit is exactly the painted line
    // (caps, joins and dashes included). A context of a 1x1 surface is
    // enough: cairo_in_stroke works in user space and ignores the clip.
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    appendPath(cr, path);
    setStrokeStyle(cr, style);
    bool inside = cairo_in_stroke(cr, p.x, p.y) != 0;
    cairo_destroy(cr);
    return inside;
}

std::uint64_t keptRasterComposites() { return rasterComposites.load(std::memory_order_relaxed); }

void renderDisplayList(const DisplayList& list, cairo_t* cr, bool tiles) {
    struct Allow {
        bool was = tilesAllowed;
        ~Allow() { tilesAllowed = was; }
    } allow;
    tilesAllowed = tiles;
    std::vector<OpenLayer> layers;
    int masks = 0;
    std::vector<detail::EffectFrame> effects;
    ClipTrack clips;
    renderItems(list, cr, layers, masks, effects, clips);
    while (!effects.empty()) {
        detail::endEffect(cr, effects.back());
        effects.pop_back();
    }
    // Close layers left open by an unbalanced list.
    while (!layers.empty()) {
        bool clipped = layers.back().clipped;
        const bool direct = layers.back().direct;
        layers.pop_back();
        if (direct) continue;
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
        if (clipped) cairo_restore(cr);
    }
}

namespace {
void renderItems(const DisplayList& list, cairo_t* cr, std::vector<OpenLayer>& layers, int& masks,
                 std::vector<detail::EffectFrame>& effects, ClipTrack& clips) {
    const auto& items = list.items();
    for (std::size_t index = 0; index < items.size(); ++index) {
        const auto& item = items[index];
        std::visit(
            Overloaded{
                [&](const draw::Sublist& s) {
                    // Inside a layer painted directly the fill paints: no tiles.
                    const bool direct = !layers.empty() && layers.back().direct;
                    if (s.list && (clips.rough > 0 || direct || !drawFromTile(s.list, cr)))
                        renderItems(*s.list, cr, layers, masks, effects, clips);
                },
                [&](const draw::CairoDrawing& d) {
                    if (!d.draw) return;
                    cairo_save(cr);
                    d.draw(cr);
                    cairo_restore(cr);
                },
                [&](const draw::Save&) {
                    cairo_save(cr);
                    clips.saved.push_back(clips.rough);
                },
                [&](const draw::Restore&) {
                    cairo_restore(cr);
                    if (!clips.saved.empty()) clips.rough = clips.saved.back(), clips.saved.pop_back();
                },
                [&](const draw::Concat& c) {
                    cairo_matrix_t m{c.transform.a, c.transform.b, c.transform.c,
                                     c.transform.d, c.transform.tx, c.transform.ty};
                    cairo_transform(cr, &m);
                },
                [&](const draw::BeginLayer& l) {
                    if (l.opacity <= kClearAlpha) {
                        // Cairo composites nothing this faint (every blend here
                        // leaves the target alone where the mask is clear), so
                        // the layer's content is not drawn at all.
                        for (int depth = 1; index + 1 < items.size();) {
                            ++index;
                            if (std::holds_alternative<draw::BeginLayer>(items[index])) ++depth;
                            if (std::holds_alternative<draw::EndLayer>(items[index]) && --depth == 0) break;
                        }
                        return;
                    }
                    if (l.blend == BlendMode::sourceAtop && clips.rough == 0 && paintsDirectly(items, index, cr)) {
                        layers.push_back({l, false, true});
                        return;
                    }
                    bool clipped = false;
                    if (l.blend == BlendMode::normal) {
                        // Only a normal blend leaves what lies outside the content as it was.
                        std::size_t end = index + 1;
                        for (int depth = 1; end < items.size(); ++end) {
                            if (std::holds_alternative<draw::BeginLayer>(items[end])) ++depth;
                            if (std::holds_alternative<draw::EndLayer>(items[end]) && --depth == 0) break;
                        }
                        cairo_matrix_t m;
                        cairo_get_matrix(cr, &m);
                        detail::InkBounds ink;
                        detail::collectInk(items, index + 1, end, m, ink);
                        if (!ink.unknown && ink.x1 > ink.x0 && ink.y1 > ink.y0) {
                            cairo_save(cr);
                            cairo_identity_matrix(cr);
                            cairo_new_path(cr);
                            double x0 = std::floor(ink.x0), y0 = std::floor(ink.y0);
                            cairo_rectangle(cr, x0, y0, std::ceil(ink.x1) - x0, std::ceil(ink.y1) - y0);
                            cairo_clip(cr);
                            cairo_set_matrix(cr, &m);
                            clipped = true;
                        }
                    }
                    layers.push_back({l, clipped});
                    cairo_push_group(cr);
                },
                [&](const draw::EndLayer&) {
                    if (layers.empty()) return;
                    auto l = layers.back().layer;
                    bool clipped = layers.back().clipped;
                    const bool direct = layers.back().direct;
                    layers.pop_back();
                    if (direct) return;
                    if (l.blend == BlendMode::plusDarker) {
                        cairo_pattern_t* layer = cairo_pop_group(cr);
                        paintPlusDarker(cr, layer, l.opacity);
                        cairo_pattern_destroy(layer);
                        return;
                    }
                    cairo_pop_group_to_source(cr);
                    cairo_save(cr);
                    cairo_set_operator(cr, cairoOperator(l.blend));
                    cairo_paint_with_alpha(cr, l.opacity);
                    cairo_restore(cr);
                    if (clipped) cairo_restore(cr);
                },
                [&](const draw::ClipRect& c) {
                    if (!onPixels(cr, c.rect)) ++clips.rough;
                    cairo_new_path(cr);
                    cairo_rectangle(cr, c.rect.minX(), c.rect.minY(), c.rect.width(), c.rect.height());
                    cairo_clip(cr);
                },
                [&](const draw::ClipPath& c) {
                    ++clips.rough;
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
                    setStrokeStyle(cr, s.style);
                    cairo_stroke(cr);
                },
                [&](const draw::LinearGradient& g) {
                    cairo_pattern_t* p = linearPattern(g);
                    if (!layers.empty() && layers.back().direct) {
                        paintLayerSource(cr, layers.back().layer, p);
                        return;
                    }
                    appendPath(cr, g.path);
                    cairo_set_source(cr, p);
                    cairo_fill(cr);
                    cairo_pattern_destroy(p);
                },
                [&](const draw::FillGradient& g) {
                    if (!layers.empty() && layers.back().direct) paintLayerSource(cr, layers.back().layer, gradientPattern(g));
                    else fillGradient(cr, g);
                },
                [&](const draw::BeginMasked&) {
                    ++masks;
                    cairo_push_group(cr);
                },
                [&](const draw::BeginMask&) { cairo_push_group(cr); },
                [&](const draw::EndMask&) {
                    if (masks == 0) return;
                    --masks;
                    cairo_pattern_t* mask = cairo_pop_group(cr);
                    cairo_pop_group_to_source(cr);
                    cairo_mask(cr, mask);
                    cairo_pattern_destroy(mask);
                },
                [&](const draw::ImagePart& i) { drawImagePart(cr, i); },
                [&](const draw::BeginEffect& e) {
                    effects.emplace_back();
                    detail::beginEffect(cr, e, effects.back(), items, index);
                },
                [&](const draw::EndEffect&) {
                    if (effects.empty()) return;
                    detail::endEffect(cr, effects.back());
                    effects.pop_back();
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
    DisplayList drawn;
    RenderContext inner(drawn, recordedCount_);
    node.desc->render(node, inner);
    if (recordedCount_) ++*recordedCount_;
    // A node that only passes its one child's drawing on (most modifiers)
    // keeps that child's list instead of a list around it: a change deep
    // in a chain of modifiers then records no new list per link, and
    // replay, damage and summaries walk one level instead of a dozen.
    std::shared_ptr<const DisplayList> recording;
    if (const auto* only = drawn.size() == 1 ? std::get_if<draw::Sublist>(&drawn.items().front()) : nullptr; only && only->list)
        recording = only->list;
    else
        recording = std::make_shared<const DisplayList>(std::move(drawn));
    node.recorded = recording;
    node.recordedStamp = node.drawStamp;
    if (recording->size() > 0) list_.add(draw::Sublist{std::move(recording)});
}

}  // namespace nvk::ui
