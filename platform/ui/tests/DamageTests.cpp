// Frames drawn incrementally (only what changed) against the same frames
// drawn whole.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "nvk/ui/Animation.h"
#include "nvk/ui/DrawingEffect.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gradient.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Renderer.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toggle.h"

using namespace nvk::ui;

namespace damage_tests {

// The largest difference of any channel of any pixel, in units of 1/255.
int largestDifference(const Bitmap& a, const Bitmap& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return 256;
    cairo_surface_flush(a.surface());
    cairo_surface_flush(b.surface());
    const unsigned char* pa = cairo_image_surface_get_data(a.surface());
    const unsigned char* pb = cairo_image_surface_get_data(b.surface());
    const int sa = cairo_image_surface_get_stride(a.surface()), sb = cairo_image_surface_get_stride(b.surface());
    int worst = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth() * 4; ++x) worst = std::max(worst, std::abs(pa[y * sa + x] - pb[y * sb + x]));
    return worst;
}

double area(const std::vector<Rect>& rects) {
    double sum = 0;
    for (const auto& r : rects) sum += r.width() * r.height();
    return sum;
}

// A page whose parts change with one number: a colour, a width that moves
// its siblings, a row that goes away, an animated offset; with a toggle and
// a scroll view driven by input.
struct Page {
    std::shared_ptr<std::optional<State<int>>> out;
    View body(ViewContext& ctx) const {
        auto step = ctx.state(0);
        *out = step;
        const int s = step.get();
        auto on = ctx.state(false);
        std::vector<View> rows;
        for (int i = 0; i < 12; ++i)
            rows.push_back(Text("Row " + std::to_string(i)) | frame({.width = 150, .height = 24}) |
                           background(RoundedRectangle(4).fill(i % 2 ? Color::gray.opacity(0.3) : Color::blue.opacity(0.2))));
        std::vector<View> parts;
        parts.push_back(RoundedRectangle(6).fill(s >= 1 ? Color::red : Color::blue) | frame(60, 30));
        parts.push_back(HStack({Rectangle{}.fill(Color::green) | frame(s >= 2 ? 90 : 40, 20), Text("after the box"),
                                Circle{}.stroke(Color::black, 2) | frame(16, 16)}));
        if (s < 3) parts.push_back(Text("goes away") | padding(4) | background(Capsule{}.fill(Color::rgb(1, 0.6, 0))));
        parts.push_back(Circle{}.fill(Color::rgb(0.5, 0, 0.6)) | frame(20, 20) | offset(s >= 4 ? 120 : 0, 0));
        parts.push_back(Toggle("Live", on.binding()) | accessibilityIdentifier("toggle"));
        parts.push_back(ScrollView(VStack({.spacing = 2}, std::move(rows))) | frame(180, 90) |
                        accessibilityIdentifier("scroller"));
        parts.push_back(Text("last line"));
        constexpr double kAll = std::numeric_limits<double>::infinity();
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6}, std::move(parts)) | padding(8) |
               frame(FlexibleFrame{.maxWidth = kAll, .maxHeight = kAll, .alignment = Alignment::topLeading});
    }
    bool operator==(const Page&) const { return true; }
};

HeadlessHost::Options pageOptions() {
    HeadlessHost::Options o;
    o.size = {320, 340};
    o.scale = 2;
    return o;
}

// Each kind of change, drawn incrementally, matches the full redraw: to the
// bit with every list drawn directly, within rounding with cached tiles.
TEST(DamageTests, IncrementalFramesMatchFullRedraws) {
    for (bool tiles : {false, true}) {
        auto step = std::make_shared<std::optional<State<int>>>();
        auto options = pageOptions();
        options.tiles = tiles;
        HeadlessHost host(Page{step}, options);
        const double window = host.size().width * host.size().height;
        host.render();
        struct Change {
            const char* name;
            std::function<void()> apply;
            bool small;  // redraws a small part of the window
            bool visible = true;
        };
        const Change changes[] = {
            {"colour", [&] { (*step)->set(1); }, true},
            {"size moving siblings", [&] { (*step)->set(2); }, true},
            {"removal", [&] { (*step)->set(3); }, false},
            {"toggle clicked", [&] { host.click("toggle"); }, true},
            {"scrolled", [&] { host.scroll(host.frame("scroller").center(), 0, 37); }, true},
            {"animation start", [&] { withAnimation(Animation::linear(1), [&] { (*step)->set(4); }); }, true, false},
            {"animation frame", [&] { host.advanceTime(0.3); }, true},
            {"animation end", [&] { host.advanceTime(1); }, true},
            {"nothing", [] {}, true, false},
        };
        for (const auto& c : changes) {
            auto held = host.render();  // held: the next frame must not draw into it
            c.apply();
            auto incremental = host.render();
            if (c.small) {
                EXPECT_LT(area(host.lastDamage()), window / 2) << c.name;
            }
            EXPECT_EQ(area(host.lastDamage()) > 0, c.visible) << c.name;
            EXPECT_EQ(largestDifference(*held, *incremental) > 0, c.visible) << c.name;
            auto full = host.renderAll();
            EXPECT_LE(largestDifference(*incremental, *full), tiles ? 2 : 0) << c.name << (tiles ? " (tiles)" : "");
            EXPECT_NE(held.get(), incremental.get()) << c.name;
        }
        // With nothing else holding the last frame it is drawn into again.
        auto* last = host.render().get();
        (*step)->set(0);
        EXPECT_EQ(host.render().get(), last);
    }
}

// Repeated controls at whole and fractional offsets, some under a clip on a
// pixel fraction: drawn from tiles (the third frame composites what the
// second rasterised) they match drawing directly within rounding.
TEST(DamageTests, TilesMatchDirectDrawing) {
    auto page = [] {
        std::vector<View> rows;
        for (int i = 0; i < 8; ++i) {
            auto on = Binding<bool>::constant(i % 2 == 0);
            rows.push_back(HStack({Toggle("Same", on), Toggle("Row " + std::to_string(i), on),
                                   Capsule{}.stroke(Color::blue, 1.5) | frame(40, 14)}) |
                           offset(i * 0.25, 0));
        }
        return VStack({.spacing = 3}, {VStack({.spacing = 3}, std::move(rows)),
                                      ScrollView(VStack({Toggle("Clipped", Binding<bool>::constant(true)),
                                                         Toggle("Clipped", Binding<bool>::constant(true))})) |
                                          frame(120, 30.3)});
    };
    HeadlessHost::Options o;
    o.size = {240, 320};
    auto direct = HeadlessHost(page(), o).render();
    o.tiles = true;
    for (int frame = 0; frame < 3; ++frame) {
        auto tiled = HeadlessHost(page(), o).render();
        EXPECT_LE(largestDifference(*tiled, *direct), 2) << "frame " << frame;
    }
}

// A card whose sweeping band (a gradient moved past its edges, blended
// source-atop at an opacity, clipped to the card) sits in a compositing
// group with a label; the band's shape, the card's width and the colour
// scheme are the parameters.
struct BandCard {
    bool roundedBand = false;
    double initialWidth = 60;
    ColorScheme initialScheme = ColorScheme::light;
    std::shared_ptr<std::optional<State<double>>> width = std::make_shared<std::optional<State<double>>>();
    std::shared_ptr<std::optional<State<ColorScheme>>> scheme = std::make_shared<std::optional<State<ColorScheme>>>();
    View body(ViewContext& ctx) const {
        auto w = ctx.state(initialWidth);
        auto s = ctx.state(initialScheme);
        *width = w;
        *scheme = s;
        auto gradient = LinearGradient{Gradient::colors({Color::rgb(1, 0, 0, 0), Color(RGBA{1, 0.8, 0, 1}, RGBA{0, 1, 1, 1}),
                                                         Color::rgb(1, 0, 0, 0)}),
                                       UnitPoint{0, 0}, UnitPoint{1, 1}};
        // Corners beyond the clip: the band shows the same pixels either way.
        View band = roundedBand ? View(RoundedRectangle(6).fill(gradient)) : View(Rectangle{}.fill(gradient));
        auto move = [](const std::vector<double>&, Size) { return DrawingEffect{Affine::translation(7.25, -3.5), 0.7}; };
        View card = View(RoundedRectangle(6).fill(Color(RGBA{0.1, 0.3, 0.9, 1}, RGBA{0.8, 0.8, 0.2, 1}))) |
                    frame(w.get(), 24) |
                    overlay(std::move(band) | frame(w.get() + 60, 70) | drawingEffect({0}, move, BlendMode::sourceAtop) |
                            frame(w.get(), 24) | clipped()) |
                    overlay(Text("Aa") | blendMode(BlendMode::sourceAtop)) | compositingGroup();
        return VStack({.spacing = 5}, {card, card | offset(0.25, 0), card | opacity(0.5)}) | padding(10) |
               environment<ColorSchemeKey>(s.get());
    }
    bool operator==(const BandCard&) const { return true; }
};

HeadlessHost::Options cardOptions() {
    HeadlessHost::Options o;
    o.size = {140, 110};
    o.scale = 2;
    return o;
}

// A layer whose one fill covers its clip is painted without a group of its
// own, and a group independent of what lies beneath is composited from a
// kept raster once it is drawn again: both to the bit as drawing every
// group (the rounded band needs its group; the first frame draws every
// group itself).
TEST(DamageTests, LayersWithoutSurfacesMatchGroupsDrawn) {
    auto grouped = HeadlessHost(BandCard{.roundedBand = true}, cardOptions()).render();
    HeadlessHost host(BandCard{}, cardOptions());
    const auto kept = keptRasterComposites();
    EXPECT_EQ(largestDifference(*host.renderAll(), *grouped), 0) << "the band painted directly";
    for (int frame = 1; frame < 4; ++frame)
        EXPECT_EQ(largestDifference(*host.renderAll(), *grouped), 0) << "frame " << frame;
    EXPECT_GT(keptRasterComposites(), kept) << "the cards came from kept rasters";
}

// Kept rasters are found by what the list draws: a new width or colour
// scheme gives the pixels a fresh window draws, never the kept ones.
TEST(DamageTests, KeptRastersFollowSizeAndColourScheme) {
    BandCard card;
    HeadlessHost host(card, cardOptions());
    for (int frame = 0; frame < 3; ++frame) host.renderAll();
    struct Change {
        const char* name;
        double width;
        ColorScheme scheme;
    };
    for (const Change& c : {Change{"narrower", 44, ColorScheme::light}, Change{"dark", 44, ColorScheme::dark},
                            Change{"wider and light", 70, ColorScheme::light}}) {
        (*card.width)->set(c.width);
        (*card.scheme)->set(c.scheme);
        auto fresh = HeadlessHost(BandCard{.initialWidth = c.width, .initialScheme = c.scheme}, cardOptions()).render();
        EXPECT_EQ(largestDifference(*host.render(), *fresh), 0) << c.name << ", incremental";
        for (int frame = 0; frame < 3; ++frame) host.renderAll();
        EXPECT_EQ(largestDifference(*host.renderAll(), *fresh), 0) << c.name << ", kept";
    }
}

}  // namespace damage_tests
