#pragma once
// What a frame draws: a flat list of drawing operations in window points,
// produced by the view graph and replayed by a renderer (Cairo here). It
// holds shared, immutable resources only, so it can be kept and replayed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "nvk/ui/Color.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/Path.h"

typedef struct _cairo cairo_t;

namespace nvk::ui {

class TextLayout;
class Bitmap;
class DisplayList;

enum class BlendMode { normal, sourceAtop, destinationOut, destinationOver, multiply, screen, plusLighter, plusDarker };

struct StrokeStyle {
    enum class Cap { butt, round, square };
    enum class Join { miter, round, bevel };
    double lineWidth = 1;
    Cap lineCap = Cap::butt;
    Join lineJoin = Join::miter;
    double miterLimit = 10;
    std::vector<double> dash{};
    double dashPhase = 0;
    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

namespace draw {
struct Save {};
struct Restore {};
struct Concat { Affine transform; };
// Draws everything up to the matching EndLayer into an offscreen group,
// then composites it with the opacity and blend mode.
struct BeginLayer { double opacity; BlendMode blend; };
struct EndLayer {};
struct ClipRect { Rect rect; };
struct ClipPath { Path path; FillRule rule; };
struct FillPath { Path path; RGBA color; FillRule rule; bool antialias; };
struct StrokePath { Path path; RGBA color; StrokeStyle style; };
struct LinearGradient { Path path; std::vector<std::pair<double, RGBA>> stops; Point start; Point end; };
struct Text { std::shared_ptr<const TextLayout> layout; Point origin; RGBA color; };
struct Image { std::shared_ptr<const Bitmap> bitmap; Rect rect; };
enum class GradientKind { linear, radial, angular };
// A path filled with a gradient: linear from start to end, radial from
// startRadius around start to endRadius around end, angular around start
// from startAngle to endAngle.
struct FillGradient {
    Path path;
    FillRule rule;
    GradientKind kind;
    std::vector<std::pair<double, RGBA>> stops;
    Point start;
    Point end;
    double startRadius = 0;
    double endRadius = 0;
    double startAngle = 0;
    double endAngle = 0;
};
// Everything up to BeginMask is drawn offscreen, then everything up to
// EndMask; the first is composited through the alpha of the second.
struct BeginMasked {};
struct BeginMask {};
struct EndMask {};
enum class Interpolation { none, low, medium, high };
// The part `source` (in the bitmap's pixels) of a bitmap drawn into `rect`,
// stretched, or repeated at the bitmap's own scale when `tile`; with a
// tint, only the bitmap's alpha is used, filled with the tint.
struct ImagePart {
    std::shared_ptr<const Bitmap> bitmap;
    Rect source;
    Rect rect;
    Interpolation interpolation = Interpolation::medium;
    std::optional<RGBA> tint{};
    bool tile = false;
};
// The recorded drawing of a subtree, kept by its node and replayed here.
struct Sublist { std::shared_ptr<const DisplayList> list; };
// Drawing by another toolkit (an embedded AppKit view) straight onto the
// context, at replay time.
struct CairoDrawing { std::function<void(cairo_t*)> draw; };
}  // namespace draw

// A pixel effect on what is drawn between BeginEffect and EndEffect
// (shadow, blur, colour filters), or on what lies beneath its bounds
// (a material, drawn at BeginEffect).
struct PixelEffect {
    enum class Kind { shadow, blur, brightness, saturation, material };
    Kind kind = Kind::shadow;
    double radius = 0;  // blur radius in points (sigma = radius / 2)
    double amount = 0;  // brightness offset or saturation factor
    Point offset{};     // shadow offset
    RGBA color{};       // shadow colour, or the material's tint
    bool opaque = false;  // an opaque blur keeps full alpha inside its bounds
    Path shape{};         // a material's outline
    friend bool operator==(const PixelEffect&, const PixelEffect&) = default;
};
// What a shadow keeps between frames; made and read by the renderer.
class EffectCache;
std::shared_ptr<EffectCache> makeEffectCache();

namespace draw {
// `bounds`: where the effect may draw, in user space.
struct BeginEffect { PixelEffect effect; Rect bounds; std::shared_ptr<EffectCache> cache; };
struct EndEffect {};
}  // namespace draw

using DisplayItem = std::variant<draw::Save, draw::Restore, draw::Concat, draw::BeginLayer, draw::EndLayer,
                                 draw::ClipRect, draw::ClipPath, draw::FillPath, draw::StrokePath,
                                 draw::LinearGradient, draw::Text, draw::Image, draw::Sublist,
                                 draw::FillGradient, draw::BeginMasked, draw::BeginMask, draw::EndMask,
                                 draw::ImagePart, draw::CairoDrawing, draw::BeginEffect, draw::EndEffect>;

class DisplayList {
public:
    template <class Item>
    void add(Item item) {
        items_.emplace_back(std::move(item));
        summary_.known = false;
    }
    const std::vector<DisplayItem>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    // The items with recorded sublists expanded in place.
    std::vector<DisplayItem> flattened() const;
    void clear() {
        items_.clear();
        summary_.known = false;
    }

    // What the renderer learns about a list once and keeps while it is
    // unchanged: a content hash, whether its pixels may be cached, and the
    // bounds of its ink in its own coordinates.
    struct Summary {
        bool known = false;
        bool cacheable = false;  // only plain drawing, nothing that reads the target
        bool costly = false;     // worth caching: curves, strokes, text or images
        bool inkKnown = false;
        bool readsBeneath = false;  // a material blurs what lies under it
        // Nothing in it draws differently by where or when it is drawn: no
        // pixel effects (their caches and spreads) and no other toolkit.
        bool selfContained = false;
        // The whole list is one opaque, normally blended layer of
        // self-contained content: its pixels do not depend on what lies
        // beneath, so a raster of it composites exactly as drawing it does.
        bool isolatedGroup = false;
        std::uint64_t hash = 0;
        Rect ink{};
    };
    const Summary& summary() const;
    // Counts the times the renderer replayed this very list (not an equal
    // one): content recorded again on every frame is replayed once.
    int noteReplay() const { return replays_ < 2 ? ++replays_ : replays_; }

private:
    std::vector<DisplayItem> items_;
    mutable Summary summary_;
    mutable int replays_ = 0;
};

}  // namespace nvk::ui
