// The box blur and the shrinking under materials against plain
// definitions, and materials drawn in part or again against whole frames.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../src/Blur.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/Gradient.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/MaterialBackdrop.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/State.h"

namespace blur_tests {

using namespace nvk::ui;

// Running averages taken one channel, one line and one pixel at a time,
// with rounded integer division: what the blur must equal.
void plainBoxBlur(std::vector<std::uint8_t>& data, int width, int height, int channels, double sigma, bool clamp) {
    // `step` is the byte distance between neighbours in a line and `lineStep` the distance between
    // lines, so the same code averages along rows or columns depending on the arguments.
    auto pass = [&](int count, int lines, int step, int lineStep, int radius) {
        // A line's averages wait here until the line is finished. Written back at once, they would
        // be read again by the windows of the following pixels.
        std::vector<int> out(static_cast<std::size_t>(count));
        const int window = 2 * radius + 1;
        for (int c = 0; c < channels; ++c)
            for (int line = 0; line < lines; ++line) {
                // Beyond either end, clamping repeats the edge pixel. Without it the missing
                // pixels count as 0 while the sum is still divided by the full window, so the
                // edges fade.
                auto at = [&](int i) -> int {
                    if (i < 0) i = clamp ? 0 : -1;
                    if (i >= count) i = clamp ? count - 1 : -1;
                    return i < 0 ? 0 : data[static_cast<std::size_t>(line * lineStep + i * step + c)];
                };
                for (int i = 0; i < count; ++i) {
                    int sum = 0;
                    for (int k = i - radius; k <= i + radius; ++k) sum += at(k);
                    // Adding half the window rounds to the nearest value: with radius 1 the window
                    // is 3, and a sum of 5 gives (5 + 1) / 3 = 2, where plain division gives 1.
                    out[static_cast<std::size_t>(i)] = (sum + window / 2) / window;
                }
                for (int i = 0; i < count; ++i)
                    data[static_cast<std::size_t>(line * lineStep + i * step + c)] = static_cast<std::uint8_t>(out[static_cast<std::size_t>(i)]);
            }
    };
    // The sizes come from the library's own helper, so the comparison covers the averaging and not
    // the choice of boxes. Each size works on the result of the one before, and since every pass
    // rounds, a different order of passes could change bytes.
    for (int size : nvk::ui::detail::boxSizes(sigma)) {
        // A size of 5 gives radius 2 and so a window of 5 again; a size of 1 gives radius 0, which
        // would change nothing and is skipped.
        const int r = (size - 1) / 2;
        if (r <= 0) continue;
        // For the 7 by 3 image with one channel, the row pass steps 1 byte within a line and 7
        // between lines; the column pass after it steps 7 and 1.
        pass(width, height, channels, width * channels, r);
        pass(height, width, width * channels, channels, r);
    }
}

// A fixed seed gives the same bytes on each run, so a failing case can be repeated.
std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(random() & 0xFF);
    return v;
}

TEST(BlurTests, BoxBlurEqualsThePlainRunningAverages) {
    struct Case {
        int width, height, channels;
        double sigma;
    };
    // The shapes include a single pixel, images narrow in one direction, and a sigma far larger
    // than the image (70 on 17 by 9), where edge handling decides much of the result.
    const Case cases[] = {
        {1, 1, 4, 3},  {7, 3, 1, 0.8}, {33, 17, 4, 3}, {33, 17, 1, 12}, {64, 5, 4, 26},
        {5, 64, 4, 26}, {40, 40, 1, 2.5}, {17, 9, 4, 70},
    };
    for (const auto& c : cases) {
        for (bool clamp : {false, true}) {
            const std::size_t rowBytes = static_cast<std::size_t>(c.width * c.channels);
            // The seed comes from the size, 7 * 31 + 3 = 220 for 7 by 3, so both clamp settings
            // start from the same noise.
            auto expected = noise(rowBytes * static_cast<std::size_t>(c.height), static_cast<unsigned>(c.width * 31 + c.height));
            // The blur takes a stride; give it a wider one than the row.
            const std::size_t stride = rowBytes + 12;
            // The bytes between the end of a row and the stride hold 0xEE, so a write past the row
            // shows up in the count below.
            std::vector<std::uint8_t> actual(stride * static_cast<std::size_t>(c.height), 0xEE);
            for (int y = 0; y < c.height; ++y)
                std::copy_n(expected.begin() + static_cast<std::ptrdiff_t>(rowBytes) * y, rowBytes,
                            actual.begin() + static_cast<std::ptrdiff_t>(stride) * y);
            // This blurs `expected` in place, so the copy into `actual` has to come first;
            // afterwards both sides have started from the same input.
            plainBoxBlur(expected, c.width, c.height, c.channels, c.sigma, clamp);
            nvk::ui::detail::boxBlur(actual.data(), c.width, c.height, static_cast<int>(stride), c.channels, c.sigma, clamp);
            // Differences are counted and asserted once, so a broken case prints one line naming
            // its parameters instead of one line per byte.
            int wrong = 0;
            for (int y = 0; y < c.height; ++y) {
                for (std::size_t x = 0; x < rowBytes; ++x)
                    wrong += actual[stride * static_cast<std::size_t>(y) + x] != expected[rowBytes * static_cast<std::size_t>(y) + x];
                for (std::size_t x = rowBytes; x < stride; ++x) wrong += actual[stride * static_cast<std::size_t>(y) + x] != 0xEE;
            }
            EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << "x" << c.channels << " sigma " << c.sigma << " clamp " << clamp;
        }
    }
}

TEST(BlurTests, ShrinkingAveragesBlocksAndCountsOutsideAsTransparent) {
    const int width = 23, height = 13, stride = width * 4;
    const auto source = noise(static_cast<std::size_t>(stride * height), 7);
    // `x` and `y` are in source pixels and may be negative, while the output size is in shrunk
    // pixels: {2, -3, -1, 14, 8} covers source columns -3 to 24 and rows -1 to 14.
    struct Case {
        int factor, x, y, outWidth, outHeight;
    };
    // Inside, overlapping every edge, and wholly outside.
    const Case cases[] = {{1, 2, 3, 5, 4}, {2, -3, -1, 14, 8}, {4, -6, -5, 9, 6}, {4, 20, 10, 3, 3}, {4, 40, 0, 2, 2}};
    for (const auto& c : cases) {
        cairo_surface_t* small = nvk::ui::detail::shrinkImage(source.data(), width, height, stride, c.x, c.y, c.outWidth,
                                                              c.outHeight, c.factor);
        // Cairo requires a flush before a surface's pixels are read directly. The stride is asked
        // for as well, since rows may be padded.
        cairo_surface_flush(small);
        const std::uint8_t* out = cairo_image_surface_get_data(small);
        const int outStride = cairo_image_surface_get_stride(small);
        int wrong = 0;
        for (int j = 0; j < c.outHeight; ++j)
            for (int i = 0; i < c.outWidth; ++i)
                for (int ch = 0; ch < 4; ++ch) {
                    // Pixels outside add nothing but still count in the divisor. With factor 2 at
                    // (-3, -1), the second block of the first row touches only source pixel (0,
                    // 0), so a byte of 200 there becomes (200 + 2) / 4 = 50.
                    int sum = 0;
                    for (int dy = 0; dy < c.factor; ++dy)
                        for (int dx = 0; dx < c.factor; ++dx) {
                            const int sx = c.x + i * c.factor + dx, sy = c.y + j * c.factor + dy;
                            if (sx >= 0 && sx < width && sy >= 0 && sy < height) sum += source[static_cast<std::size_t>(sy * stride + sx * 4 + ch)];
                        }
                    const int n = c.factor * c.factor;
                    wrong += out[j * outStride + i * 4 + ch] != (sum + n / 2) / n;
                }
        EXPECT_EQ(wrong, 0) << "factor " << c.factor << " at " << c.x << "," << c.y;
        cairo_surface_destroy(small);
    }
}

// A material painted straight onto a surface under a clip draws, inside the
// clip, exactly what it draws there without one: only the visible part is
// blurred, and its shrinking blocks stay on the same pixels.
TEST(BlurTests, MaterialUnderAClipDrawsWhatTheWholeDrawsThere) {
    // `none` paints the stripes alone, which lets the test tell a drawn material from an untouched
    // background.
    enum class Mode { none, whole, clipped };
    auto paint = [](Mode mode) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
        cairo_t* cr = cairo_create(s);
        cairo_pattern_t* stripes = cairo_pattern_create_linear(0, 0, 37, 11);
        cairo_pattern_add_color_stop_rgb(stripes, 0, 1, 0, 0);
        cairo_pattern_add_color_stop_rgb(stripes, 1, 0, 0.3, 1);
        cairo_pattern_set_extend(stripes, CAIRO_EXTEND_REFLECT);
        cairo_set_source(cr, stripes);
        cairo_paint(cr);
        cairo_pattern_destroy(stripes);
        // The scale comes after the stripes are painted, so they are laid out in pixels, while the
        // clip and the material below are in units of two pixels.
        cairo_scale(cr, 2, 2);
        if (mode == Mode::clipped) {
            // At scale 2 this is columns 83 to 148 and rows 54 to 96, exactly the pixels compared
            // below. Its edges fall on whole pixels, so no partly covered pixel blurs the
            // comparison.
            cairo_rectangle(cr, 41.5, 27, 33, 21.5);
            cairo_clip(cr);
        }
        if (mode != Mode::none) paintMaterialBackdrop(cr, nvk::Rect(10, 10, 120, 70), Material::thick, false);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        return s;
    };
    cairo_surface_t* none = paint(Mode::none);
    cairo_surface_t* whole = paint(Mode::whole);
    cairo_surface_t* part = paint(Mode::clipped);
    const auto* n = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(none));
    const auto* a = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(whole));
    const auto* b = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(part));
    // Pixels are read as 32-bit values, so the byte stride is divided by 4.
    const int stride = cairo_image_surface_get_stride(whole) / 4;
    int differing = 0, drawn = 0;
    for (int y = 54; y < 97; ++y)
        for (int x = 83; x < 149; ++x) {
            differing += a[y * stride + x] != b[y * stride + x];
            // Without this count, two surfaces on which no material was drawn would also pass as
            // equal.
            drawn += a[y * stride + x] != n[y * stride + x];
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, 0);
    for (auto* s : {none, whole, part}) cairo_surface_destroy(s);
}

// Kept blurred backdrops are used only for the same pixels beneath: a
// material over a changed backdrop draws what a new window of it draws.
struct Backdrop {
    // The body stores its state handle here for the test to set. It is empty until the body has
    // first run, so a render must come before it is dereferenced.
    std::shared_ptr<std::optional<State<int>>> out;
    View body(ViewContext& ctx) const {
        auto hue = ctx.state(0);
        *out = hue;
        View beneath = LinearGradient{Gradient::colors({hue.get() == 0 ? Color::blue : Color::green, Color::red}),
                                      UnitPoint::top(), UnitPoint::bottom()};
        return ZStack({std::move(beneath), Color::clear | frame(120, 60) | background(Material::thick)});
    }
    // Any two values compare equal, so a comparison reports no change; the colour changes through
    // the state alone.
    bool operator==(const Backdrop&) const { return true; }
};

TEST(BlurTests, MaterialFollowsItsBackdropAcrossFrames) {
    const HeadlessHost::Options options{.size = {200, 140}, .scale = 2};
    auto hue = std::make_shared<std::optional<State<int>>>();
    HeadlessHost host(Backdrop{hue}, options);
    auto first = host.renderAll();
    auto again = host.renderAll();
    EXPECT_EQ(first->pixelAt({100, 70}), again->pixelAt({100, 70}));
    (*hue)->set(1);
    auto changed = host.renderAll();
    auto fresh = std::make_shared<std::optional<State<int>>>();
    HeadlessHost other(Backdrop{fresh}, options);
    // This first render runs the body and so fills `fresh`, which the next line dereferences.
    other.render();
    (*fresh)->set(1);
    auto expected = other.renderAll();
    // The material spans 40 to 160 across and 40 to 100 down, so three points lie on it and (100,
    // 10) on the bare gradient.
    for (Point p : {Point{100, 70}, Point{45, 45}, Point{155, 95}, Point{100, 10}}) {
        EXPECT_EQ(changed->pixelAt(p), expected->pixelAt(p)) << p.x << "," << p.y;
    }
    // The change must be visible through the material, or the equalities above could hold between
    // unchanged pictures.
    EXPECT_NE(changed->pixelAt({100, 70}), first->pixelAt({100, 70}));
}

}  // namespace blur_tests
