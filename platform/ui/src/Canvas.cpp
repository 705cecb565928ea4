/*
 * Lets a caller's function draw into a context that records display-list items instead of
 * painting. Each drawing call resolves its colour, stores its item under the current transform and
 * widens an ink box in the coordinates of the receiving list. Clips stay open and filters stay
 * pending until finish, which closes the clips and passes the whole recording on as one sublist
 * inside the filters' effects. drawLayer nests a second context in the first by the same route.
 * Rasterised symbols live in a cache on the canvas node, which nested contexts reach through one
 * shared object.
 */
#include "nvk/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "nvk/ui/Bitmap.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/ImageRenderer.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/RenderContext.h"
#include "nvk/ui/TextLayout.h"

namespace nvk::ui {

namespace {

// All four corners are needed because a rotation or mirroring can make any of them the extreme
// one. A quarter turn takes the rectangle (0, 0, 10, 20) to corners between x -20 and 0 and y 0
// and 10, giving (-20, 0, 20, 10).
Rect transformedBounds(const Affine& t, Rect r) {
    const Point corners[4] = {t.apply({r.minX(), r.minY()}), t.apply({r.maxX(), r.minY()}),
                              t.apply({r.minX(), r.maxY()}), t.apply({r.maxX(), r.maxY()})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const auto& c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect unite(Rect a, Rect b) {
    const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    return Rect(x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0);
}

// Rectangles that don't meet give a zero size, not a negative one: spans 0 to 10 and 20 to 30 give
// x 20 and width max(0, 10 - 20) = 0.
Rect intersect(Rect a, Rect b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    return Rect(x0, y0, std::max(0.0, std::min(a.maxX(), b.maxX()) - x0), std::max(0.0, std::min(a.maxY(), b.maxY()) - y0));
}

Rect grown(Rect r, double by) { return Rect(r.minX() - by, r.minY() - by, r.width() + 2 * by, r.height() + 2 * by); }

// The clamp keeps an opacity above 1 from raising the colour's own alpha.
RGBA faded(RGBA c, double opacity) {
    c.alpha *= std::clamp(opacity, 0.0, 1.0);
    return c;
}

// Symbols are rasterised once per canvas identity and appearance, at twice
// the point size (sharp at the usual scales).
struct CanvasSymbolCache {
    std::vector<View> views;
    ColorScheme scheme = ColorScheme::light;
    std::string family;
    std::vector<std::optional<CanvasSymbol>> resolved;
    std::vector<bool> tried;

    // Gives nothing for an index past the end or a symbol that failed to render. The result arrays
    // start empty and get their size on the first call.
    std::optional<CanvasSymbol> resolve(std::size_t i) {
        if (i >= views.size()) return std::nullopt;
        if (resolved.size() != views.size()) {
            resolved.assign(views.size(), std::nullopt);
            tried.assign(views.size(), false);
        }
        // Marked before rendering, so a symbol that yields no bitmap is not rendered again on
        // every draw.
        if (!tried[i]) {
            tried[i] = true;
            ImageRenderer renderer(views[i]);
            renderer.scale = 2;
            renderer.colorScheme = scheme;
            renderer.fontFamily = family;
            if (auto bitmap = renderer.render()) resolved[i] = CanvasSymbol{bitmap, bitmap->size()};
        }
        return resolved[i];
    }
};

}  // namespace

// What a context and the layers nested in it have in common; drawLayer passes the same pointer on.
struct GraphicsContext::Shared {
    ColorScheme scheme = ColorScheme::light;
    std::shared_ptr<CanvasSymbolCache> symbols;
};

// Each context records into a fresh list of its own, so nothing reaches the receiving list before
// finish.
GraphicsContext::GraphicsContext(std::shared_ptr<Shared> shared, Affine transform, Rect clip, double inherited)
    : opacity(inherited), shared_(std::move(shared)), transform_(transform), clip_(clip),
      items_(std::make_shared<DisplayList>()) {}

GraphicsContext::~GraphicsContext() = default;

ColorScheme GraphicsContext::colorScheme() const { return shared_->scheme; }

void GraphicsContext::concatenate(const Affine& t) { transform_ = transform_.concat(t); }

// A positive angle takes (1, 0) to (cos, sin), which is clockwise where y points down.
void GraphicsContext::rotate(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    concatenate(Affine{c, s, -s, c, 0, 0});
}

// The Save is left open so that the clip holds for everything recorded later; finish adds the
// matching Restore.
void GraphicsContext::clip(const Path& path, FillRule rule) {
    items_->add(draw::Save{});
    items_->add(draw::Concat{transform_});
    items_->add(draw::ClipPath{path, rule});
    // Undoes the transform but keeps the clip. Later items each bring the full transform with them
    // and would otherwise be transformed twice.
    items_->add(draw::Concat{transform_.inverted()});
    ++pendingRestores_;
    // Only the path's box is tracked here, so clip_ can be larger than the real clip.
    clip_ = intersect(clip_, transformedBounds(transform_, path.boundingRect()));
}

// In the caller's current coordinates. Under a rotation this is the box around a turned box, so it
// can exceed the clip.
Rect GraphicsContext::clipBoundingRect() const { return transformedBounds(transform_.inverted(), clip_); }

// Wraps each item in its own Save and Restore, so a later change of transform_ never affects items
// already recorded.
template <class Item>
void GraphicsContext::record(Item item, Rect userBounds) {
    items_->add(draw::Save{});
    items_->add(draw::Concat{transform_});
    items_->add(std::move(item));
    items_->add(draw::Restore{});
    Rect ink = transformedBounds(transform_, userBounds);
    // The first item sets the box outright; uniting it with the initial box would count an area
    // where nothing was drawn.
    ink_ = hasInk_ ? unite(ink_, ink) : ink;
    hasInk_ = true;
}

// The colour is resolved against the scheme now, so the recorded item holds a fixed colour. At
// zero opacity nothing is recorded and the ink box stays as it is.
void GraphicsContext::fill(const Path& path, const Color& color, FillRule rule, bool antialiased) {
    if (opacity <= 0) return;
    record(draw::FillPath{path, faded(color.resolve(shared_->scheme), opacity), rule, antialiased}, path.boundingRect());
}

void GraphicsContext::stroke(const Path& path, const Color& color, const StrokeStyle& style) {
    if (opacity <= 0) return;
    record(draw::StrokePath{path, faded(color.resolve(shared_->scheme), opacity), style},
           grown(path.boundingRect(), style.lineWidth / 2 * std::max(1.0, style.miterLimit / 2)));
}

// The origin is the top left corner of the layout's box. The margin of 2 leaves room for glyphs
// that reach past that box.
void GraphicsContext::draw(const std::shared_ptr<const TextLayout>& text, Point origin, const Color& color) {
    if (!text || opacity <= 0) return;
    const Size s = text->size();
    record(draw::Text{text, origin, faded(color.resolve(shared_->scheme), opacity)},
           grown(Rect(origin.x, origin.y, s.width, s.height), 2));
}

void GraphicsContext::draw(std::string_view text, const Font& font, Point origin, const Color& color,
                           std::optional<double> wrapWidth) {
    TextStyle style{font, {}, std::nullopt, TextAlignment::leading, {}};
    draw(TextLayout::make(text, style, wrapWidth), origin, color);
}

// An image has no colour to fade, so partial opacity goes through a layer around it. At full
// opacity the layer is left out.
void GraphicsContext::draw(const std::shared_ptr<const Bitmap>& bitmap, Rect rect) {
    if (!bitmap || opacity <= 0) return;
    if (opacity >= 1) return record(draw::Image{bitmap, rect}, rect);
    items_->add(draw::BeginLayer{opacity, BlendMode::normal});
    record(draw::Image{bitmap, rect}, rect);
    items_->add(draw::EndLayer{});
}

// The anchor is a fraction of the symbol's size that lands on `at`: a 20 x 10 symbol anchored at
// (0.5, 0.5) on (100, 50) fills (90, 45, 20, 10).
void GraphicsContext::draw(const CanvasSymbol& symbol, Point at, UnitPoint anchor) {
    draw(symbol.bitmap, Rect(at.x - anchor.x * symbol.size.width, at.y - anchor.y * symbol.size.height,
                             symbol.size.width, symbol.size.height));
}

std::optional<CanvasSymbol> GraphicsContext::resolveSymbol(std::size_t position) const {
    return shared_->symbols ? shared_->symbols->resolve(position) : std::nullopt;
}

// Filters are applied in finish to the whole recording, so they also cover what was drawn before
// this call.
void GraphicsContext::addBlur(double radius) {
    PixelEffect e;
    e.kind = PixelEffect::Kind::blur;
    e.radius = radius;
    filters_.push_back(e);
}

void GraphicsContext::addBrightness(double amount) {
    PixelEffect e;
    e.kind = PixelEffect::Kind::brightness;
    e.amount = amount;
    filters_.push_back(e);
}

// The layer starts at opacity 1 and is faded as a group, so overlapping shapes inside it don't
// show through one another. It starts with no filters, but the clips still open in this list apply
// to it.
void GraphicsContext::drawLayer(const std::function<void(GraphicsContext&)>& body) {
    if (opacity <= 0) return;
    GraphicsContext layer(shared_, transform_, clip_, 1);
    body(layer);
    // A layer that drew nothing is dropped whole, along with any clips it recorded.
    if (!layer.hasInk_) return;
    const bool faded = opacity < 1;
    if (faded) items_->add(draw::BeginLayer{opacity, BlendMode::normal});
    layer.finish(*items_);
    if (faded) items_->add(draw::EndLayer{});
    // Must follow layer.finish, which widens the layer's ink by its blurs.
    ink_ = hasInk_ ? unite(ink_, layer.ink_) : layer.ink_;
    hasInk_ = true;
}

// The list is handed over by pointer, not copied, so drawing into this context has to be over by
// now.
void GraphicsContext::finish(DisplayList& out) {
    for (; pendingRestores_ > 0; --pendingRestores_) items_->add(draw::Restore{});
    if (!hasInk_) return;
    // Each blur spreads the ink, and clips to where it may draw: about 1.5
    // sigma per box pass, three passes.
    Rect bounds = ink_;
    // A blur of radius 4 grows the box by ceil(9) + 1 = 10 on each side; other filters leave it
    // alone.
    for (const auto& f : filters_) {
        if (f.kind == PixelEffect::Kind::blur) bounds = grown(bounds, std::ceil(f.radius * 2.25) + 1);
    }
    // Flooring the origin can pull the far edge in by almost 1, which the added 1 makes up for.
    // From x 3.9 with width 10 the ink ends at 13.9, and the rounded box runs from 3 to 14.
    bounds = Rect(std::floor(bounds.minX()), std::floor(bounds.minY()), std::ceil(bounds.width()) + 1,
                  std::ceil(bounds.height()) + 1);
    // The first filter added becomes the outermost effect and the last one sits next to the
    // drawing. Each gets the box grown for all the blurs.
    for (const auto& f : filters_) out.add(draw::BeginEffect{f, bounds, nullptr});
    out.add(draw::Sublist{items_});
    for (std::size_t i = 0; i < filters_.size(); ++i) out.add(draw::EndEffect{});
    ink_ = bounds;
}

namespace {

class CanvasDesc final : public ViewDesc {
public:
    CanvasDesc(CanvasRenderer renderer, std::vector<View> symbols)
        : renderer_(std::move(renderer)), symbols_(std::move(symbols)) {}
    // The address of the static is the identity; its value is never read.
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        ViewDesc::update(node, pass, reason);
        // The symbol cache lives with the node; new symbol views replace it.
        auto& cache = node.dataAs<std::shared_ptr<CanvasSymbolCache>>();
        const ColorScheme scheme = node.env.get<ColorSchemeKey>();
        const std::string& family = node.env.get<FontFamilyKey>();
        bool same = cache && cache->scheme == scheme && cache->family == family &&
                    cache->views.size() == symbols_.size();
        // The type keys are compared first because equalTo alone may not check the type: the empty
        // view's returns true for any argument.
        for (std::size_t i = 0; same && i < symbols_.size(); ++i) {
            const auto& a = cache->views[i].desc();
            const auto& b = symbols_[i].desc();
            same = a == b || (a->typeKey() == b->typeKey() && a->equalTo(*b));
        }
        // One changed symbol, scheme or font family discards every rasterised symbol.
        if (!same) cache = std::make_shared<CanvasSymbolCache>(CanvasSymbolCache{symbols_, scheme, family, {}, {}});
    }
    Size sizeThatFits(Node&, ProposedViewSize p, LayoutPass&) const override {
        return p.replacingUnspecifiedDimensions();
    }
    void render(const Node& node, RenderContext& ctx) const override {
        const Rect& f = node.frame;
        // Written as a negated comparison so that a NaN size is turned away too.
        if (!(f.width() > 0) || !(f.height() > 0)) return;
        auto shared = std::make_shared<GraphicsContext::Shared>();
        shared->scheme = node.env.get<ColorSchemeKey>();
        // The node's own cache: a description may be shown in several places.
        if (const auto* cache = static_cast<const std::shared_ptr<CanvasSymbolCache>*>(node.data.get())) shared->symbols = *cache;
        // Puts the drawing's origin at the frame's top left corner. The frame only seeds
        // clipBoundingRect; no clip item is recorded for it, so a renderer has to clip for itself
        // to stay inside.
        GraphicsContext g(shared, Affine::translation(f.minX(), f.minY()), f, 1);
        renderer_(g, f.size);
        g.finish(ctx.list());
    }
    // The whole frame takes hits, including places where nothing was drawn.
    bool hitsContent(const Node& node, Point p) const override { return node.frame.contains(p); }

private:
    CanvasRenderer renderer_;
    std::vector<View> symbols_;
};

}  // namespace

View Canvas(CanvasRenderer renderer, std::vector<View> symbols) {
    return View(detail::makeDesc<CanvasDesc>(std::move(renderer), std::move(symbols)));
}

}  // namespace nvk::ui
