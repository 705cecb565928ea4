#pragma once
// Immediate-mode drawing inside a view: the renderer gets a graphics context
// and the canvas size and draws paths, text, images and symbols (child views
// resolved by their position) with transforms, clipping, layers and filters.
// It takes the space it is offered and runs when the view is drawn.
//
//   Canvas([](GraphicsContext& g, Size s) {
//       g.fill(Path::ellipse(Rect(0, 0, s.width, s.height)), Color::red);
//   })
//
// Transforms, clips, opacity and filters belong to the context they were set
// on; `drawLayer` starts a nested context that inherits them and composites
// its drawing as one group, through its own filters, into its parent.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "nvk/ui/Color.h"
#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/Path.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

class Bitmap;
class TextLayout;

// A child view resolved for drawing, at its ideal size.
struct CanvasSymbol {
    std::shared_ptr<const Bitmap> bitmap;
    Size size;
};

class GraphicsContext {
public:
    struct Shared;
    GraphicsContext(std::shared_ptr<Shared> shared, Affine transform, Rect clip, double opacity);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // Multiplies the alpha of everything drawn after it.
    double opacity = 1;
    ColorScheme colorScheme() const;

    Affine transform() const { return transform_; }
    void concatenate(const Affine& t);
    void translateBy(double x, double y) { concatenate(Affine::translation(x, y)); }
    void scaleBy(double sx, double sy) { concatenate(Affine::scale(sx, sy)); }
    void rotate(double radians);

    // Intersects the clip with a path (in user space).
    void clip(const Path& path, FillRule rule = FillRule::nonZero);
    // The clip's bounds in user space.
    Rect clipBoundingRect() const;

    void fill(const Path& path, const Color& color, FillRule rule = FillRule::nonZero, bool antialiased = true);
    void stroke(const Path& path, const Color& color, const StrokeStyle& style);
    // Text laid out with Pango (glyph runs), its top-leading corner at `origin`.
    void draw(const std::shared_ptr<const TextLayout>& text, Point origin, const Color& color);
    void draw(std::string_view text, const Font& font, Point origin, const Color& color,
              std::optional<double> wrapWidth = std::nullopt);
    void draw(const std::shared_ptr<const Bitmap>& bitmap, Rect rect);
    // The symbol with anchor `anchor` of its size at `at`.
    void draw(const CanvasSymbol& symbol, Point at, UnitPoint anchor = UnitPoint::center());
    // The child view at this position of the symbols, none past the end.
    std::optional<CanvasSymbol> resolveSymbol(std::size_t position) const;

    // Filters apply to the whole of this context's drawing, composited once.
    void addBlur(double radius);
    void addBrightness(double amount);

    void drawLayer(const std::function<void(GraphicsContext&)>& body);

    // Emits what was drawn into `out`; called once, by the owner.
    void finish(DisplayList& out);

private:
    template <class Item>
    void record(Item item, Rect userBounds);
    std::shared_ptr<Shared> shared_;
    Affine transform_;
    Rect clip_;  // canvas space
    std::shared_ptr<DisplayList> items_;
    std::vector<PixelEffect> filters_;
    Rect ink_{};
    bool hasInk_ = false;
    int pendingRestores_ = 0;
};

using CanvasRenderer = std::function<void(GraphicsContext&, Size)>;

// `symbols`: views the renderer draws by position (resolveSymbol).
View Canvas(CanvasRenderer renderer, std::vector<View> symbols = {});

}  // namespace nvk::ui
