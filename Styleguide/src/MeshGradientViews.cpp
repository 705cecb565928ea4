#include "nvk/MeshGradientViews.h"

#include <cairo.h>

#include <cmath>
#include <random>

#include "nvk/AssetTokens.h"
#include "nvk/MainExecutor.h"
#include "nvk/MeshGradientPlayback.h"
#include "nvk/ui/Bitmap.h"
#include "nvk/ui/Canvas.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/TimelineView.h"
#include "nvk/ui/ViewInvalidator.h"
#include "nvk/ui/WindowState.h"

namespace nvk {

namespace {

// One colour sample per this many points, scaled up bilinearly; a margin
// cell on every side keeps the scaled edges opaque.
constexpr double kMeshCell = 6;

void drawMesh(ui::GraphicsContext& g, ui::Size size, const MeshShaderArguments& args) {
    const int w = static_cast<int>(std::ceil(size.width / kMeshCell)) + 2;
    const int h = static_cast<int>(std::ceil(size.height / kMeshCell)) + 2;
    const ui::Rect covered(-kMeshCell, -kMeshCell, w * kMeshCell, h * kMeshCell);
    thread_local std::vector<ui::RGBA> samples;
    meshColorRaster(args, g.colorScheme(), w, h, samples,
                    ui::Rect(covered.minX() / size.width, covered.minY() / size.height, covered.width() / size.width,
                             covered.height() / size.height));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const ui::RGBA& c = samples[static_cast<std::size_t>(y * w + x)];
            row[x] = 0xFF000000u | (byte(c.red) << 16) | (byte(c.green) << 8) | byte(c.blue);
        }
    }
    cairo_surface_mark_dirty(surface);
    auto bitmap = ui::Bitmap::wrap(surface, 1);
    cairo_surface_destroy(surface);
    ui::Path frame;
    frame.addRect(ui::Rect(0, 0, size.width, size.height));
    g.clip(frame);
    g.draw(bitmap, covered);
}

}  // namespace

ui::View AnimatedMeshGradientView::body(ui::ViewContext& ctx) const {
    const ui::ScenePhase scene = ctx.environment<ui::ScenePhaseKey>();
    auto firstSeed = ctx.state(seed);
    auto playback = ctx.stateObject<MeshGradientPlayback>(
        [&] { return std::make_shared<MeshGradientPlayback>(isPlaying, config.speed); });
    playback->update(isPlaying, config.speed);
    auto invalidate = ctx.invalidator();
    playback->onChange = [invalidate] { invalidate(); };
    if (colors.empty()) return ui::View();

    std::weak_ptr<MeshGradientPlayback> weak = playback;
    const bool background = scene == ui::ScenePhase::background;
    const bool frozen = playback->timeState().phase == MeshAnimationPhase::frozen;
    auto content = ui::TimelineView(
        {0, frozen}, [weak, colors = colors, config = config, seed = firstSeed.get()](const ui::TimelineContext&) {
            return ui::Canvas([weak, colors, config, seed](ui::GraphicsContext& g, ui::Size size) {
                auto p = weak.lock();
                if (!p) return;
                if (auto args = meshShaderArguments(size, seed, p->animationTime(p->now()), config, colors))
                    drawMesh(g, size, *args);
            });
        });
    return content |
           ui::onChange<ui::ScenePhase>(scene, [weak](const ui::ScenePhase&, const ui::ScenePhase& phase) {
               if (auto p = weak.lock()) p->scenePhaseChanged(phase);
           }) |
           ui::onChange<double>(config.speed, [weak](const double& old, const double&) {
               if (auto p = weak.lock()) p->speedChanged(old);
           }) |
           ui::onChange<bool>(isPlaying.get(), [weak, background](const bool&, const bool&) {
               if (auto p = weak.lock()) p->applyPlaybackState(background);
           }) |
           ui::onAppear([weak, background] {
               if (auto p = weak.lock()) p->applyPlaybackState(background);
           });
}

ui::View meshGradientStill(std::vector<ui::Color> colors, MeshAnimationConfiguration config, double time) {
    return ui::Canvas([colors = std::move(colors), config, time](ui::GraphicsContext& g, ui::Size size) {
        if (auto args = meshShaderArguments(size, 0, time, config, colors)) drawMesh(g, size, *args);
    });
}

ui::View StaticMeshGradientView::body() const {
    auto palette = colors;
    const double radius = blurRadius;
    return ui::GeometryReader([palette, radius](const ui::GeometryProxy& proxy) {
        const ui::Size s = proxy.size;
        const double d = std::min(s.width, s.height);
        std::vector<ui::View> layers{ui::View(Assets::Color::OneOff::mainSurfacePrimary())};
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const auto c = staticMeshCircle(i, palette.size());
            layers.push_back(ui::Circle{}.fill(palette[i]) | ui::frame(d, d) | ui::scaleEffect(c.scale) |
                             ui::position(s.width * c.x, s.height * c.y));
        }
        return ui::ZStack(std::move(layers)) | ui::frame(s.width, s.height) | ui::blur(radius);
    });
}

ui::View AdaptiveMeshGradientView::body(ui::ViewContext& ctx) const {
    const ui::ColorScheme scheme = ctx.colorScheme();
    const bool reduceMotion = ctx.environment<AccessibilityReduceMotionKey>();
    auto conditions = ctx.stateObject<std::shared_ptr<DeviceConditions>>(
        [] { return std::make_shared<std::shared_ptr<DeviceConditions>>(DeviceConditions::shared()); });
    // Re-evaluated on each change the provider reports while the view is shown.
    auto invalidate = ctx.invalidator();
    auto observation = ctx.stateObject<DeviceConditions::Observation>([&] {
        return std::make_shared<DeviceConditions::Observation>((*conditions)->observe([invalidate] { invalidate(); }));
    });
    (void)observation;

    MeshGradientInputs inputs{performanceConfiguration, (*conditions)->thermalState(),
                              (*conditions)->isLowPowerModeEnabled(), reduceMotion, fallbackPlaceholder.has_value()};
    ui::View rendering;
    switch (inputs.rendering()) {
    case MeshGradientRendering::animated: {
        double seed = 0;
        if (useRandomInitialState) {
            thread_local std::mt19937_64 engine{std::random_device{}()};
            seed = std::uniform_real_distribution<double>(0, 1000)(engine);
        }
        rendering = AnimatedMeshGradientView{isPlaying, palette.animatedColors.forScheme(scheme),
                                             effectiveAnimationConfiguration(animationConfiguration,
                                                                             pressInteractionConfiguration, 0),
                                             seed};
        break;
    }
    case MeshGradientRendering::staticGradient:
        rendering = StaticMeshGradientView{palette.staticColors.forScheme(scheme), kStaticMeshBlurRadius};
        break;
    case MeshGradientRendering::placeholder:
        rendering = *fallbackPlaceholder;
        break;
    case MeshGradientRendering::surface:
        rendering = ui::View(Assets::Color::OneOff::mainSurfacePrimary());
        break;
    }
    // Limited playback: each switch on is followed, five seconds later, by a
    // switch off; never cancelled, and written through the binding's own
    // weak handle.
    const bool limited = performanceConfiguration.useLimitedPlaybackForAnimatedGradient;
    auto playing = isPlaying;
    return std::move(rendering) | ui::contentShape(ui::Rectangle{}) | ui::compositingGroup() |
           ui::onChange<bool>(isPlaying.get(), [limited, playing](const bool&, const bool& now) {
               if (!now || !limited) return;
               MainExecutor::shared().enqueueAfter(Duration::seconds(kLimitedPlaybackSeconds),
                                                   [playing] { playing.set(false); });
           });
}

}  // namespace nvk
