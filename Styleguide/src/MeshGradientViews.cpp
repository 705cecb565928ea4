/*
 * Builds the mesh gradient views: animated, still, blurred circles, and one that chooses among
 * renderings by device conditions. The animated view keeps its playback object in view state, and
 * its canvas asks that object for the time at each draw. Drawing computes a coarse grid of
 * colours, enlarges it into a pooled device-resolution bitmap and copies that to the canvas.
 * Playback changes invalidate the view, which then decides afresh whether its timeline is paused.
 */
#include "nvk/MeshGradientViews.h"

#include <cairo.h>

#include <cmath>
#include <random>

#include "nvk/AssetTokens.h"
#include "nvk/MainExecutor.h"
#include "nvk/MeshGradientPlayback.h"
#include "nvk/MeshRasterUpscale.h"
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

// One colour sample per this many points, enlarged to device pixels; a
// margin cell on every side keeps the enlarged edges whole.
constexpr double kMeshCell = 6;

// Device rasters of recent frames. One is written again only once no
// display list holds it (the last frame's still does), so a frame never
// changes pixels another one drew with.
std::shared_ptr<ui::Bitmap> meshTarget(int width, int height, double scale) {
    // One pool per thread, so no lock is needed. A use count of 1 means that the pool alone holds
    // the bitmap and its pixels may be overwritten.
    thread_local std::vector<std::shared_ptr<ui::Bitmap>> pool;
    for (auto& b : pool)
        if (b.use_count() == 1 && b->pixelWidth() == width && b->pixelHeight() == height && b->scale() == scale) return b;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    auto bitmap = ui::Bitmap::wrap(surface, scale);
    // Gives up this function's own reference, so the wrapper must hold one of its own for the
    // surface to live on.
    cairo_surface_destroy(surface);
    // An idle bitmap that gets this far has the wrong size or scale, as a match would have been
    // returned above; after a resize the old ones go here.
    std::erase_if(pool, [](const auto& b) { return b.use_count() == 1; });
    // With three bitmaps still in use the new one is not pooled, and it is freed when its last
    // user lets go.
    if (pool.size() < 3) pool.push_back(bitmap);
    return bitmap;
}

// `scale`: device pixels per point of the display drawn to. The raster is
// made at that resolution, so drawing it is a plain copy.
void drawMesh(ui::GraphicsContext& g, ui::Size size, const MeshShaderArguments& args, double scale) {
    // Written as a negated comparison so that NaN is replaced by 1 as well as zero and negative
    // scales.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    // The 2 adds a margin cell at each end: a width of 100 gives 17 + 2 = 19 cells, covering -6 to
    // 108.
    const int w = static_cast<int>(std::ceil(size.width / kMeshCell)) + 2;
    const int h = static_cast<int>(std::ceil(size.height / kMeshCell)) + 2;
    const ui::Rect covered(-kMeshCell, -kMeshCell, w * kMeshCell, h * kMeshCell);
    thread_local std::vector<ui::RGBA> samples;
    // Sampling wants unit coordinates, so the covered area is divided by the size: in the same
    // example it runs from -0.06 to 1.08.
    meshColorRaster(args, g.colorScheme(), w, h, samples,
                    ui::Rect(covered.minX() / size.width, covered.minY() / size.height, covered.width() / size.width,
                             covered.height() / size.height));
    const int pw = static_cast<int>(std::ceil(size.width * scale));
    const int ph = static_cast<int>(std::ceil(size.height * scale));
    auto bitmap = meshTarget(pw, ph, scale);
    if (!bitmap) return;
    cairo_surface_t* surface = bitmap->surface();
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, so
    // that it doesn't rely on stale contents.
    cairo_surface_flush(surface);
    // The cell is passed in device pixels: 6 points at scale 2 make 12 pixels per sample.
    upscaleMeshSamples(samples, w, h, kMeshCell * scale, cairo_image_surface_get_data(surface),
                       cairo_image_surface_get_stride(surface), pw, ph);
    cairo_surface_mark_dirty(surface);
    ui::Path frame;
    frame.addRect(ui::Rect(0, 0, size.width, size.height));
    // Rounding up to whole pixels can overhang the canvas: 33.3 points at scale 2 need 67 pixels,
    // or 33.5 points, and the clip cuts off the excess.
    g.clip(frame);
    g.draw(bitmap, ui::Rect(0, 0, pw / scale, ph / scale));
}

}  // namespace

ui::View AnimatedMeshGradientView::body(ui::ViewContext& ctx) const {
    const ui::ScenePhase scene = ctx.environment<ui::ScenePhaseKey>();
    const double displayScale = ctx.environment<ui::DisplayScaleKey>();
    // View state keeps the first seed, so a parent that passes a new random one at each evaluation
    // doesn't make the field jump.
    auto firstSeed = ctx.state(seed);
    auto playback = ctx.stateObject<MeshGradientPlayback>(
        [&] { return std::make_shared<MeshGradientPlayback>(isPlaying, config.speed); });
    // The state object is created once, with the values of that moment; later evaluations must
    // hand it the current binding and speed.
    playback->update(isPlaying, config.speed);
    auto invalidate = ctx.invalidator();
    playback->onChange = [invalidate] { invalidate(); };
    if (colors.empty()) return ui::View();

    // The closures below hold the playback weakly, so a canvas or handler that outlives the view
    // neither keeps it alive nor uses it after it is gone.
    std::weak_ptr<MeshGradientPlayback> weak = playback;
    const bool background = scene == ui::ScenePhase::background;
    // Pauses the timeline once the ramp down has settled. It is read only during evaluation, so
    // the invalidation through onChange is what starts the frames again.
    const bool frozen = playback->timeState().phase == MeshAnimationPhase::frozen;
    auto content = ui::TimelineView(
        {0, frozen}, [weak, colors = colors, config = config, seed = firstSeed.get(), displayScale](const ui::TimelineContext&) {
            return ui::Canvas([weak, colors, config, seed, displayScale](ui::GraphicsContext& g, ui::Size size) {
                auto p = weak.lock();
                if (!p) return;
                // Time is read when the canvas draws, not when the view is built, so each frame
                // gets a fresh value without a new evaluation of the body.
                if (auto args = meshShaderArguments(size, seed, p->animationTime(p->now()), config, colors))
                    drawMesh(g, size, *args, displayScale);
            });
        });
    return content |
           ui::onChange<ui::ScenePhase>(scene, [weak](const ui::ScenePhase&, const ui::ScenePhase& phase) {
               if (auto p = weak.lock()) p->scenePhaseChanged(phase);
           }) |
           ui::onChange<double>(config.speed, [weak](const double& old, const double&) {
               // Passes the old speed, which the clock needs to bank the time that has already
               // run.
               if (auto p = weak.lock()) p->speedChanged(old);
           }) |
           ui::onChange<bool>(isPlaying.get(), [weak, background](const bool&, const bool&) {
               if (auto p = weak.lock()) p->applyPlaybackState(background);
           }) |
           ui::onAppear([weak, background] {
               // Starts the first ramp, as the change handlers wait for a value to change.
               if (auto p = weak.lock()) p->applyPlaybackState(background);
           });
}

namespace {

// One frame at a fixed time with seed 0 and no playback object, so equal inputs draw the same
// field.
struct MeshStill {
    std::vector<ui::Color> colors;
    MeshAnimationConfiguration config;
    double time;
    ui::View body(ui::ViewContext& ctx) const {
        const double scale = ctx.environment<ui::DisplayScaleKey>();
        return ui::Canvas([colors = colors, config = config, time = time, scale](ui::GraphicsContext& g, ui::Size size) {
            if (auto args = meshShaderArguments(size, 0, time, config, colors)) drawMesh(g, size, *args, scale);
        });
    }
};

}  // namespace

ui::View meshGradientStill(std::vector<ui::Color> colors, MeshAnimationConfiguration config, double time) {
    return MeshStill{std::move(colors), config, time};
}

ui::View StaticMeshGradientView::body() const {
    auto palette = colors;
    const double radius = blurRadius;
    return ui::GeometryReader([palette, radius](const ui::GeometryProxy& proxy) {
        const ui::Size s = proxy.size;
        const double d = std::min(s.width, s.height);
        // The surface colour is the bottom layer, so gaps between the circles show it and not what
        // lies behind the view.
        std::vector<ui::View> layers{ui::View(Assets::Color::OneOff::mainSurfacePrimary())};
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const auto c = staticMeshCircle(i, palette.size());
            // Each circle starts with the shorter side as its diameter, 200 in a 300 by 200 view,
            // and is then scaled and centred at a fraction of the size.
            layers.push_back(ui::Circle{}.fill(palette[i]) | ui::frame(d, d) | ui::scaleEffect(c.scale) |
                             ui::position(s.width * c.x, s.height * c.y));
        }
        // The blur covers the finished stack, so neighbouring circles run into each other instead
        // of each getting a soft edge of its own.
        return ui::ZStack(std::move(layers)) | ui::frame(s.width, s.height) | ui::blur(radius);
    });
}

ui::View AdaptiveMeshGradientView::body(ui::ViewContext& ctx) const {
    const ui::ColorScheme scheme = ctx.colorScheme();
    const bool reduceMotion = ctx.environment<AccessibilityReduceMotionKey>();
    // The provider handle itself is kept in state, so the observation below and the readings after
    // it use the same instance across evaluations.
    auto conditions = ctx.stateObject<std::shared_ptr<DeviceConditions>>(
        [] { return std::make_shared<std::shared_ptr<DeviceConditions>>(DeviceConditions::shared()); });
    // Re-evaluated on each change the provider reports while the view is shown.
    auto invalidate = ctx.invalidator();
    // Also kept in state, so the view subscribes once and not at every evaluation.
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
            // Drawn at each evaluation, though the animated view keeps only the first. The engine
            // is seeded once per thread.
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
        // Needs a placeholder to be present, which is why has_value() is among the inputs to the
        // choice.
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
               // Only a switch on queues a stop. As stops aren't cancelled, playing at 0 s,
               // pausing and playing again at 3 s still ends at 5 s.
               if (!now || !limited) return;
               MainExecutor::shared().enqueueAfter(Duration::seconds(kLimitedPlaybackSeconds),
                                                   [playing] { playing.set(false); });
           });
}

}  // namespace nvk
