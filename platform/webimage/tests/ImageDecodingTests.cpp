// Format sniffing, decoding to a bound while decoding, and downsampling
// of decoded images.

#include <gtest/gtest.h>
#include <png.h>

#include "TestImages.h"
#include "nvk/ImageDecoding.h"
#include "nvk/ImageManager.h"
#include "nvk/ImageProcessing.h"

#include <cairo.h>

namespace nvk::image_decoding_tests {

TEST(ImageDecoding, SniffsPNGJPEGAndGIFFromMoreThanEightBytes) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        ImageFormat format;
    };
    const Case cases[] = {
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, ImageFormat::png},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ImageFormat::unknown},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0}, ImageFormat::jpeg},
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}, ImageFormat::gif},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, ImageFormat::webp},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, ImageFormat::unknown},
        {{'h', 'e', 'l', 'l', 'o', ' ', 't', 'e', 'x', 't'}, ImageFormat::unknown},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(imageFormat(cases[i].bytes), cases[i].format) << i;
}

TEST(ImageDecoding, ABoundDecodesToItsLongerSideKeepingTheAspectAndNeverEnlarges) {
    auto jpeg = test::jpegImage(800, 600);
    struct Case {
        std::optional<Size> bound;
        int w, h;
    };
    const Case cases[] = {
        {std::nullopt, 800, 600}, {Size{120, 120}, 120, 90}, {Size{40, 200}, 200, 150}, {Size{2000, 2000}, 800, 600}};
    for (const auto& c : cases) {
        auto image = decodeImage(jpeg, c.bound);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.w);
        EXPECT_EQ(image->pixelHeight(), c.h);
        EXPECT_EQ(image->size(), (Size{static_cast<double>(c.w), static_cast<double>(c.h)}));
    }
    auto png = decodeImage(test::pngImage(20, 10, {255, 0, 0}, {0, 0, 255}));
    ASSERT_TRUE(png);
    auto small = downsampledImage(png, {10, 10});
    EXPECT_EQ(small->pixelWidth(), 10);
    EXPECT_EQ(small->pixelHeight(), 5);
    EXPECT_EQ(downsampledImage(png, {100, 100}), png);
}

TEST(ImageDecoding, GarbageAndCutOffBytesDecodeToNothing) {
    auto png = test::pngImage(16, 16, {0, 0, 0}, {255, 255, 255});
    std::vector<std::uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    EXPECT_FALSE(decodeImage(cut));
    EXPECT_FALSE(decodeImage(std::vector<std::uint8_t>(100, 0x41)));
    EXPECT_FALSE(decodeImage(std::vector<std::uint8_t>{}));
}

TEST(ImageDecoding, ProcessorsDecodeBytesAndDownsampleImagesWithDistinctIdentifiers) {
    ImageOptions options;
    auto data = std::make_shared<const std::vector<std::uint8_t>>(test::jpegImage(400, 200));
    DownsamplingImageProcessor p120({120, 120});
    EXPECT_EQ(p120.identifier(), "nvk.webimage.DownsamplingImageProcessor(120, 120)");
    EXPECT_NE(p120.identifier(), DownsamplingImageProcessor({120, 60}).identifier());
    EXPECT_EQ(DefaultImageProcessor::shared()->identifier(), "");
    auto decoded = p120.process(data, options);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 120);
    EXPECT_EQ(decoded->pixelHeight(), 60);
    auto full = DefaultImageProcessor::shared()->process(data, options);
    EXPECT_EQ(full->pixelWidth(), 400);
    EXPECT_EQ(p120.process(full, options)->pixelWidth(), 120);
}

// White on the left half of a 40-pixel-wide image, black (or the palette's
// transparent entry) on the right.
std::uint8_t halves(std::uint32_t x, std::uint32_t) { return x < 20 ? 255 : 0; }
std::uint8_t paletteHalves(std::uint32_t x, std::uint32_t) { return x < 20 ? 3 : 1; }

std::vector<std::uint8_t> hugeGreyPNG(std::uint32_t width, std::uint32_t height) {
    return test::libpngImage({width, height, PNG_COLOR_TYPE_GRAY, 1}, nullptr);
}

std::uint32_t pixelAt(const NSImage& image, int x, int y) {
    cairo_surface_t* s = image.bitmapSurface();
    cairo_surface_flush(s);
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                  static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s))[x];
}

TEST(ImageDecoding, TheDeclaredSizeIsReadFromTheHeaderWithoutDecoding) {
    // A VP8L header: signature, then width - 1 and height - 1 in 14 bits each.
    const std::uint32_t vp8l = (300 - 1) | ((200 - 1) << 14);
    std::vector<std::uint8_t> webp = {'R', 'I', 'F', 'F', 18, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 5, 0, 0, 0, 0x2F,
                                      static_cast<std::uint8_t>(vp8l), static_cast<std::uint8_t>(vp8l >> 8),
                                      static_cast<std::uint8_t>(vp8l >> 16), static_cast<std::uint8_t>(vp8l >> 24), 0};
    auto png = test::pngImage(64, 32, {0, 0, 0}, {0, 0, 0});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<ImagePixelSize> size;
    };
    const Case cases[] = {
        {"png", png, ImagePixelSize{64, 32}},
        {"png header only", {png.begin(), png.begin() + 33}, ImagePixelSize{64, 32}},
        {"jpeg", test::jpegImage(48, 24), ImagePixelSize{48, 24}},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0xC8, 0x00}, ImagePixelSize{300, 200}},
        {"webp", webp, ImagePixelSize{300, 200}},
        {"png cut in its header", {png.begin(), png.begin() + 20}, std::nullopt},
        {"png without IHDR first", [&] {
             auto b = png;
             b[12] = 'X';
             return b;
         }(), std::nullopt},
        {"jpeg without a frame", {0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0, 0}, std::nullopt},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 't', 'e', 'x', 't'}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(declaredPixelSize(c.bytes), c.size) << c.name;
}

TEST(ImageDecoding, AnImageDeclaringMorePixelsThanTheBoundIsRefusedBeforeItsPixels) {
    // 20000 x 20000 in about 60 KB: decoding it whole would take 1.5 GiB.
    auto huge = hugeGreyPNG(20000, 20000);
    EXPECT_TRUE(exceedsMaximumPixelArea(huge));
    EXPECT_FALSE(decodeImage(huge, Size{120, 120}));
    EXPECT_FALSE(decodeImage(huge));
    EXPECT_TRUE(exceedsMaximumPixelArea(hugeGreyPNG(8193, 8192)));
    EXPECT_FALSE(exceedsMaximumPixelArea(hugeGreyPNG(8192, 8192)));
    // A GIF's logical screen counts, however small its frames.
    EXPECT_TRUE(exceedsMaximumPixelArea(std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(ImageDecoding, PNGsDecodeStraightToTheBoundInEveryColourTypeDepthAndInterlacing) {
    struct Case {
        const char* name;
        test::TestPNGFormat format;
        std::uint32_t right;  // premultiplied ARGB of the right half
    };
    const std::uint32_t black = 0xFF000000, clear = 0;
    const Case cases[] = {
        {"grey 1-bit", {40, 20, PNG_COLOR_TYPE_GRAY, 1}, black},
        {"grey 16-bit", {40, 20, PNG_COLOR_TYPE_GRAY, 16}, black},
        {"grey and alpha", {40, 20, PNG_COLOR_TYPE_GRAY_ALPHA, 8}, clear},
        {"rgb", {40, 20, PNG_COLOR_TYPE_RGB, 8}, black},
        {"rgba 16-bit", {40, 20, PNG_COLOR_TYPE_RGB_ALPHA, 16}, clear},
        {"palette with a transparent entry", {40, 20, PNG_COLOR_TYPE_PALETTE, 8}, clear},
        {"rgb interlaced", {40, 20, PNG_COLOR_TYPE_RGB, 8, true}, black},
        {"rgba interlaced", {40, 20, PNG_COLOR_TYPE_RGB_ALPHA, 8, true}, clear},
    };
    for (const auto& c : cases) {
        auto bytes = test::libpngImage(c.format, c.format.colorType == PNG_COLOR_TYPE_PALETTE ? paletteHalves : halves);
        for (std::optional<Size> bound : {std::optional<Size>{}, std::optional<Size>{Size{10, 10}}}) {
            auto image = decodeImage(bytes, bound);
            ASSERT_TRUE(image) << c.name;
            const int w = bound ? 10 : 40, h = bound ? 5 : 20;
            EXPECT_EQ(image->pixelWidth(), w) << c.name;
            EXPECT_EQ(image->pixelHeight(), h) << c.name;
            for (int y : {0, h - 1}) {
                EXPECT_EQ(pixelAt(*image, 0, y), 0xFFFFFFFFu) << c.name << " " << w;
                EXPECT_EQ(pixelAt(*image, w / 2 - 1, y), 0xFFFFFFFFu) << c.name << " " << w;
                EXPECT_EQ(pixelAt(*image, w / 2, y), c.right) << c.name << " " << w;
                EXPECT_EQ(pixelAt(*image, w - 1, y), c.right) << c.name << " " << w;
            }
        }
    }
    // A box averages what it holds, premultiplied: half white, half clear.
    auto straddling = decodeImage(test::libpngImage({40, 20, PNG_COLOR_TYPE_RGB_ALPHA, 8}, halves), Size{1, 1});
    ASSERT_TRUE(straddling);
    EXPECT_EQ(pixelAt(*straddling, 0, 0), 0x80808080u);
}

}  // namespace nvk::image_decoding_tests
