// Format sniffing, decoding to a bound while decoding, and downsampling
// of decoded images.

#include <gtest/gtest.h>

#include "TestImages.h"
#include "nvk/ImageDecoding.h"
#include "nvk/ImageManager.h"
#include "nvk/ImageProcessing.h"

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
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, ImageFormat::unknown},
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

}  // namespace nvk::image_decoding_tests
