/*
 * Compares a rendered bitmap with a stored PNG and turns the outcome into a test result. The steps
 * run from cheap to costly: record mode and a missing reference return first, then unequal sizes,
 * and only then are the pixels walked. That walk gathers a count, a bounding box and a tally of
 * colour changes, which are used only if the share of differing pixels is too large. Images go to
 * the output folder only on such failures.
 */
#include "nvk/ui/ReferenceImage.h"

#include <cairo.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace nvk::test_support {

namespace {

// Clamps first, so 1.2 gives 255 and -0.1 gives 0. Both the comparison and the printed colours use
// this rounding, so a logged colour is the one that was compared.
int channel(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// The limit itself still matches: with a tolerance of 3, channel values 100 and 103 are equal and
// 100 and 104 differ. One channel over the limit is enough.
bool differs(const ui::RGBA& a, const ui::RGBA& b, int tolerance) {
    return std::abs(channel(a.red) - channel(b.red)) > tolerance || std::abs(channel(a.green) - channel(b.green)) > tolerance ||
           std::abs(channel(a.blue) - channel(b.blue)) > tolerance || std::abs(channel(a.alpha) - channel(b.alpha)) > tolerance;
}

std::string hex(const ui::RGBA& c) {
    // Holds '#', eight hex digits and the closing null: ten characters exactly.
    char out[10];
    std::snprintf(out, sizeof out, "#%02x%02x%02x%02x", channel(c.red), channel(c.green), channel(c.blue), channel(c.alpha));
    return out;
}

std::string commonest(const std::map<std::pair<std::string, std::string>, long>& changes) {
    // On a tie max_element keeps the first entry, and the map is sorted by its keys, so the same
    // pair of images gives the same log text.
    auto best = std::max_element(changes.begin(), changes.end(), [](auto& a, auto& b) { return a.second < b.second; });
    if (best == changes.end()) return "none";
    return best->first.first + " to " + best->first.second + " (" + std::to_string(best->second) + " pixels)";
}

// Differing pixels red, the rest a faded grey of the actual image.
std::shared_ptr<ui::Bitmap> differenceImage(const ui::Bitmap& actual, const ui::Bitmap& reference, int tolerance) {
    // Both images must have the same pixel size, since the loops run over the actual one's; the
    // caller has returned already if they differ.
    int w = actual.pixelWidth(), h = actual.pixelHeight();
    auto out = ui::Bitmap::create(w, h, actual.scale());
    cairo_surface_t* s = out->surface();
    // Cairo needs a flush before its pixels are touched directly and mark_dirty afterwards, or it
    // may work from stale contents.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        // Rows are stepped by the stride in bytes, which can be larger than the width times four.
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            ui::RGBA a = actual.pixel(x, y);
            if (differs(a, reference.pixel(x, y), tolerance)) {
                row[x] = 0xffff0000u;
            } else {
                // Squeezes the mean brightness into 192 to 255: black becomes 192 and white 192 +
                // 63 = 255. The copy stays pale enough for the red to stand out.
                auto g = static_cast<std::uint32_t>(192 + channel((a.red + a.green + a.blue) / 3) / 4);
                row[x] = 0xff000000u | (g << 16) | (g << 8) | g;
            }
        }
    }
    cairo_surface_mark_dirty(s);
    return out;
}

}  // namespace

::testing::AssertionResult matchesReferenceImage(const ui::Bitmap& actual, const std::string& referenceDir,
                                                 const std::string& outputDir, const std::string& name,
                                                 ReferenceImageTolerance tolerance) {
    namespace fs = std::filesystem;
    const fs::path reference = fs::path(referenceDir) / (name + ".png");
    const char* record = std::getenv("NVK_RECORD_REFERENCE_IMAGES");
    // An empty value or "0" counts as not recording; any other value does record.
    if (record && *record && std::string(record) != "0") {
        fs::create_directories(reference.parent_path());
        actual.writePNG(reference.string());
        return ::testing::AssertionFailure() << "recorded " << reference << ": review it, then run again without "
                                             << "NVK_RECORD_REFERENCE_IMAGES";
    }
    if (!fs::exists(reference))
        return ::testing::AssertionFailure() << "no reference image " << reference
                                             << " (record it with scripts/record-reference-images.sh)";
    auto expected = ui::Bitmap::readPNG(reference.string(), actual.scale());
    const fs::path out(outputDir);
    fs::create_directories(out);
    const fs::path actualPath = out / (name + ".actual.png");
    // Must come before the pixel loop, which reads both images at the actual one's coordinates.
    if (expected->pixelWidth() != actual.pixelWidth() || expected->pixelHeight() != actual.pixelHeight()) {
        actual.writePNG(actualPath.string());
        return ::testing::AssertionFailure() << "size " << actual.pixelWidth() << "x" << actual.pixelHeight()
                                             << " differs from the reference's " << expected->pixelWidth() << "x"
                                             << expected->pixelHeight() << "; actual image: " << actualPath;
    }
    long differing = 0;
    // Where the differences lie and the commonest change: enough to tell a
    // shifted or recoloured page from noise when only the log is at hand.
    int minX = actual.pixelWidth(), minY = actual.pixelHeight(), maxX = -1, maxY = -1;
    std::map<std::pair<std::string, std::string>, long> changes;
    for (int y = 0; y < actual.pixelHeight(); ++y)
        for (int x = 0; x < actual.pixelWidth(); ++x) {
            const ui::RGBA a = actual.pixel(x, y), e = expected->pixel(x, y);
            if (!differs(a, e, tolerance.channel)) continue;
            ++differing;
            minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            ++changes[{hex(e), hex(a)}];
        }
    double total = static_cast<double>(actual.pixelWidth()) * actual.pixelHeight();
    double share = total > 0 ? static_cast<double>(differing) / total : 0;
    // The allowed share is inclusive: in a 100 by 100 image with the default 0.005, 50 differing
    // pixels pass and 51 fail.
    if (share <= tolerance.share) return ::testing::AssertionSuccess();
    const fs::path diffPath = out / (name + ".diff.png");
    actual.writePNG(actualPath.string());
    differenceImage(actual, *expected, tolerance.channel)->writePNG(diffPath.string());
    return ::testing::AssertionFailure() << differing << " of " << static_cast<long>(total) << " pixels differ from "
                                         << reference << " by more than " << tolerance.channel << "/255 (allowed share "
                                         << tolerance.share << "), within x " << minX << "-" << maxX << ", y " << minY << "-"
                                         << maxY << "; commonest change " << commonest(changes) << "; actual: " << actualPath
                                         << ", difference: " << diffPath;
}

}  // namespace nvk::test_support
