/*
 * Provides a downward-pointing triangle with rounded corners and a fill that adapts to the
 * platform version, background material and colour scheme. The style resolves to a colour plus a
 * blend mode, and the fill view applies both to whatever shape it is given.
 */
#include "nvk/StyleguideShapes.h"

#include "nvk/AssetTokens.h"
#include "nvk/EnvironmentReader.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/MaterialBackdrop.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"

namespace nvk {

// Each corner is a quadratic curve whose control point is the sharp corner. In a 100 by 50 rect at
// the origin with bottomRadius 6, the tip curve runs from (56, 44) to (44, 44) and is pulled
// towards (50, 50).
ui::Path TriangleShape::path(ui::Rect r) const {
    const double c = cornerRadius, b = bottomRadius;
    ui::Path p;
    p.moveTo({r.minX(), r.minY() + c});
    p.quadTo({r.minX(), r.minY()}, {r.minX() + c, r.minY()});
    p.lineTo({r.maxX() - c, r.minY()});
    p.quadTo({r.maxX(), r.minY()}, {r.maxX(), r.minY() + c});
    p.lineTo({r.midX() + b, r.maxY() - b});
    p.quadTo({r.midX(), r.maxY()}, {r.midX() - b, r.maxY() - b});
    p.close();
    return p;
}

ResolvedShapeStyle AdaptiveTertiaryStyle::resolve(const ui::EnvironmentValues& env) const {
    // Before version 26 the fixed tertiary token is used and the environment is ignored.
    if (!ui::platformVersionAtLeast(26)) return {Assets::Color::QuorREL::Bg::tertiary(), ui::BlendMode::normal};
    bool material = env.get<ui::BackgroundMaterialKey>().has_value();
    ui::BlendMode blend = ui::BlendMode::normal;
    // Over a material the fill darkens in the light scheme and lightens in any other, at 0.08
    // opacity. Without a material it is 0.05 with normal blending.
    if (material)
        blend = env.get<ui::ColorSchemeKey>() == ui::ColorScheme::light ? ui::BlendMode::plusDarker
                                                                         : ui::BlendMode::plusLighter;
    return {Assets::Color::OneOff::appForeground().opacity(material ? 0.08 : 0.05), blend};
}

namespace {
struct AdaptiveTertiaryFill {
    ui::AnyShape shape;
    AdaptiveTertiaryStyle style;
    ui::View body(ui::ViewContext& ctx) const {
        // Reads the keys the style depends on, so a change re-resolves it.
        ctx.environment<ui::BackgroundMaterialKey>();
        ctx.environment<ui::ColorSchemeKey>();
        auto resolved = style.resolve(ctx.environmentValues());
        ui::View v = shape.fill(resolved.color);
        if (resolved.blendMode != ui::BlendMode::normal) v = std::move(v) | ui::blendMode(resolved.blendMode);
        return v;
    }
};
}  // namespace

ui::View filled(ui::AnyShape shape, AdaptiveTertiaryStyle style) {
    return ui::View(AdaptiveTertiaryFill{std::move(shape), style});
}

}  // namespace nvk
