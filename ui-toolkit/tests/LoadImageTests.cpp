// Loading images from files, with the three failures.

#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "nvk/BlockingWait.h"
#include "nvk/LoadImage.h"
#include "nvk/PlatformConveniences.h"
#include "nvk/Task.h"
#include "nvk/ui/Modifiers.h"

namespace load_image_tests {

using namespace nvk;
namespace fs = std::filesystem;

// Outcome of one load. A normal return leaves error unset and a throw leaves image null, so a test
// can check the one it expects first.
struct Loaded {
    std::shared_ptr<NSImage> image;
    ErrorPtr error;
};

// Runs the coroutine to its end on the calling thread, so the tests can stay plain functions.
Loaded load(const URL& url) {
    Loaded out;
    try {
        // The lambda copies url and the coroutine reads it from the closure, so the closure has to
        // live until the wait ends.
        out.image = blockingWait(Task<std::shared_ptr<NSImage>>([url]() -> Async<std::shared_ptr<NSImage>> {
            co_return co_await loadImage(url);
        }));
    } catch (...) {
        // Catching everything lets an unexpected exception type reach the test as an error, where
        // the as<LoadImageError>() check then fails.
        out.error = toError(std::current_exception());
    }
    return out;
}
Loaded load(const fs::path& p) { return load(URL::fileURL(p.string())); }

TEST(LoadImageTests, DecodesAnImageAndReportsEachFailureCase) {
    // The process id keeps two runs at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("load-image-" + std::to_string(::getpid()));
    fs::create_directories(dir / "folder");
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    // Nothing is painted on the surface, since only its 3 x 2 size is checked after decoding.
    cairo_surface_write_to_png(s, (dir / "ok.png").c_str());
    cairo_surface_destroy(s);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is loaded.
    std::ofstream(dir / "note.txt") << "not an image";

    auto ok = load(dir / "ok.png");
    ASSERT_TRUE(ok.image);
    EXPECT_EQ(ok.image->size(), (Size{3, 2}));

    auto missing = load(dir / "missing.png");
    ASSERT_TRUE(missing.error);
    auto* notFound = missing.error->as<LoadImageError>();
    ASSERT_TRUE(notFound);
    ASSERT_TRUE(std::holds_alternative<LoadImageError::FileNotFound>(notFound->value));
    EXPECT_EQ(std::get<LoadImageError::FileNotFound>(notFound->value).url.path(), (dir / "missing.png").string());

    // A folder exists on disk, so it is not reported as missing. Reading it fails instead, and the
    // cause is kept in underlying.
    auto folder = load(dir / "folder");
    ASSERT_TRUE(folder.error);
    auto* decoding = folder.error->as<LoadImageError>();
    ASSERT_TRUE(decoding && std::holds_alternative<LoadImageError::DecodingError>(decoding->value));
    EXPECT_TRUE(std::get<LoadImageError::DecodingError>(decoding->value).underlying);

    // This file can be read, but its bytes are no image, which is a different case from the failed
    // read above.
    auto text = load(dir / "note.txt");
    ASSERT_TRUE(text.error);
    auto* undecodable = text.error->as<LoadImageError>();
    ASSERT_TRUE(undecodable && std::holds_alternative<LoadImageError::UnableToLoadImageData>(undecodable->value));
    // A web URL names no file, even when its path exists locally.
    auto web = load(*URL::parse("https://example.com" + (dir / "ok.png").string()));
    ASSERT_TRUE(web.error && web.error->as<LoadImageError>());
    EXPECT_TRUE(std::holds_alternative<LoadImageError::FileNotFound>(web.error->as<LoadImageError>()->value));
    fs::remove_all(dir);
}

TEST(LoadImageTests, RendererOutputBecomesAnImageAtItsScale) {
    ui::ImageRenderer renderer(ui::Color::rgb(1, 0, 0) | ui::frame(20, 10));
    // Scale changes the pixels and not the size in points: 20 x 10 points at scale 2 give 40 x 20
    // pixels.
    renderer.scale = 2;
    auto image = platformImage(renderer);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{20, 10}));
    EXPECT_EQ(image->pixelWidth(), 40);
    EXPECT_EQ(image->pixelHeight(), 20);
    cairo_surface_t* s = image->bitmapSurface();
    // Cairo requires a flush before the pixel memory is read directly, or pending drawing may be
    // absent from it.
    cairo_surface_flush(s);
    // The stride counts bytes, so the row offset is added before the cast to 32-bit pixels. Row 10
    // of 20 and pixel 20 of 40 are the middle of the image.
    auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + 10 * cairo_image_surface_get_stride(s));
    EXPECT_EQ(row[20], 0xffff0000u);  // opaque red, premultiplied ARGB

    // Content of no size renders nothing.
    EXPECT_FALSE(platformImage(ui::ImageRenderer(ui::View())));
    static_assert(passthrough(ui::ToolbarItemPlacement::principal) == ui::ToolbarItemPlacement::principal);
}

}  // namespace load_image_tests
