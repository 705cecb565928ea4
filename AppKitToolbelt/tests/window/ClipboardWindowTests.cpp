// The pasteboard on the desktop clipboard of a real display (Xvfb in CI),
// against another program: xclip reads back what the application copied,
// and what xclip puts on the clipboard (text, a PNG) is pasted through the
// content-pasting text view. Skipped without an X display or xclip.

#include <gtest/gtest.h>

#include <cairo.h>
#include <gtk/gtk.h>
// Xlib's names stay out of other files.
#include <gdk/x11/gdkx.h>

#include <cstdlib>
#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "nvk/ContentPastingInputTextView.h"
#include "nvk/MainExecutor.h"
#include "nvk/PasteboardValues.h"
#include "nvk/ui/GdkPasteboard.h"
#include "nvk/ui/GtkHost.h"

namespace clipboard_window_tests {

using namespace nvk;

bool hasX11Display() {
    const char* x = std::getenv("DISPLAY");
    return x && *x && ui::initializeGtk() && GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

bool which(const char* program) {
    char* path = g_find_program_in_path(program);
    bool found = path != nullptr;
    g_free(path);
    return found;
}

// Runs a program while the main loop keeps answering the clipboard; its
// standard output, none when it failed.
std::optional<std::string> output(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    if (!process) {
        g_clear_error(&error);
        return std::nullopt;
    }
    struct Outcome {
        bool done = false;
        std::optional<std::string> text;
    } outcome;
    g_subprocess_communicate_async(
        process, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* o = static_cast<Outcome*>(data);
            GBytes* out = nullptr;
            auto* p = G_SUBPROCESS(source);
            if (g_subprocess_communicate_finish(p, result, &out, nullptr, nullptr) && g_subprocess_get_successful(p) && out) {
                gsize size = 0;
                const char* bytes = static_cast<const char*>(g_bytes_get_data(out, &size));
                o->text = std::string(bytes, size);
            }
            if (out) g_bytes_unref(out);
            o->done = true;
        },
        &outcome);
    ui::runMainLoopUntil([&] { return outcome.done; }, 10);
    g_object_unref(process);
    return outcome.text;
}

// Runs the main loop until done() holds; a short tick re-checks it, since
// a task can finish on a pool thread without waking the loop.
bool waitUntil(const std::function<bool()>& done, double seconds) {
    guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = ui::runMainLoopUntil(done, seconds);
    g_source_remove(tick);
    return ok;
}

bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int status = 0;
    bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                           nullptr);
    return ok && g_spawn_check_wait_status(status, nullptr);
}

std::shared_ptr<ui::GdkPasteboardBackend> desktopBackend() {
    return std::dynamic_pointer_cast<ui::GdkPasteboardBackend>(NSPasteboard::generalPasteboard()->backend());
}

// Until another program owns the clipboard and GDK knows what it offers
// (ownership changes first, the offered types follow).
bool waitForForeignContents(std::int64_t before) {
    auto backend = desktopBackend();
    return waitUntil(
        [&] {
            return !backend->ownsContents() && backend->changeCount() != before &&
                   !NSPasteboard::generalPasteboard()->types().empty();
        },
        10);
}

std::shared_ptr<NSImage> redImage(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto image = NSImage::withSurface(s, {static_cast<double>(w), static_cast<double>(h)});
    cairo_surface_destroy(s);
    return image;
}

class ClipboardWindowTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hasX11Display()) GTEST_SKIP() << "no X11 display";
        if (!which("xclip")) GTEST_SKIP() << "xclip is not installed";
        ui::MainExecutorGLibSource::install();
        ASSERT_NE(desktopBackend(), nullptr);
        dir_ = std::filesystem::temp_directory_path() / ("clipboard-tests-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // Taking the clipboard back ends the xclip that served it.
        if (desktopBackend()) setString(*NSPasteboard::generalPasteboard(), "");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path dir_;
};

TEST_F(ClipboardWindowTests, WhatTheApplicationCopiesIsReadBackByXclip) {
    auto& pasteboard = *NSPasteboard::generalPasteboard();
    setString(pasteboard, "Copied by the app ✓");
    EXPECT_EQ(output({"xclip", "-selection", "clipboard", "-o"}), "Copied by the app ✓");

    // A text view's copy command.
    auto view = NSTextView::make({0, 0, 200, 40});
    view->setString("selected and not");
    view->setSelectedRange({0, 8});
    view->doCommandBySelector("copy:");
    EXPECT_EQ(output({"xclip", "-selection", "clipboard", "-o"}), "selected");

    // Rich text offers its three forms at once.
    setAttributedString(pasteboard, NSAttributedString("Rich <text>"), "<b>Rich &lt;text&gt;</b>", nullptr);
    auto targets = output({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"});
    ASSERT_TRUE(targets);
    for (const char* type : {"text/plain;charset=utf-8", "text/rtf", "text/html"})
        EXPECT_NE(targets->find(type), std::string::npos) << *targets;
    EXPECT_EQ(output({"xclip", "-selection", "clipboard", "-o", "-t", "text/html"}), "<b>Rich &lt;text&gt;</b>");
    EXPECT_EQ(output({"xclip", "-selection", "clipboard", "-o"}), "Rich <text>");

    // An image as PNG.
    setObject(pasteboard, redImage(7, 5));
    auto png = output({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"});
    ASSERT_TRUE(png);
    auto image = NSImage::withData(std::vector<std::uint8_t>(png->begin(), png->end()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 7);
    EXPECT_EQ(image->pixelHeight(), 5);
}

// Every copy clears the pasteboard and then writes it, so the notices of
// one change arrive after the next claim, often stamped with the same
// server millisecond; none may cost the application the clipboard.
TEST_F(ClipboardWindowTests, BackToBackCopiesKeepTheClipboard) {
    auto& pasteboard = *NSPasteboard::generalPasteboard();
    auto backend = desktopBackend();
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0; i < 40; ++i) {
        setString(pasteboard, "copy " + std::to_string(i));
        gdk_display_sync(display);
        for (int n = 0; n < 100 && g_main_context_iteration(nullptr, FALSE); ++n) {
        }
        ASSERT_TRUE(gdk_clipboard_is_local(backend->clipboard())) << "after copy " << i;
        ASSERT_TRUE(backend->ownsContents()) << "after copy " << i;
    }
    EXPECT_EQ(output({"xclip", "-selection", "clipboard", "-o"}), "copy 39");

    // Cleared, the clipboard stays ours and answers with nothing to paste.
    pasteboard.clearContents();
    auto targets = output({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"});
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->find("text/plain"), std::string::npos) << *targets;
    EXPECT_TRUE(backend->ownsContents());
}

TEST_F(ClipboardWindowTests, TextAndAPNGFromXclipArePastedThroughTheView) {
    auto backend = desktopBackend();
    auto view = ContentPastingInputTextView::make({0, 0, 300, 100});
    std::vector<std::shared_ptr<NSImage>> pasted;
    view->setDidPasteImages([&](const auto& images) { pasted.insert(pasted.end(), images.begin(), images.end()); });
    auto pasteAndWait = [&] {
        view->doCommandBySelector("paste:");
        ASSERT_TRUE(view->pasteTask());
        auto task = *view->pasteTask();
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }, 10));
    };

    const auto textFile = (dir_ / "text.txt").string();
    std::ofstream(textFile) << "Pasted from xclip";
    auto before = backend->changeCount();
    ASSERT_TRUE(run({"xclip", "-selection", "clipboard", "-i", textFile}));
    ASSERT_TRUE(waitForForeignContents(before));
    pasteAndWait();
    EXPECT_EQ(view->string(), "Pasted from xclip");

    const auto pngFile = (dir_ / "red.png").string();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 5, 3);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, pngFile.c_str());
    cairo_surface_destroy(s);
    before = backend->changeCount();
    ASSERT_TRUE(run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", pngFile}));
    ASSERT_TRUE(waitForForeignContents(before));
    // Without importsGraphics the image is not read.
    pasteAndWait();
    EXPECT_TRUE(pasted.empty());
    view->setImportsGraphics(true);
    pasteAndWait();
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0]->pixelWidth(), 5);
    EXPECT_EQ(pasted[0]->pixelHeight(), 3);
    cairo_surface_t* got = pasted[0]->bitmapSurface();
    cairo_surface_flush(got);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(got)), 0xFFFF0000u);
    EXPECT_EQ(view->string(), "Pasted from xclip");
}

// GDK announces another program's claim before it has asked for the types
// offered. A paste at that moment, as a key pressed right after a copy in
// the other program makes it, gets the new text rather than nothing.
TEST_F(ClipboardWindowTests, APasteAsTheClaimIsAnnouncedGetsTheNewContents) {
    auto backend = desktopBackend();
    auto view = ContentPastingInputTextView::make({0, 0, 300, 100});
    struct Announced {
        ContentPastingInputTextView* view;
        bool pasted = false;
    } announced{view.get()};
    const gulong handler = g_signal_connect(
        backend->clipboard(), "changed", G_CALLBACK(+[](GdkClipboard* clipboard, gpointer data) {
            auto* a = static_cast<Announced*>(data);
            gsize types = 0;
            gdk_content_formats_get_mime_types(gdk_clipboard_get_formats(clipboard), &types);
            if (a->pasted || gdk_clipboard_is_local(clipboard) || types != 0) return;
            a->pasted = true;
            a->view->paste();
        }),
        &announced);
    const auto textFile = (dir_ / "claimed.txt").string();
    std::ofstream(textFile) << "Claimed just now";
    ASSERT_TRUE(run({"xclip", "-selection", "clipboard", "-i", textFile}));
    EXPECT_TRUE(waitUntil([&] { return announced.pasted; }, 10));
    g_signal_handler_disconnect(backend->clipboard(), handler);
    ASSERT_TRUE(announced.pasted);
    ASSERT_TRUE(view->pasteTask());
    auto task = *view->pasteTask();
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }, 20));
    EXPECT_EQ(view->string(), "Claimed just now");
}

// Another program claims the clipboard and offers nothing (as this one does
// when it clears it): GDK's second report, still without types, is that
// program's answer, and a paste then waits for no other.
TEST_F(ClipboardWindowTests, APasteFromAnOwnerOfferingNothingWaitsForNoTypes) {
    auto backend = desktopBackend();
    // Another client of the X server.
    GdkDisplay* other = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
    ASSERT_NE(other, nullptr);
    const auto before = backend->changeCount();
    GdkContentProvider* nothing = gdk_content_provider_new_union(nullptr, 0);
    gdk_clipboard_set_content(gdk_display_get_clipboard(other), nothing);
    g_object_unref(nothing);
    gdk_display_flush(other);
    EXPECT_TRUE(waitUntil([&] { return !backend->ownsContents() && backend->changeCount() != before; }, 10));
    // Waiting for types that never come would outlast the test's deadline.
    backend->setReadTimeout(600);
    auto view = ContentPastingInputTextView::make({0, 0, 300, 100});
    view->paste();
    ASSERT_TRUE(view->pasteTask());
    auto task = *view->pasteTask();
    EXPECT_TRUE(waitUntil([&] { return task.isFinished(); }, 20));
    backend->setReadTimeout(5);
    EXPECT_EQ(view->string(), "");
    gdk_display_close(other);
}

TEST_F(ClipboardWindowTests, DataOverTheReadLimitIsNotPasted) {
    auto backend = desktopBackend();
    auto view = ContentPastingInputTextView::make({0, 0, 300, 100});
    const auto textFile = (dir_ / "long.txt").string();
    std::ofstream(textFile) << std::string(5000, 'x');
    auto before = backend->changeCount();
    ASSERT_TRUE(run({"xclip", "-selection", "clipboard", "-i", textFile}));
    ASSERT_TRUE(waitForForeignContents(before));
    ui::GdkPasteboardBackend::setMaximumReadSize(4096);
    view->paste();
    auto task = *view->pasteTask();
    EXPECT_TRUE(waitUntil([&] { return task.isFinished(); }, 10));
    EXPECT_EQ(view->string(), "");
    ui::GdkPasteboardBackend::setMaximumReadSize(std::size_t{256} << 20);
    view->paste();
    task = *view->pasteTask();
    EXPECT_TRUE(waitUntil([&] { return task.isFinished(); }, 10));
    EXPECT_EQ(view->string().size(), 5000u);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count (GCC ships no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the process holds on the heap now.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST_F(ClipboardWindowTests, AnotherProgramsLongURIListStaysSmallInMemory) {
    auto backend = desktopBackend();
    auto& pasteboard = *NSPasteboard::generalPasteboard();
    const auto listFile = (dir_ / "list.txt").string();
    std::string list;
    for (int i = 0; list.size() < 512 * 1024; ++i) list += "x:" + std::to_string(i) + "\r\n";
    std::ofstream(listFile) << list;
    const std::size_t before = heapInUse();
    const auto change = backend->changeCount();
    ASSERT_TRUE(run({"xclip", "-selection", "clipboard", "-t", "text/uri-list", "-i", listFile}));
    ASSERT_TRUE(waitForForeignContents(change));
    const auto items = pasteboard.pasteboardItems();
    const std::size_t held = heapInUse() - std::min(before, heapInUse());
    RecordProperty("held_bytes", std::to_string(held));
    // Every address as an item of its own would take over a hundred times
    // the list's size; the items kept stay within a few times of it.
    EXPECT_LT(held, 4 * list.size()) << held << " bytes for " << items.size() << " items";
    ASSERT_FALSE(items.empty());
    EXPECT_LE(items.size(), ui::GdkPasteboardBackend::kMaximumForeignAddresses);
    EXPECT_EQ(items.front()->stringForType(NSPasteboardTypeURL), "x:0");
    EXPECT_EQ(items.back()->stringForType(NSPasteboardTypeURL), "x:" + std::to_string(items.size() - 1));
    // Asked again, the same items: nothing read or made anew.
    EXPECT_EQ(pasteboard.pasteboardItems(), items);
}

}  // namespace clipboard_window_tests
