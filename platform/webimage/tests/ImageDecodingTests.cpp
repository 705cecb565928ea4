// Format sniffing, decoding to a bound while decoding, and downsampling
// of decoded images.

#include <gtest/gtest.h>
#include <png.h>

#include "TestImages.h"
#include "nvk/ImageDecoding.h"
#include "nvk/ImageManager.h"
#include "nvk/ImageProcessing.h"

#include <cairo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace nvk::image_decoding_tests {

TEST(ImageDecoding, SniffsPNGJPEGAndGIFFromMoreThanEightBytes) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        ImageFormat format;
    };
    // The first two cases differ by one byte: a bare eight-byte PNG signature is too short to be
    // recognised. RIFF alone is not enough either, since the tag at offset 8 separates WebP from
    // other RIFF files.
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
    // The longer side of the bound limits the longer side of the image, whichever way each is
    // turned. For 800 x 600, Size{40, 200} allows 200, a scale of 1/4, which gives 200 x 150
    // although the bound is only 40 wide. A bound of 2000 leaves the size alone.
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
    // Compares pointers: an image that already fits comes back as the same object, not a copy.
    EXPECT_EQ(downsampledImage(png, {100, 100}), png);
}

TEST(ImageDecoding, GarbageAndCutOffBytesDecodeToNothing) {
    auto png = test::pngImage(16, 16, {0, 0, 0}, {255, 255, 255});
    // Half the file starts like a PNG but ends early, which must give no image rather than a
    // partly filled one.
    std::vector<std::uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    EXPECT_FALSE(decodeImage(cut));
    // A hundred equal bytes match no known signature.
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
    // The bound of 120 scales 400 x 200 by 0.3, giving 120 x 60.
    EXPECT_EQ(decoded->pixelWidth(), 120);
    EXPECT_EQ(decoded->pixelHeight(), 60);
    auto full = DefaultImageProcessor::shared()->process(data, options);
    EXPECT_EQ(full->pixelWidth(), 400);
    // Here the item holds a decoded image instead of bytes, which takes the other branch of
    // process and must reach the same width.
    EXPECT_EQ(p120.process(full, options)->pixelWidth(), 120);
}

// White on the left half of a 40-pixel-wide image, black (or the palette's
// transparent entry) on the right.
std::uint8_t halves(std::uint32_t x, std::uint32_t) { return x < 20 ? 255 : 0; }
// These are palette indices, not grey levels: the expected colours need entry 3 to be opaque white
// and entry 1 to be transparent.
std::uint8_t paletteHalves(std::uint32_t x, std::uint32_t) { return x < 20 ? 3 : 1; }

// One bit a pixel keeps large test images cheap: a row of 20,000 pixels is 2,500 bytes plus its
// filter byte before compression.
std::vector<std::uint8_t> hugeGreyPNG(std::uint32_t width, std::uint32_t height) {
    return test::libpngImage({width, height, PNG_COLOR_TYPE_GRAY, 1}, nullptr);
}

// Returns the premultiplied ARGB value as a native-endian word. The flush completes pending
// drawing before the memory is read, and since the stride counts bytes, the row offset is added
// before the cast and the column after it.
std::uint32_t pixelAt(const NSImage& image, int x, int y) {
    cairo_surface_t* s = image.bitmapSurface();
    cairo_surface_flush(s);
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                  static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s))[x];
}

TEST(ImageDecoding, TheDeclaredSizeIsReadFromTheHeaderWithoutDecoding) {
    // A VP8L header: signature, then width - 1 and height - 1 in 14 bits each.
    const std::uint32_t vp8l = (300 - 1) | ((200 - 1) << 14);
    // The packed sizes are stored low byte first: 299 | 199 << 14 is 0x31C12B, so the bytes are 2B
    // C1 31 00.
    std::vector<std::uint8_t> webp = {'R', 'I', 'F', 'F', 18, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 5, 0, 0, 0, 0x2F,
                                      static_cast<std::uint8_t>(vp8l), static_cast<std::uint8_t>(vp8l >> 8),
                                      static_cast<std::uint8_t>(vp8l >> 16), static_cast<std::uint8_t>(vp8l >> 24), 0};
    auto png = test::pngImage(64, 32, {0, 0, 0}, {0, 0, 0});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<ImagePixelSize> size;
    };
    // The cut points follow the PNG layout: 8 signature bytes plus a 25-byte IHDR chunk make 33,
    // enough for the size. Cut at 20, the width is there but the height, at offsets 20 to 23, is
    // not. The GIF stores its sides low byte first, so 2C 01 is 300 and C8 00 is 200.
    const Case cases[] = {
        {"png", png, ImagePixelSize{64, 32}},
        {"png header only", {png.begin(), png.begin() + 33}, ImagePixelSize{64, 32}},
        {"jpeg", test::jpegImage(48, 24), ImagePixelSize{48, 24}},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0xC8, 0x00}, ImagePixelSize{300, 200}},
        {"webp", webp, ImagePixelSize{300, 200}},
        {"png cut in its header", {png.begin(), png.begin() + 20}, std::nullopt},
        {"png without IHDR first", [&] {
             auto b = png;
             // Offset 12 is the first letter of the first chunk's type, after the 8-byte signature
             // and the 4-byte length.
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
    // A small bound does not help: the declared size decides, not the size asked for.
    EXPECT_FALSE(decodeImage(huge, Size{120, 120}));
    EXPECT_FALSE(decodeImage(huge));
    // The limit itself is allowed: 8192 x 8192 is 67,108,864 pixels and passes, while one more
    // column adds 8,192 and is refused.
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
    // Premultiplied values: opaque black keeps its alpha, while a fully transparent pixel is zero
    // in every channel.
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
        // Without a bound the 40 x 20 source keeps its size. With 10 x 10 it becomes 10 x 5, each
        // target pixel averaging a 4 x 4 box. The colour edge at column 20 falls on the box edge
        // at column 5, so no box mixes the halves and exact colours can be expected.
        for (std::optional<Size> bound : {std::optional<Size>{}, std::optional<Size>{Size{10, 10}}}) {
            auto image = decodeImage(bytes, bound);
            ASSERT_TRUE(image) << c.name;
            const int w = bound ? 10 : 40, h = bound ? 5 : 20;
            EXPECT_EQ(image->pixelWidth(), w) << c.name;
            EXPECT_EQ(image->pixelHeight(), h) << c.name;
            // The first and last rows are checked at both outer columns and on both sides of the
            // edge, which would show a shifted column or a row left unwritten.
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
    // All 800 source pixels fall into one box. Half of them add 255 to each channel, so the
    // rounded average is (400 * 255 + 400) / 800 = 128, or 0x80, in alpha and colour alike.
    EXPECT_EQ(pixelAt(*straddling, 0, 0), 0x80808080u);
}

// A PNG of the given size and interlacing whose only pixel data is one
// empty zlib stream: a few dozen bytes.
std::vector<std::uint8_t> declaringPNG(std::uint32_t width, std::uint32_t height, bool interlaced) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Appends one chunk: big-endian length, type, data, CRC. The length counts the data alone,
    // while the CRC covers type and data, which is why the two are joined in typed first.
    const auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
        const auto put32 = [&](std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
        };
        put32(static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        out.insert(out.end(), typed.begin(), typed.end());
        put32(static_cast<std::uint32_t>(::crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    };
    std::vector<std::uint8_t> header;
    for (std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    // With the two 4-byte sides before them, these five bytes fill the 13 that IHDR requires; the
    // last one selects Adam7 interlacing.
    header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    chunk("IHDR", header);
    // The whole file is 65 bytes: 8 of signature, 25 for IHDR, 20 for this chunk and 12 for IEND.
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return out;
}

// Runs work in a child process; how far its resident memory rose above
// what it held at the start (VmHWM against VmRSS, in KiB).
long peakRiseKiB(const std::function<void()>& work) {
    // Returns the number after a label at the start of a line in the process status; stol skips
    // the blanks before it and stops at the unit. Gives -1 if no line has the label.
    const auto field = [](const char* name) {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(name, 0) == 0) return std::stol(line.substr(std::strlen(name)));
        }
        return -1L;
    };
    int channel[2];
    if (::pipe(channel) != 0) return -1;
    // A new child for each measurement has its own memory counters, so a high peak in one run
    // cannot hide the rise in the next.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        const long before = field("VmRSS:");
        work();
        const long rise = field("VmHWM:") - before;
        [[maybe_unused]] const auto written = ::write(channel[1], &rise, sizeof rise);
        ::_exit(0);
    }
    ::close(channel[1]);
    long rise = -1;
    // If work ends the child early, nothing is written and the pipe closes, so the read comes up
    // short and -1 is reported. This relies on the parent having closed its own write end;
    // otherwise the read would wait forever.
    if (::read(channel[0], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) rise = -1;
    ::close(channel[0]);
    // Reaps the child so that it does not stay behind as a zombie; the status itself is not used.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return rise;
}

// 16,385 x 4,095 passes the pixel area; fitted to the 16,384 side limit,
// an interlaced one would keep sums for every target row (over 1 GiB):
// refused before any of it exists, with or without a bound, by every
// processor. Non-interlaced, it streams a row at a time.
TEST(ImageDecoding, AnInterlacedPNGWhoseDecodeWouldPassTheBudgetIsRefusedBeforeItAllocates) {
    const auto interlaced = declaringPNG(16385, 4095, true);
    EXPECT_LT(interlaced.size(), 80u);
    // 16,385 x 4,095 is 67,096,575 pixels, just under the 67,108,864 allowed, so the area check
    // alone does not stop this image.
    EXPECT_FALSE(exceedsMaximumPixelArea(interlaced));
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(interlaced);
    const DownsamplingImageProcessor bounded({6000, 6000});
    // Each way from bytes to an image is listed, because the refusal has to hold whichever one a
    // caller takes.
    const std::pair<const char*, std::function<std::shared_ptr<NSImage>()>> paths[] = {
        {"no bound", [&] { return decodeImage(interlaced); }},
        {"bound 6000", [&] { return decodeImage(interlaced, Size{6000, 6000}); }},
        {"default processor", [&] { return DefaultImageProcessor::shared()->process(bytes, ImageOptions{}); }},
        {"downsampling processor", [&] { return bounded.process(bytes, ImageOptions{}); }},
        {"disk cache entry", [&] { return DefaultCacheSerializer::shared()->image(interlaced, ImageOptions{}); }},
    };
    for (const auto& [name, decode] : paths) {
        const long rise = peakRiseKiB([&] {
            // An image here means the refusal failed. Exiting before the rise is written makes
            // peakRiseKiB return -1, which the first expectation below reports.
            if (decode()) std::_Exit(1);
        });
        EXPECT_GE(rise, 0) << name;
        // 4 MiB leaves room for small allocations yet is far below either decode: even at the 6000
        // bound, about 6000 x 1500 target pixels with 20 bytes of sums each would take some 180
        // MB.
        EXPECT_LT(rise, 4 * 1024) << name;
    }
}

}  // namespace nvk::image_decoding_tests
