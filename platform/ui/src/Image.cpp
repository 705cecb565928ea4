/*
 * Builds image views from bitmaps or named symbols and turns them into draw commands. Both kinds
 * share one set of options held in an immutable description, and modifiers such as makeResizable()
 * replace the description with a changed copy. Bitmaps are drawn whole or in nine slices; symbols
 * are rasterised for their frame and drawn layer by layer, with colours taken from the
 * environment. Symbol mode and palette therefore travel through the environment, not the options.
 */
#include "nvk/ui/Image.h"

#include <cmath>

#include "PlaceholderRedaction.h"
#include "nvk/SymbolImages.h"
#include "nvk/ui/Accessibility.h"
#include "nvk/ui/DescSupport.h"
#include "nvk/ui/EnvironmentKeys.h"

namespace nvk::ui {

namespace {

// Compared as a whole in equalTo(), so a new field counts there without further work.
struct ImageOptions {
    bool resizable = false;
    EdgeInsets capInsets{};
    ResizingMode resizingMode = ResizingMode::stretch;
    TemplateRenderingMode renderingMode = TemplateRenderingMode::original;
    Interpolation interpolation = Interpolation::medium;
    friend bool operator==(const ImageOptions&, const ImageOptions&) = default;
};

// Falls back to the primary colour when the environment sets no foreground style.
RGBA foregroundOf(const Node& node) {
    return node.env.get<ForegroundStyleKey>().value_or(Color::primary).resolve(node.env.get<ColorSchemeKey>());
}

class ImageDescBase : public ViewDesc {
public:
    explicit ImageDescBase(ImageOptions o) : options_(o) {}
    const ImageOptions& options() const { return options_; }
    // Returns a description of the same kind and content with other options; modified() relies on
    // it to work without knowing the subclass.
    virtual DescPtr with(ImageOptions o) const = 0;
    // Transparent pixels count as content too.
    bool hitsContent(const Node&, Point) const override { return true; }
    std::optional<AccessibilityElement> accessibilityElement(const Node& node) const override {
        AccessibilityElement e;
        e.role = AccessibilityRole::image;
        e.frame = node.frame;
        return e;
    }

protected:
    ImageOptions options_;
};

// Nine slices: corners kept, edges stretched along one axis, the centre
// along both (cap insets in points, clamped to the image and the frame).
void addSlices(DisplayList& list, const std::shared_ptr<const Bitmap>& bitmap, Rect frame, EdgeInsets caps,
               Interpolation interpolation, std::optional<RGBA> tint, bool tile) {
    double s = bitmap->scale();
    Size size = bitmap->size();
    // The leading and top caps are served first and the opposite ones get what is left. On an
    // image 20 wide, caps of 15 and 10 become 15 and 5, so source slices never overlap.
    double l = std::min(caps.leading, size.width), r = std::min(caps.trailing, size.width - l);
    double t = std::min(caps.top, size.height), b = std::min(caps.bottom, size.height - t);
    // The same rule against the frame: in a frame 12 wide those caps become 12 and 0.
    double fl = std::min(l, frame.width()), fr = std::min(r, frame.width() - fl);
    double ft = std::min(t, frame.height()), fb = std::min(b, frame.height() - ft);
    double sx[4] = {0, l, size.width - r, size.width};
    double sy[4] = {0, t, size.height - b, size.height};
    double dx[4] = {frame.minX(), frame.minX() + fl, frame.maxX() - fr, frame.maxX()};
    double dy[4] = {frame.minY(), frame.minY() + ft, frame.maxY() - fb, frame.maxY()};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // Source rectangles are in bitmap pixels, hence the factor s; target rectangles stay
            // in points.
            Rect src(sx[col] * s, sy[row] * s, (sx[col + 1] - sx[col]) * s, (sy[row + 1] - sy[row]) * s);
            Rect dst(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
            // Without caps only the centre slice has any area, so the whole image goes out as one
            // part.
            if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0) continue;
            // Corners keep their size; edges and centre repeat when tiling.
            bool repeats = tile && (row == 1 || col == 1);
            list.add(draw::ImagePart{bitmap, src, dst, interpolation, tint, repeats});
        }
}

class BitmapImageDesc final : public ImageDescBase {
public:
    BitmapImageDesc(std::shared_ptr<const Bitmap> bitmap, ImageOptions o)
        : ImageDescBase(o), bitmap_(std::move(bitmap)) {}
    // The static's address is unique to this class and serves as its identity; the value is never
    // read.
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    // The cast is unchecked, so `o` must be of this class. Bitmaps are compared by pointer:
    // another bitmap with equal pixels counts as a change.
    bool equalTo(const ViewDesc& o) const override {
        auto& other = static_cast<const BitmapImageDesc&>(o);
        return other.bitmap_ == bitmap_ && other.options_ == options_;
    }
    DescPtr with(ImageOptions o) const override {
        return detail::makeDesc<BitmapImageDesc>(bitmap_, o);
    }
    // A fixed image ignores the proposal. A resizable one accepts it and uses its natural size for
    // dimensions left unspecified.
    Size sizeThatFits(Node&, ProposedViewSize p, LayoutPass&) const override {
        Size natural = bitmap_ ? bitmap_->size() : Size{};
        if (!options_.resizable) return natural;
        return p.replacingUnspecifiedDimensions(natural);
    }
    void render(const Node& node, RenderContext& ctx) const override {
        if (!bitmap_) return;
        if (detail::redactsAsPlaceholder(node)) return detail::addPlaceholderBar(ctx.list(), node.frame, foregroundOf(node));
        std::optional<RGBA> tint;
        if (options_.renderingMode == TemplateRenderingMode::template_) tint = foregroundOf(node);
        // Caps and tiling have no effect until the image is resizable, even if they are set.
        EdgeInsets caps = options_.resizable ? options_.capInsets : EdgeInsets{};
        bool tile = options_.resizable && options_.resizingMode == ResizingMode::tile;
        // A plain image needs no slicing, tint or special filtering, so one simple command does.
        if (caps == EdgeInsets{} && !tint && !tile && options_.interpolation == Interpolation::medium) {
            ctx.list().add(draw::Image{bitmap_, node.frame});
            return;
        }
        addSlices(ctx.list(), bitmap_, node.frame, caps, options_.interpolation, tint, tile);
    }

private:
    std::shared_ptr<const Bitmap> bitmap_;
};

class SymbolImageDesc final : public ImageDescBase {
public:
    SymbolImageDesc(std::string name, ImageOptions o) : ImageDescBase(o), name_(std::move(name)) {}
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    bool equalTo(const ViewDesc& o) const override {
        auto& other = static_cast<const SymbolImageDesc&>(o);
        return other.name_ == name_ && other.options_ == options_;
    }
    DescPtr with(ImageOptions o) const override {
        return detail::makeDesc<SymbolImageDesc>(name_, o);
    }
    // A symbol's natural size is a square with the font size as its side.
    static double pointSize(const Node& node) { return node.env.get<FontKey>().value_or(Font::body()).size; }
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass&) const override {
        double side = pointSize(node);
        if (!options_.resizable) return {side, side};
        return p.replacingUnspecifiedDimensions(Size{side, side});
    }
    void render(const Node& node, RenderContext& ctx) const override {
        if (detail::redactsAsPlaceholder(node)) return detail::addPlaceholderBar(ctx.list(), node.frame, foregroundOf(node));
        double scale = node.env.get<DisplayScaleKey>();
        // The raster is square and made for the longer side, so it is not enlarged along either
        // axis. A frame without area falls back to the font size.
        double side = std::max(node.frame.width(), node.frame.height());
        auto raster = SymbolCache::shared().raster(name_, side > 0 ? side : pointSize(node), scale);
        if (!raster) return;
        auto& list = ctx.list();
        const Rect frame = node.frame;
        // The full square is mapped onto the frame, so a frame that is not square stretches the
        // symbol.
        Rect src(0, 0, raster->pixelSize(), raster->pixelSize());
        auto part = [&](cairo_surface_t* surface, std::optional<RGBA> tint) {
            auto bitmap = Bitmap::wrap(surface, scale, raster);
            list.add(draw::ImagePart{bitmap, src, frame, options_.interpolation, tint});
        };
        SymbolRenderingMode mode = node.env.get<SymbolRenderingModeKey>();
        // Full colour needs both conditions; template rendering goes on to the single tint below.
        if (options_.renderingMode == TemplateRenderingMode::original && mode == SymbolRenderingMode::multicolor) {
            part(raster->full(), std::nullopt);
            return;
        }
        RGBA fg = foregroundOf(node);
        const auto& palette = node.env.get<SymbolPaletteKey>();
        auto layerColor = [&](const std::string& id) {
            // Layers with any other id share the third level.
            int level = id == "primary" ? 0 : id == "secondary" ? 1 : 2;
            // A short palette repeats its last colour: with two colours, level 2 uses index 1. An
            // empty palette falls through to the foreground colour.
            if (mode == SymbolRenderingMode::palette && !palette.empty())
                return palette[std::min<std::size_t>(static_cast<std::size_t>(level), palette.size() - 1)].resolve(
                    node.env.get<ColorSchemeKey>());
            RGBA c = fg;
            // Multiplies the foreground's own alpha, so a foreground at 0.8 gives 0.8, 0.4 and
            // 0.2.
            if (mode == SymbolRenderingMode::hierarchical) c.alpha *= level == 0 ? 1 : level == 1 ? 0.5 : 0.25;
            return c;
        };
        // Multicolour gets this far only under template rendering, where it is painted in one
        // colour.
        bool oneColour = mode == SymbolRenderingMode::monochrome || mode == SymbolRenderingMode::multicolor;
        // Layers of one colour overlap and cut each other out in a layer of
        // their own, kept to the frame: an unclipped group is a surface the
        // size of the window.
        bool grouped = oneColour && (raster->layers().size() > 1 ||
                                     (!raster->layers().empty() && raster->layers().front().knockout));
        // The group confines the knockouts, which would otherwise also erase what was drawn behind
        // the symbol.
        if (grouped) {
            list.add(draw::Save{});
            list.add(draw::ClipRect{frame});
            list.add(draw::BeginLayer{1, BlendMode::normal});
        }
        for (const auto& layer : raster->layers()) {
            if (oneColour && layer.knockout) {
                // Destination-out removes what lies beneath according to the layer's alpha, so the
                // tint need only be opaque; its black never shows. In the palette and hierarchical
                // modes a knockout layer is painted like the others.
                list.add(draw::BeginLayer{1, BlendMode::destinationOut});
                part(layer.surface, RGBA{0, 0, 0, 1});
                list.add(draw::EndLayer{});
            } else {
                part(layer.surface, oneColour ? fg : layerColor(layer.id));
            }
        }
        // Closed in reverse order of opening: the layer ends before the saved clip is restored.
        if (grouped) {
            list.add(draw::EndLayer{});
            list.add(draw::Restore{});
        }
    }
    std::optional<AccessibilityElement> accessibilityElement(const Node& node) const override {
        auto e = ImageDescBase::accessibilityElement(node);
        // The base class returns an element in every case, so the dereference needs no check.
        e->label = name_;
        return e;
    }

private:
    std::string name_;
};

// Works only while the image is the view's outermost description. Once wrapped in another
// modifier, the view comes back unchanged.
View modified(View image, const std::function<void(ImageOptions&)>& change) {
    if (auto* d = dynamic_cast<const ImageDescBase*>(image.desc().get())) {
        ImageOptions o = d->options();
        change(o);
        return View(d->with(o));
    }
    return image;
}

}  // namespace

View Image(std::shared_ptr<const Bitmap> bitmap) {
    return View(detail::makeDesc<BitmapImageDesc>(std::move(bitmap), ImageOptions{}));
}

// An unknown symbol name gives an empty view, so a symbol description is made only for names with
// a drawing.
View Image(std::string systemName) {
    if (!symbolSVG(systemName)) return View();
    return View(detail::makeDesc<SymbolImageDesc>(std::move(systemName), ImageOptions{}));
}

View makeResizable(View image) {
    return modified(std::move(image), [](ImageOptions& o) { o.resizable = true; });
}
// Replaces caps and mode together, whereas the overload above leaves earlier values in place.
View makeResizable(View image, EdgeInsets capInsets, ResizingMode mode) {
    return modified(std::move(image), [&](ImageOptions& o) {
        o.resizable = true;
        o.capInsets = capInsets;
        o.resizingMode = mode;
    });
}
View withRenderingMode(View image, TemplateRenderingMode mode) {
    return modified(std::move(image), [mode](ImageOptions& o) { o.renderingMode = mode; });
}
View withInterpolation(View image, Interpolation interpolation) {
    return modified(std::move(image), [interpolation](ImageOptions& o) { o.interpolation = interpolation; });
}

View withSymbolRenderingMode(View content, SymbolRenderingMode mode) {
    return environmentWriter(std::move(content), [mode](EnvironmentValues& env) { env.set<SymbolRenderingModeKey>(mode); });
}
// The mode is set as well because layerColor reads the palette only in palette mode.
View withSymbolPalette(View content, std::vector<Color> colors) {
    return environmentWriter(std::move(content), [colors = std::move(colors)](EnvironmentValues& env) {
        env.set<SymbolPaletteKey>(colors);
        env.set<SymbolRenderingModeKey>(SymbolRenderingMode::palette);
    });
}

}  // namespace nvk::ui
