#pragma once
// Encoded test images made in memory, so no binary fixture is kept: a
// two-colour PNG (left half one colour, right half the other) and a JPEG
// of a horizontal gradient.

#include <cstdint>
#include <vector>

namespace nvk::test {

struct TestRGB {
    std::uint8_t r, g, b;
};

std::vector<std::uint8_t> pngImage(int width, int height, TestRGB left, TestRGB right);
std::vector<std::uint8_t> jpegImage(int width, int height, int quality = 85);

// A PNG written by libpng, row by row: colorType and bitDepth as libpng
// spells them (a palette image gets a four-entry palette with entry 1
// transparent), Adam7 when interlaced. pixel(x, y) gives each sample's
// value (the palette index, or the value of every channel, scaled to the
// depth); without it every sample is 0, which makes a huge image cheap: the
// deflate stream of 1-bit grey zeros is about a thousandth of the pixels.
struct TestPNGFormat {
    std::uint32_t width, height;
    int colorType;
    int bitDepth = 8;
    bool interlaced = false;
};
std::vector<std::uint8_t> libpngImage(const TestPNGFormat& format, std::uint8_t (*pixel)(std::uint32_t x, std::uint32_t y));

}  // namespace nvk::test
