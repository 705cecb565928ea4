/*
 * Works out facts about display lists without painting them: the area they ink, a hash of their
 * content, whether they can be cached, and where two frames differ. The summary of a list is
 * computed once and builds on the summaries of its sublists. For damage, two lists are walked in
 * step while a matrix and clip state follows along, and the ink of whatever differs is added to a
 * set of pixel rectangles. Whenever an area can't be determined, the code falls back to unknown
 * ink or full damage.
 */
#include "DisplayListAnalysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include <pango/pango-layout.h>

#include "nvk/ui/Bitmap.h"
#include "nvk/ui/TextLayout.h"

namespace nvk::ui {

namespace {

// Joins several lambdas into one visitor. A lambda for an exact item type is preferred to a
// generic one, so the `const auto&` cases catch just what the others don't name.
template <class... F>
struct Visit : F... {
    using F::operator()...;
};
template <class... F>
Visit(F...) -> Visit<F...>;

// Save/Restore pairs as a stack of matrices and clips, so a walk can start
// or stop in the middle of a list and still know each item's transform and
// the device-space box its rectangle clips leave (ink beyond it is never
// drawn: a band stretched past its clip costs no larger a group).
struct MatrixState {
    // The huge limits stand for no clip, so min and max work without a special case.
    struct Clip {
        double x0 = -1e300, y0 = -1e300, x1 = 1e300, y1 = 1e300;
    };
    cairo_matrix_t m;
    std::vector<std::pair<cairo_matrix_t, Clip>> saved{};
    Clip clip{};
    // The same transform and clip, with no saved states to return to.
    MatrixState current() const { return {m, {}, clip}; }
    // Applies a state item; false for items that draw.
    bool apply(const DisplayItem& item) {
        if (std::holds_alternative<draw::Save>(item)) {
            saved.emplace_back(m, clip);
        } else if (std::holds_alternative<draw::Restore>(item)) {
            // A Restore with nothing saved is ignored, since a walk may begin after its Save. The
            // comma makes sure the pair is copied out before it is popped.
            if (!saved.empty()) std::tie(m, clip) = saved.back(), saved.pop_back();
        } else if (auto* c = std::get_if<draw::Concat>(&item)) {
            cairo_matrix_t t{c->transform.a, c->transform.b, c->transform.c, c->transform.d, c->transform.tx, c->transform.ty};
            cairo_matrix_t r;
            // In cairo's order the first factor applies first: points go through the new
            // transform, then through those around it.
            cairo_matrix_multiply(&r, &t, &m);
            m = r;
        } else if (auto* r = std::get_if<draw::ClipRect>(&item)) {
            // A pixel of antialiasing either side of the clip's edges.
            detail::InkBounds box;
            // Under a rotation this is the box around the turned clip, so the state may admit more
            // than is drawn but doesn't cut off visible ink.
            box.add(m, r->rect, 0);
            clip.x0 = std::max(clip.x0, box.x0 - 1), clip.y0 = std::max(clip.y0, box.y0 - 1);
            clip.x1 = std::min(clip.x1, box.x1 + 1), clip.y1 = std::min(clip.y1, box.y1 + 1);
        } else {
            // A ClipPath ends up here too. It doesn't narrow the box, so ink under a path clip is
            // counted as if that clip weren't there.
            return false;
        }
        return true;
    }
};

// What a layout's glyphs and decorations cover, with its logical box,
// relative to its origin.
Rect textInk(const TextLayout& layout) {
    // Both boxes are taken because glyphs can overhang the logical box, while spaces take up room
    // without ink. Pango measures in units of 1/PANGO_SCALE, hence the divisions at the end.
    PangoRectangle inkRect, logical;
    pango_layout_get_extents(layout.pangoLayout(), &inkRect, &logical);
    const double x0 = std::min(inkRect.x, logical.x), y0 = std::min(inkRect.y, logical.y);
    const double x1 = std::max(inkRect.x + inkRect.width, logical.x + logical.width);
    const double y1 = std::max(inkRect.y + inkRect.height, logical.y + logical.height);
    return Rect(x0 / PANGO_SCALE, y0 / PANGO_SCALE, (x1 - x0) / PANGO_SCALE, (y1 - y0) / PANGO_SCALE);
}

// Adds the ink of items from `begin` up to but not including `end`. The state is taken by value,
// so the caller's stays where it was. Once an item's extent is unknown the total is useless and
// the walk stops.
void collectInkFrom(const std::vector<DisplayItem>& items, std::size_t begin, std::size_t end, MatrixState state,
                    detail::InkBounds& total) {
    for (std::size_t i = begin; i < end && !total.unknown; ++i) {
        if (state.apply(items[i])) continue;
        const cairo_matrix_t& m = state.m;
        // This item's ink, kept to the clip before it joins the rest.
        detail::InkBounds ink;
        // Does its work in the destructor, so the ink is joined however an iteration ends,
        // including the `continue` after an effect. It is declared after `ink` and so runs before
        // that is destroyed.
        struct Join {
            const MatrixState::Clip& clip;
            detail::InkBounds& ink;
            detail::InkBounds& total;
            ~Join() {
                if (ink.unknown) total.unknown = true;
                if (ink.empty()) return;
                const double x0 = std::max(ink.x0, clip.x0), y0 = std::max(ink.y0, clip.y0);
                const double x1 = std::min(ink.x1, clip.x1), y1 = std::min(ink.y1, clip.y1);
                // Ink wholly outside the clip adds nothing; the negated test also drops NaN
                // bounds.
                if (!(x1 > x0 && y1 > y0)) return;
                total.x0 = std::min(total.x0, x0), total.y0 = std::min(total.y0, y0);
                total.x1 = std::max(total.x1, x1), total.y1 = std::max(total.y1, y1);
            }
        } join{state.clip, ink, total};
        if (auto* e = std::get_if<draw::BeginEffect>(&items[i])) {
            // An effect draws inside its bounds (its content is clipped to
            // them, which hold its spread), so what it encloses is skipped.
            ink.add(m, e->bounds, 1);
            // Moves to the EndEffect that matches, counting nested effects, and the outer loop
            // then steps past it. If the range ends first, the rest of it counts as enclosed.
            for (int depth = 1; depth > 0 && i + 1 < end;) {
                ++i;
                if (std::holds_alternative<draw::BeginEffect>(items[i])) ++depth;
                if (std::holds_alternative<draw::EndEffect>(items[i])) --depth;
            }
            continue;
        }
        // Groups, masks and path clips have empty cases because they ink nothing themselves. An
        // item type without a case here makes the whole total unknown, so a new kind needs one to
        // be measured.
        std::visit(Visit{
                       [&](const draw::Sublist& s) {
                           if (!s.list) return;
                           const auto& inner = s.list->summary();
                           // One sublist of unknown extent makes this list unknown too. A known
                           // box already includes its items' margins, so it is added without
                           // another.
                           if (!inner.inkKnown) ink.unknown = true;
                           else if (inner.ink.width() > 0) ink.add(m, inner.ink, 0);
                       },
                       [&](const draw::FillPath& f) { ink.add(m, f.path.boundingRect(), 1); },
                       [&](const draw::StrokePath& f) {
                           // A sharp miter can reach half the line width times the miter limit:
                           // width 2 and limit 10 give 2 * 10 / 2 + 1 = 11 on each side.
                           ink.add(m, f.path.boundingRect(), f.style.lineWidth * std::max(1.0, f.style.miterLimit) / 2 + 1);
                       },
                       [&](const draw::LinearGradient& f) { ink.add(m, f.path.boundingRect(), 1); },
                       [&](const draw::FillGradient& f) { ink.add(m, f.path.boundingRect(), 1); },
                       [&](const draw::Text& t) {
                           if (!t.layout) return;
                           Rect r = textInk(*t.layout);
                           ink.add(m, Rect(r.minX() + t.origin.x, r.minY() + t.origin.y, r.width(), r.height()), 1);
                       },
                       [&](const draw::Image& im) { ink.add(m, im.rect, 1); },
                       [&](const draw::ImagePart& im) { ink.add(m, im.rect, 1); },
                       [&](const draw::ClipRect&) {},
                       [&](const draw::ClipPath&) {},
                       [&](const draw::BeginLayer&) {},
                       [&](const draw::EndLayer&) {},
                       [&](const draw::BeginMasked&) {},
                       [&](const draw::BeginMask&) {},
                       [&](const draw::EndMask&) {},
                       [&](const draw::EndEffect&) {},
                       [&](const auto&) { ink.unknown = true; },
                   },
                   items[i]);
    }
}

// Mixes the bits of a value into a running hash.
struct Hasher {
    std::uint64_t h = 0x243F6A8885A308D3ull;
    void add(std::uint64_t v) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    // -0.0 and 0.0 compare equal but have different bits. Equal items must hash alike, or
    // listsEqual would reject them, so both are hashed as 0.0.
    void add(double d) { add(std::bit_cast<std::uint64_t>(d == 0 ? 0.0 : d)); }
    // Addresses go into the hash, so it means nothing outside the running process.
    void add(const void* p) { add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p))); }
    void add(Point p) { add(p.x), add(p.y); }
    void add(const Rect& r) { add(r.minX()), add(r.minY()), add(r.width()), add(r.height()); }
    void add(const RGBA& c) { add(c.red), add(c.green), add(c.blue), add(c.alpha); }
    void add(const Path& path) {
        // The count goes in first, so that elements can't be confused with the values hashed after
        // them.
        add(static_cast<std::uint64_t>(path.elements().size()));
        for (const auto& e : path.elements()) {
            add(static_cast<std::uint64_t>(e.op));
            add(e.p[0]);
            // Points that an operation doesn't use are left out: a quad adds two and a cubic
            // three.
            if (e.op == Path::Op::quad || e.op == Path::Op::cubic) add(e.p[1]);
            if (e.op == Path::Op::cubic) add(e.p[2]);
        }
    }
    void add(const std::vector<std::pair<double, RGBA>>& stops) {
        add(static_cast<std::uint64_t>(stops.size()));
        for (const auto& [t, c] : stops) add(t), add(c);
    }
};

// Bitmaps wrapping the same surface at the same scale draw the same.
const void* pixels(const std::shared_ptr<const Bitmap>& b) { return b ? static_cast<const void*>(b->surface()) : nullptr; }
bool sameBitmap(const std::shared_ptr<const Bitmap>& a, const std::shared_ptr<const Bitmap>& b) {
    return a == b || (a && b && a->surface() == b->surface() && a->scale() == b->scale());
}

bool hasCurves(const Path& path) {
    return std::any_of(path.elements().begin(), path.elements().end(),
                       [](const Path::Element& e) { return e.op == Path::Op::quad || e.op == Path::Op::cubic; });
}

// Gathers the hash and the flags in one pass over the items, then the ink and the isolated group
// from further walks. Any field added to an item type has to be considered both here and in
// itemsEqual.
void summarize(const DisplayList& list, DisplayList::Summary& s) {
    Hasher h;
    bool cacheable = true, costly = false, selfContained = true;
    // Groups still open, by kind. A closing item lowers its count even when cacheable is already
    // false. Falling below zero means it closes something opened outside the list, which rules out
    // caching for good: a Restore followed by a Save ends at 0 but is still refused.
    int saves = 0, layers = 0, masks = 0;
    for (const auto& item : list.items()) {
        // The item's kind is hashed too, so different kinds with the same fields, or with none,
        // don't look alike.
        h.add(static_cast<std::uint64_t>(item.index()));
        std::visit(Visit{
                       [&](const draw::Save&) { ++saves; },
                       [&](const draw::Restore&) { cacheable = --saves >= 0 && cacheable; },
                       [&](const draw::Concat& c) {
                           const Affine& t = c.transform;
                           h.add(t.a), h.add(t.b), h.add(t.c), h.add(t.d), h.add(t.tx), h.add(t.ty);
                       },
                       [&](const draw::BeginLayer& l) {
                           ++layers;
                           h.add(l.opacity), h.add(static_cast<std::uint64_t>(l.blend));
                           // Other blends read what lies beneath the layer.
                           cacheable = cacheable && l.blend == BlendMode::normal;
                       },
                       [&](const draw::EndLayer&) { cacheable = --layers >= 0 && cacheable; },
                       [&](const draw::ClipRect& c) { h.add(c.rect); },
                       [&](const draw::ClipPath& c) {
                           h.add(c.path), h.add(static_cast<std::uint64_t>(c.rule));
                           costly = true;
                       },
                       [&](const draw::FillPath& f) {
                           h.add(f.path), h.add(f.color), h.add(static_cast<std::uint64_t>(f.rule) * 2 + f.antialias);
                           // Short straight paths count as cheap: a four-sided one made of a move,
                           // three lines and a close has five elements.
                           costly = costly || hasCurves(f.path) || f.path.elements().size() > 6;
                       },
                       [&](const draw::StrokePath& f) {
                           h.add(f.path), h.add(f.color);
                           const StrokeStyle& st = f.style;
                           h.add(st.lineWidth), h.add(st.miterLimit), h.add(st.dashPhase);
                           // Two numbers packed into one, which stay distinct as long as the
                           // join's value is below 4. The gradient's rule and kind are packed the
                           // same way.
                           h.add(static_cast<std::uint64_t>(st.lineCap) * 4 + static_cast<std::uint64_t>(st.lineJoin));
                           for (double d : st.dash) h.add(d);
                           costly = true;
                       },
                       [&](const draw::LinearGradient& g) {
                           h.add(g.path), h.add(g.stops), h.add(g.start), h.add(g.end);
                           costly = true;
                       },
                       [&](const draw::FillGradient& g) {
                           h.add(g.path), h.add(g.stops), h.add(g.start), h.add(g.end);
                           h.add(static_cast<std::uint64_t>(g.rule) * 4 + static_cast<std::uint64_t>(g.kind));
                           h.add(g.startRadius), h.add(g.endRadius), h.add(g.startAngle), h.add(g.endAngle);
                           costly = true;
                       },
                       // Layouts and bitmaps are immutable and shared: the same
                       // object draws the same pixels. A cached tile keeps its list,
                       // so an address is not reused while a key names it.
                       [&](const draw::Text& t) {
                           h.add(t.layout.get()), h.add(t.origin), h.add(t.color);
                           costly = true;
                       },
                       [&](const draw::Image& i) {
                           // The scale isn't part of the hash, so the same surface at two scales
                           // hashes alike; sameBitmap tells the two apart.
                           h.add(pixels(i.bitmap)), h.add(i.rect);
                           costly = true;
                       },
                       [&](const draw::ImagePart& i) {
                           h.add(pixels(i.bitmap)), h.add(i.source), h.add(i.rect);
                           h.add(static_cast<std::uint64_t>(i.interpolation) * 2 + i.tile);
                           h.add(static_cast<std::uint64_t>(i.tint.has_value()));
                           if (i.tint) h.add(*i.tint);
                           costly = true;
                       },
                       [&](const draw::Sublist& sub) {
                           // An absent list adds just its item kind to the hash and changes no
                           // flag.
                           if (!sub.list) return;
                           // Goes down through nested lists, so a list must not contain itself. A
                           // list used in several places is summarised once.
                           const auto& inner = sub.list->summary();
                           h.add(inner.hash);
                           cacheable = cacheable && inner.cacheable;
                           selfContained = selfContained && inner.selfContained;
                           costly = costly || inner.costly;
                       },
                       [&](const draw::BeginMasked&) { ++masks; },
                       [&](const draw::BeginMask&) {},
                       [&](const draw::EndMask&) { cacheable = --masks >= 0 && cacheable; },
                       // Another toolkit's drawing and pixel effects are drawn
                       // where they are, every time.
                       [&](const auto&) { cacheable = selfContained = false; },
                   },
                   item);
    }
    s.hash = h.h;
    // A layer with another blend mode rules out cacheable but not selfContained; both need every
    // group closed by the end.
    s.selfContained = selfContained && saves == 0 && layers == 0 && masks == 0;
    s.isolatedGroup = false;
    const auto& items = list.items();
    if (s.selfContained && items.size() >= 2 && std::holds_alternative<draw::EndLayer>(items.back())) {
        if (auto* first = std::get_if<draw::BeginLayer>(&items.front());
            first && first->opacity == 1 && first->blend == BlendMode::normal) {
            // The first layer must close at the last item, not before.
            int depth = 0;
            // Keeps the value size() until the closing item is found, which also ends the loop. In
            // Begin, End, Begin, End the first layer closes at 1, and 1 + 1 isn't 4, so the list
            // is not one group.
            std::size_t closes = items.size();
            for (std::size_t i = 0; i < items.size() && closes == items.size(); ++i) {
                if (std::holds_alternative<draw::BeginLayer>(items[i])) ++depth;
                if (std::holds_alternative<draw::EndLayer>(items[i]) && --depth == 0) closes = i;
            }
            s.isolatedGroup = closes + 1 == items.size();
        }
    }
    s.cacheable = cacheable && saves == 0 && layers == 0 && masks == 0;
    s.costly = costly;
    detail::InkBounds ink;
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    // Measured in the list's own coordinates with no clip; a list that contains this one maps the
    // box through its own matrix.
    collectInkFrom(list.items(), 0, list.items().size(), {identity}, ink);
    s.inkKnown = !ink.unknown;
    // Unknown and empty ink both leave an empty rectangle, so inkKnown has to be checked before
    // this is relied on.
    s.ink = ink.unknown || ink.empty() ? Rect() : Rect(ink.x0, ink.y0, ink.x1 - ink.x0, ink.y1 - ink.y0);
    // Set when a material effect occurs here or in any nested list; collectDamage then gives up on
    // partial damage.
    s.readsBeneath = false;
    for (const auto& item : list.items()) {
        if (auto* e = std::get_if<draw::BeginEffect>(&item); e && e->effect.kind == PixelEffect::Kind::material)
            s.readsBeneath = true;
        if (auto* sub = std::get_if<draw::Sublist>(&item); sub && sub->list && sub->list->summary().readsBeneath)
            s.readsBeneath = true;
    }
    s.known = true;
}

// Walks two frames' lists side by side, adding the ink of what differs.
struct DamageWalk {
    detail::Damage& damage;

    // Covers both lists from one index to their ends, as the old ink has to be erased and the new
    // ink painted. One state serves both because the items before `from` left them with the same
    // matrix and clip.
    void rest(const std::vector<DisplayItem>& a, const std::vector<DisplayItem>& b, std::size_t from,
              const MatrixState& state) {
        detail::InkBounds ink;
        collectInkFrom(a, from, a.size(), state, ink);
        collectInkFrom(b, from, b.size(), state, ink);
        if (ink.unknown) damage.full = true;
        else damage.add(ink);
    }

    void item(const DisplayItem& x, const MatrixState& state) {
        detail::InkBounds ink;
        // The item is measured alone, so the current matrix and clip are enough and the saved ones
        // needn't be copied.
        collectInkFrom({x}, 0, 1, state.current(), ink);
        if (ink.unknown) damage.full = true;
        else damage.add(ink);
    }

    // `effects`: how many pixel effects enclose the lists; a change inside
    // one spreads past its own ink.
    void walk(const std::vector<DisplayItem>& a, const std::vector<DisplayItem>& b, MatrixState state, int effects) {
        if (damage.full) return;
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n && !damage.full; ++i) {
            const DisplayItem& x = a[i];
            const DisplayItem& y = b[i];
            // The walk doesn't try to line the lists up again after an insertion or removal;
            // everything from here on counts as changed.
            if (x.index() != y.index()) {
                if (effects > 0) damage.full = true;
                else rest(a, b, i, state);
                return;
            }
            if (auto* sx = std::get_if<draw::Sublist>(&x)) {
                const auto& sy = std::get<draw::Sublist>(y);
                // The same pointer means the same content, so unchanged sublists are passed over
                // without looking inside.
                if (sx->list != sy.list) {
                    // Going into the two lists keeps the damage down to the items that changed
                    // within them. The state is passed as a copy, so transforms and clips inside
                    // don't leak into the items that follow.
                    if (sx->list && sy.list) walk(sx->list->items(), sy.list->items(), state.current(), effects);
                    else if (effects > 0) damage.full = true;
                    else {
                        // Just one of the two lists exists, so its ink is the whole change:
                        // something vanished or something appeared.
                        if (sx->list) item(x, state);
                        if (sy.list) item(y, state);
                    }
                }
                continue;
            }
            const bool same = detail::itemsEqual(x, y);
            if (std::holds_alternative<draw::BeginEffect>(x)) {
                // A changed effect alters everything it encloses, so no smaller area is worked
                // out.
                if (!same) damage.full = true;
                ++effects;
                continue;
            }
            if (std::holds_alternative<draw::EndEffect>(x)) {
                --effects;
                continue;
            }
            // Tells whether a change stays local. A painting item affects its own ink alone, while
            // other items act on what comes after them. Looking at x is enough, as y is of the
            // same kind.
            const bool paints = std::visit(Visit{
                                               [](const draw::FillPath&) { return true; },
                                               [](const draw::StrokePath&) { return true; },
                                               [](const draw::LinearGradient&) { return true; },
                                               [](const draw::FillGradient&) { return true; },
                                               [](const draw::Text&) { return true; },
                                               [](const draw::Image&) { return true; },
                                               [](const draw::ImagePart&) { return true; },
                                               [](const auto&) { return false; },
                                           },
                                           x);
            if (!same) {
                // The effect can carry the change beyond the item's ink, so the item's own box
                // would be too small.
                if (effects > 0) {
                    damage.full = true;
                    return;
                }
                if (!paints) {
                    // A transform, clip or group changed: everything after it may
                    // draw elsewhere.
                    rest(a, b, i, state);
                    return;
                }
                // Both the old and the new ink are damaged: a shape that moved has to be cleared
                // from one place and drawn in the other.
                item(x, state);
                item(y, state);
                continue;
            }
            // The two items are equal here, so either would do. For an item that paints, this does
            // nothing.
            state.apply(y);
        }
        // One list is longer. The shorter has nothing left from n on, so the damage is the ink of
        // the longer one's tail.
        if (a.size() != b.size()) {
            if (effects > 0) damage.full = true;
            else rest(a, b, n, state);
        }
    }
};

}  // namespace

// The first call walks the list and stores the result; later calls return what was stored.
const DisplayList::Summary& DisplayList::summary() const {
    if (!summary_.known) summarize(*this, summary_);
    return summary_;
}

// The margin is added before the transform and so scales with it: a margin of 1 under a doubling
// matrix becomes 2 in the result. All four corners are mapped, since a rotation can make any of
// them the extreme one.
void detail::InkBounds::add(const cairo_matrix_t& m, Rect r, double grow) {
    double xs[2] = {r.minX() - grow, r.maxX() + grow}, ys[2] = {r.minY() - grow, r.maxY() + grow};
    for (double x : xs)
        for (double y : ys) {
            double dx = x, dy = y;
            cairo_matrix_transform_point(&m, &dx, &dy);
            x0 = std::min(x0, dx), y0 = std::min(y0, dy), x1 = std::max(x1, dx), y1 = std::max(y1, dy);
        }
}

// Starts without any clip and widens what `ink` already holds, so several ranges can be gathered
// into one box.
void detail::collectInk(const std::vector<DisplayItem>& items, std::size_t begin, std::size_t end, cairo_matrix_t m,
                        InkBounds& ink) {
    collectInkFrom(items, begin, end, {m}, ink);
}

// Every field that changes what is drawn has to be compared, or a change would leave stale pixels.
// Items that compare equal must also hash alike in summarize. Text counts as equal only if it
// shares the same layout object, and kinds without a case here count as changed every time.
bool detail::itemsEqual(const DisplayItem& a, const DisplayItem& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        Visit{
            [](const draw::Save&, const draw::Save&) { return true; },
            [](const draw::Restore&, const draw::Restore&) { return true; },
            [](const draw::Concat& x, const draw::Concat& y) { return x.transform == y.transform; },
            [](const draw::BeginLayer& x, const draw::BeginLayer& y) { return x.opacity == y.opacity && x.blend == y.blend; },
            [](const draw::EndLayer&, const draw::EndLayer&) { return true; },
            [](const draw::ClipRect& x, const draw::ClipRect& y) { return x.rect == y.rect; },
            [](const draw::ClipPath& x, const draw::ClipPath& y) { return x.rule == y.rule && x.path == y.path; },
            [](const draw::FillPath& x, const draw::FillPath& y) {
                return x.color == y.color && x.rule == y.rule && x.antialias == y.antialias && x.path == y.path;
            },
            [](const draw::StrokePath& x, const draw::StrokePath& y) {
                return x.color == y.color && x.style == y.style && x.path == y.path;
            },
            [](const draw::LinearGradient& x, const draw::LinearGradient& y) {
                return x.start == y.start && x.end == y.end && x.stops == y.stops && x.path == y.path;
            },
            [](const draw::FillGradient& x, const draw::FillGradient& y) {
                return x.rule == y.rule && x.kind == y.kind && x.start == y.start && x.end == y.end &&
                       x.startRadius == y.startRadius && x.endRadius == y.endRadius && x.startAngle == y.startAngle &&
                       x.endAngle == y.endAngle && x.stops == y.stops && x.path == y.path;
            },
            [](const draw::Text& x, const draw::Text& y) {
                return x.layout == y.layout && x.origin == y.origin && x.color == y.color;
            },
            [](const draw::Image& x, const draw::Image& y) { return sameBitmap(x.bitmap, y.bitmap) && x.rect == y.rect; },
            [](const draw::ImagePart& x, const draw::ImagePart& y) {
                return sameBitmap(x.bitmap, y.bitmap) && x.source == y.source && x.rect == y.rect &&
                       x.interpolation == y.interpolation && x.tint == y.tint && x.tile == y.tile;
            },
            [](const draw::Sublist& x, const draw::Sublist& y) {
                // Separate lists with the same content are equal, so a list that was rebuilt
                // without changes causes no damage.
                if (x.list == y.list) return true;
                return x.list && y.list && listsEqual(*x.list, *y.list);
            },
            [](const draw::BeginMasked&, const draw::BeginMasked&) { return true; },
            [](const draw::BeginMask&, const draw::BeginMask&) { return true; },
            [](const draw::EndMask&, const draw::EndMask&) { return true; },
            // The cache is a memo of what the effect draws, not part of it.
            [](const draw::BeginEffect& x, const draw::BeginEffect& y) { return x.effect == y.effect && x.bounds == y.bounds; },
            [](const draw::EndEffect&, const draw::EndEffect&) { return true; },
            [](const auto&, const auto&) { return false; },
        },
        a, b);
}

bool detail::listsEqual(const DisplayList& a, const DisplayList& b) {
    if (&a == &b) return true;
    if (a.size() != b.size()) return false;
    // A differing hash settles it quickly. An equal one could be a collision, so the items are
    // still compared one by one.
    if (a.summary().hash != b.summary().hash) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!itemsEqual(a.items()[i], b.items()[i])) return false;
    return true;
}

// Rounds outwards to whole pixels, so 1.2 to 3.5 becomes 1 to 4. Empty ink is ignored, as is
// everything once the damage is full.
void detail::Damage::add(const InkBounds& ink) {
    if (full || ink.empty()) return;
    // Half the int range on either side, so that both the conversion to int and the width x1 - x0
    // fit: at most 2 * 1073741823 = 2147483646.
    const double limit = std::numeric_limits<int>::max() / 2;
    auto clampd = [&](double v) { return std::clamp(v, -limit, limit); };
    int x0 = static_cast<int>(std::floor(clampd(ink.x0))), y0 = static_cast<int>(std::floor(clampd(ink.y0)));
    int x1 = static_cast<int>(std::ceil(clampd(ink.x1))), y1 = static_cast<int>(std::ceil(clampd(ink.y1)));
    // Many small changes are merged into their common bounds.
    constexpr std::size_t kMaxRects = 16;
    // With 16 rectangles held, the next one is widened to take them all in and replaces them, so
    // the count starts again from one.
    if (rects.size() >= kMaxRects) {
        for (const auto& r : rects) {
            x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
            x1 = std::max(x1, r.x + r.width), y1 = std::max(y1, r.y + r.height);
        }
        rects.clear();
    }
    rects.push_back({x0, y0, x1 - x0, y1 - y0});
}

// `m` maps the lists' coordinates to the pixels of the damage. The walk starts with no clip and
// outside any effect, and adds to what `damage` already holds.
void detail::collectDamage(const DisplayList& before, const DisplayList& after, const cairo_matrix_t& m, Damage& damage) {
    // Something that blurs what lies beneath it changes wherever anything
    // under it does.
    if (before.summary().readsBeneath || after.summary().readsBeneath) {
        damage.full = true;
        return;
    }
    DamageWalk{damage}.walk(before.items(), after.items(), {m}, 0);
}

}  // namespace nvk::ui
