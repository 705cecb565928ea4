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

}  // namespace nvk::test
