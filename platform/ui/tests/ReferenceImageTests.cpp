// The reference-image comparison that view tests use.

#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>

#include "nvk/ui/ReferenceImage.h"

using namespace nvk::ui;

namespace reference_image_tests {

// Draws small cairo pictures and checks when the comparison accepts them against a stored PNG and
// what a rejection leaves on disk. The helper paints a solid red picture, then turns the first
// `odd` pixels of the top row blue, so a test controls how many pixels differ. The calls share one
// output directory, so the check that no difference image exists must come before the first
// rejected picture.
std::shared_ptr<Bitmap> filled(int w, int h, double red, int odd = 0) {
    auto b = Bitmap::create(w, h);
    cairo_t* cr = cairo_create(b->surface());
    cairo_set_source_rgb(cr, red, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    for (int i = 0; i < odd; ++i) {
        cairo_rectangle(cr, i, 0, 1, 1);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return b;
}

TEST(ReferenceImageTests, MismatchesBeyondTheToleranceWriteActualAndDifferenceImages) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("nvk-reference-" + std::to_string(::getpid()));
    fs::path refs = dir / "refs", out = dir / "out";
    fs::create_directories(refs);
    filled(20, 10, 1)->writePNG((refs / "page.png").string());

    using nvk::test_support::matchesReferenceImage;
    EXPECT_TRUE(matchesReferenceImage(*filled(20, 10, 1), refs.string(), out.string(), "page"));
    // 2/255 off in every pixel: within the per-channel tolerance.
    EXPECT_TRUE(matchesReferenceImage(*filled(20, 10, 253.0 / 255), refs.string(), out.string(), "page"));
    // One pixel of 200 (0.5%) may differ; two may not.
    EXPECT_TRUE(matchesReferenceImage(*filled(20, 10, 1, 1), refs.string(), out.string(), "page"));
    EXPECT_FALSE(fs::exists(out / "page.diff.png"));
    auto result = matchesReferenceImage(*filled(20, 10, 1, 2), refs.string(), out.string(), "page");
    EXPECT_FALSE(result);
    EXPECT_TRUE(fs::exists(out / "page.actual.png"));
    auto diff = Bitmap::readPNG((out / "page.diff.png").string());
    // This pixel is blue in the actual picture, so red here cannot be a copy of it.
    EXPECT_GT(diff->pixel(1, 0).red, 0.99);
    EXPECT_LT(diff->pixel(1, 0).green, 0.01);
    // At 2% of 200 pixels four may differ, so the same two blue pixels now pass.
    EXPECT_TRUE(matchesReferenceImage(*filled(20, 10, 1, 2), refs.string(), out.string(), "page", {3, 0.02}));
    EXPECT_FALSE(matchesReferenceImage(*filled(10, 10, 1), refs.string(), out.string(), "page"));
    EXPECT_FALSE(matchesReferenceImage(*filled(10, 10, 1), refs.string(), out.string(), "missing"));
    fs::remove_all(dir);
}

}  // namespace reference_image_tests
