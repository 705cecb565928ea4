/*
 * Turns a path function or a plain color into a view that fills the size offered to it. The path
 * is built again from the node's frame for drawing and for hit testing, so both follow the current
 * layout. Colors are resolved only in render, against the node's color scheme.
 */
#include "nvk/ui/Shapes.h"

#include "EffectRendering.h"
#include "GradientFill.h"
#include "nvk/ui/DescSupport.h"
#include "nvk/ui/EnvironmentKeys.h"

namespace nvk::ui {

namespace {

// The shape's own color wins, then the environment's foreground style, then the primary color.
RGBA foreground(const Node& node, const std::optional<Color>& color) {
    Color c = color ? *color : node.env.get<ForegroundStyleKey>().value_or(Color::primary);
    return c.resolve(node.env.get<ColorSchemeKey>());
}

class ShapeDesc final : public ViewDesc {
public:
    ShapeDesc(std::function<Path(Rect)> path, ShapePaint paint, const void* type)
        : path_(std::move(path)), paint_(std::move(paint)), type_(type) {}
    // Shapes of different kinds share this class, so the key passed in by the caller tells them
    // apart.
    const void* typeKey() const override { return type_; }
    Size sizeThatFits(Node&, ProposedViewSize p, LayoutPass&) const override {
        return p.replacingUnspecifiedDimensions();
    }
    void render(const Node& node, RenderContext& ctx) const override {
        Path path = path_(node.frame);
        // A gradient takes precedence over both fill and stroke, whatever the fill flag says.
        if (paint_.gradient) {
            ctx.list().add(detail::gradientFill(*paint_.gradient, node.frame, std::move(path), paint_.rule,
                                                node.env.get<ColorSchemeKey>()));
            return;
        }
        RGBA color = foreground(node, paint_.color);
        if (paint_.fill)
            ctx.list().add(draw::FillPath{std::move(path), color, paint_.rule, true});
        else
            ctx.list().add(draw::StrokePath{std::move(path), color, paint_.stroke});
    }
    // A stroke takes the pointer only on its line, so an outline drawn over
    // a control lets clicks inside it through.
    bool hitsContent(const Node& node, Point p) const override {
        // A gradient counts as filled here, matching what render draws.
        if (!paint_.fill && !paint_.gradient) return detail::strokeContains(path_(node.frame), paint_.stroke, p);
        return path_(node.frame).contains(p, paint_.rule);
    }

private:
    std::function<Path(Rect)> path_;
    ShapePaint paint_;
    const void* type_;
};

class ColorDesc final : public ViewDesc {
public:
    explicit ColorDesc(Color color) : color_(color) {}
    const void* typeKey() const override {
        // Only the address matters: it is unique to this class.
        static const char key = 0;
        return &key;
    }
    bool equalTo(const ViewDesc& o) const override { return static_cast<const ColorDesc&>(o).color_ == color_; }
    Size sizeThatFits(Node&, ProposedViewSize p, LayoutPass&) const override {
        return p.replacingUnspecifiedDimensions();
    }
    void render(const Node& node, RenderContext& ctx) const override {
        RGBA c = color_.resolve(node.env.get<ColorSchemeKey>());
        if (c.alpha <= 0) return;
        ctx.list().add(draw::FillPath{Path(node.frame), c, FillRule::nonZero, false});
    }
    // The whole frame takes the pointer, even for a fully transparent color that render skips.
    bool hitsContent(const Node&, Point) const override { return true; }

private:
    Color color_;
};

}  // namespace

View shapeView(std::function<Path(Rect)> path, ShapePaint paint, const void* typeKey) {
    return View(detail::makeDesc<ShapeDesc>(std::move(path), std::move(paint), typeKey));
}

View::View(Color color) : desc_(detail::makeDesc<ColorDesc>(color)) {}

}  // namespace nvk::ui
