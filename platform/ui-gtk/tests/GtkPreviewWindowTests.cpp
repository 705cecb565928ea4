// The preview panel's window under the display: an image decoded with
// gdk-pixbuf, a text file as text, and what it shows for anything else; an
// image declaring too many pixels refused before decoding. Screenshots go
// to the build folder.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "nvk/NSApplication.h"
#include "nvk/NotificationCenter.h"
#include "nvk/QLPreviewPanel.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/GtkPreviewWindow.h"

namespace nvk::ui::gtk_preview_window_tests {

// Puts a GtkPreviewWindow behind a QLPreviewPanel and checks which kind of content it settles on
// for files written to a temporary folder. Items hands the panel an Item by index; picking an
// index starts a load that ends as the main loop turns, so each check first waits for isLoading to
// clear. One test walks through four kinds of item in a single window. The other builds a PNG by
// hand and uses the process's peak memory to show that its pixels were not decoded. Both skip
// unless DISPLAY is set and GTK starts.
bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    return x && *x && initializeGtk();
}

// Supplies nothing but a URL, so the titles the tests expect, such as "swatch.png", match the last
// part of that URL.
class Item final : public QLPreviewItem {
public:
    explicit Item(URL url) : url_(std::move(url)) {}
    std::optional<URL> previewItemURL() const override { return url_; }

private:
    URL url_;
};

class Items final : public QLPreviewPanelDataSource {
public:
    std::vector<std::shared_ptr<QLPreviewItem>> items;
    long numberOfPreviewItemsInPreviewPanel(QLPreviewPanel&) override { return static_cast<long>(items.size()); }
    std::shared_ptr<QLPreviewItem> previewItemAtIndex(QLPreviewPanel&, long index) override {
        // A negative index turns into a huge unsigned one, so at() throws for it just as for one
        // past the end.
        return items.at(static_cast<std::size_t>(index));
    }
};

// A temporary directory that lasts as long as the object. mkdtemp writes the chosen name into its
// argument, hence the local array and not a string literal.
struct Folder {
    std::string path;
    Folder() {
        char pattern[] = "/tmp/nvk-preview-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() {
        // rmdir removes only an empty directory, so a test that writes another file must add its
        // name here or the folder stays behind. Names that were not written simply fail to be
        // removed, which is ignored.
        for (const char* name : {"/swatch.png", "/notes.txt", "/data.bin", "/huge.png"}) std::remove((path + name).c_str());
        rmdir(path.c_str());
    }
};

// Searches the widget tree depth first and returns the text of the first text view that has some.
// An empty text view counts as not found, and the search goes on to its siblings.
std::string textOf(GtkWidget* root) {
    if (GTK_IS_TEXT_VIEW(root)) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(root));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        std::string out(text);
        g_free(text);
        return out;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        auto found = textOf(c);
        if (!found.empty()) return found;
    }
    return "";
}

TEST(GtkPreviewWindowTests, ShowsImagesTextAndATitleForAnythingElse) {
    if (!hasDisplay()) GTEST_SKIP() << "no display";
    Folder folder;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 48);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, (folder.path + "/swatch.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    // Invalid UTF-8 in a text file is shown replaced, not dropped.
    std::ofstream(folder.path + "/notes.txt") << "First line\nBad byte: \xff end\n";
    // The length is passed because the data starts with a zero byte; read as a C string it would
    // be empty.
    std::ofstream(folder.path + "/data.bin", std::ios::binary) << std::string("\x00\x01\x02\x03", 4);

    NotificationCenter center;
    auto panel = std::make_shared<QLPreviewPanel>(NSApplication::make(center));
    auto window = GtkPreviewWindow::make();
    panel->setBackend(window);
    auto items = std::make_shared<Items>();
    items->items = {std::make_shared<Item>(URL::fileURL(folder.path + "/swatch.png")),
                    std::make_shared<Item>(URL::fileURL(folder.path + "/notes.txt")),
                    std::make_shared<Item>(URL::fileURL(folder.path + "/data.bin")),
                    std::make_shared<Item>(*URL::parse("https://example.com/page.txt"))};
    panel->setDataSource(items);

    // Called straight after an item is chosen, so it relies on isLoading already being true by
    // then. It gives false on a timeout.
    auto loaded = [&] { return runMainLoopUntil([&] { return !window->isLoading(); }, 20); };
    panel->makeKeyAndOrderFront();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(window->content(), GtkPreviewWindow::Content::image);
    EXPECT_EQ(window->title(), "swatch.png");
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->window())); }, 20));
    runMainLoopUntil([] { return false; }, 0.3);
    // The screenshot is optional: without the program, or if it fails, the test carries on. The
    // path found only proves it is there, since the spawn searches PATH again.
    if (char* import = g_find_program_in_path("import")) {
        g_free(import);
        std::string out = std::string(NVK_SCREENSHOT_DIR) + "/preview-image.png";
        const char* argv[] = {"import", "-window", "root", out.c_str(), nullptr};
        g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    }

    panel->setCurrentPreviewItemIndex(1);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(window->content(), GtkPreviewWindow::Content::text);
    // The byte 0xFF cannot occur in UTF-8. It comes back as U+FFFD, the bytes EF BF BD, with the
    // text on both sides intact.
    EXPECT_EQ(textOf(GTK_WIDGET(window->window())), "First line\nBad byte: \xEF\xBF\xBD end\n");

    // Neither an image nor text, and not a file at all: the title only.
    panel->setCurrentPreviewItemIndex(2);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(window->content(), GtkPreviewWindow::Content::none);
    // The name ends in .txt, but the URL is not a file URL, so no text is shown while the title
    // still comes from its path.
    panel->setCurrentPreviewItemIndex(3);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(window->content(), GtkPreviewWindow::Content::none);
    EXPECT_EQ(window->title(), "page.txt");

    panel->close();
    EXPECT_FALSE(window->isShowing());
    panel->setBackend(nullptr);
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// CRC covers type and data. An empty IEND therefore takes 12 bytes: a zero length, four letters
// and the CRC.
void appendChunk(std::string& png, const char* type, const std::string& data) {
    // PNG stores integers with the high byte first: 9000 is written 00 00 23 28.
    auto be32 = [&](std::uint32_t v) {
        for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    be32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type) + data;
    png += body;
    be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A valid black PNG of one bit a pixel, a few kilobytes on disk whatever
// its size; gdk-pixbuf would make it three bytes a pixel.
std::string blackPNG(std::uint32_t width, std::uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    for (std::uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0}) header.push_back(static_cast<char>((v >> shift) & 0xFF));
    header += std::string("\x01\x00\x00\x00\x00", 5);  // 1-bit grey, no interlace
    appendChunk(png, "IHDR", header);
    // One bit a pixel, rounded up to whole bytes: 9000 pixels take 1125 bytes, 1126 with the
    // filter byte. The same row serves for every line of the image.
    const std::string row((width + 7) / 8 + 1, '\0');  // filter byte, then the pixels
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string compressed;
    char out[1 << 16];
    // Runs once more than there are rows. The extra pass brings no input and asks deflate to
    // finish, which writes out what it still holds.
    for (std::uint32_t y = 0; y <= height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        // A completely filled output buffer may mean more is waiting, so deflate is called again
        // until it leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            compressed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", "");
    return png;
}

// The most the process has held in memory so far, in KiB.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // Cuts off the six characters of "VmHWM:"; stol then skips the blanks and stops at the unit
    // after the number.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A small file declaring 9000 × 9000 pixels (more than the image reader's
// 2^26) is refused before decoding: decoded it would take about 230 MiB.
TEST(GtkPreviewWindowTests, AnImageDeclaringTooManyPixelsIsRefusedUndecoded) {
    if (!hasDisplay()) GTEST_SKIP() << "no display";
    Folder folder;
    const std::string huge = blackPNG(9000, 9000);
    // Makes sure that reading the file itself cannot account for the memory measured below. About
    // 10 MB of identical rows compress to a few kilobytes.
    ASSERT_LT(huge.size(), 64u * 1024);
    std::ofstream(folder.path + "/huge.png", std::ios::binary) << huge;

    NotificationCenter center;
    auto panel = std::make_shared<QLPreviewPanel>(NSApplication::make(center));
    auto window = GtkPreviewWindow::make();
    panel->setBackend(window);
    auto items = std::make_shared<Items>();
    std::ofstream(folder.path + "/notes.txt") << "Small\n";
    items->items = {std::make_shared<Item>(URL::fileURL(folder.path + "/notes.txt")),
                    std::make_shared<Item>(URL::fileURL(folder.path + "/huge.png"))};
    panel->setDataSource(items);
    // The window up and drawn first: the peak then counts the image alone.
    panel->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->isLoading() && gtk_widget_get_mapped(GTK_WIDGET(window->window())); }, 20));
    runMainLoopUntil([] { return false; }, 0.3);
    // The peak never falls, so only growth beyond this point can show up in the difference.
    const long before = peakResidentKiB();
    panel->setCurrentPreviewItemIndex(1);
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->isLoading(); }, 20));
    runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(window->content(), GtkPreviewWindow::Content::none);
    EXPECT_EQ(window->title(), "huge.png");
    // The limit of 32 MiB leaves room for ordinary allocations and is still far below the roughly
    // 230 MiB of a decoded image.
    EXPECT_LT(peakResidentKiB() - before, 32 * 1024) << "KiB";
    panel->close();
    panel->setBackend(nullptr);
}

}  // namespace nvk::ui::gtk_preview_window_tests
