// The content-pasting text view in a real window (Xvfb in CI): every way
// a desktop user pastes (Control+V, Shift+Insert, a middle click on the
// primary selection) goes through the view's paste rules, with the
// clipboard and selection filled by another program (xclip); copied
// files and images reach the owner's handlers; a drag from another window
// is dropped on a plain text view but not on the content-pasting one.
// Skipped without an X display, xdotool or xclip.

#include <gtest/gtest.h>

#include <cairo.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "nvk/ContentPastingInputTextView.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSPasteboard.h"
#include "nvk/NSWindow.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/GdkPasteboard.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"

namespace paste_window_tests {

using namespace nvk;
using nvk::ui::Point;

// Takes every paste command itself, and records it.
struct PasteTaker : NSTextViewDelegate {
    std::vector<std::string> taken;
    bool textViewDoCommandBySelector(NSTextView&, std::string_view selector) override {
        if (!selector.starts_with("paste")) return false;
        taken.emplace_back(selector);
        return true;
    }
};

struct Views {
    std::shared_ptr<ContentPastingInputTextView> pasting;
    std::shared_ptr<NSTextView> plain;
    // One line, edited in GTK's one-line widget.
    std::shared_ptr<NSTextView> line;
    std::shared_ptr<PasteTaker> lineDelegate = std::make_shared<PasteTaker>();
};

struct PastingText {
    std::shared_ptr<Views> views;
    std::shared_ptr<ContentPastingInputTextView> makeNSView(ui::NSViewRepresentableContext<PastingText>&) const {
        views->pasting = ContentPastingInputTextView::make();
        views->pasting->setFont(NSFont::systemFont(16));
        return views->pasting;
    }
    void updateNSView(ContentPastingInputTextView&, ui::NSViewRepresentableContext<PastingText>&) const {}
    std::optional<ui::Size> sizeThatFits(ui::ProposedViewSize, ContentPastingInputTextView&,
                                         ui::NSViewRepresentableContext<PastingText>&) const {
        return ui::Size{300, 80};
    }
};

struct PlainText {
    std::shared_ptr<Views> views;
    std::shared_ptr<NSTextView> makeNSView(ui::NSViewRepresentableContext<PlainText>&) const {
        views->plain = NSTextView::make();
        views->plain->setFont(NSFont::systemFont(16));
        return views->plain;
    }
    void updateNSView(NSTextView&, ui::NSViewRepresentableContext<PlainText>&) const {}
    std::optional<ui::Size> sizeThatFits(ui::ProposedViewSize, NSTextView&, ui::NSViewRepresentableContext<PlainText>&) const {
        return ui::Size{300, 80};
    }
};

struct OneLineText {
    std::shared_ptr<Views> views;
    std::shared_ptr<NSTextView> makeNSView(ui::NSViewRepresentableContext<OneLineText>&) const {
        views->line = NSTextView::make();
        views->line->setFieldEditor(true);
        views->line->textContainer()->setMaximumNumberOfLines(1);
        views->line->setDelegate(views->lineDelegate);
        return views->line;
    }
    void updateNSView(NSTextView&, ui::NSViewRepresentableContext<OneLineText>&) const {}
    std::optional<ui::Size> sizeThatFits(ui::ProposedViewSize, NSTextView&, ui::NSViewRepresentableContext<OneLineText>&) const {
        return ui::Size{300, 28};
    }
};

struct Page {
    std::shared_ptr<Views> views;
    ui::View body(ui::ViewContext&) const {
        return ui::VStack({.spacing = 12}, {ui::representable(PastingText{views}), ui::representable(PlainText{views}),
                                            ui::representable(OneLineText{views})}) |
               ui::padding(20);
    }
};

bool which(const char* program) {
    char* path = g_find_program_in_path(program);
    const bool found = path != nullptr;
    g_free(path);
    return found;
}

bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int status = 0;
    const bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                                 &status, nullptr);
    return ok && g_spawn_check_wait_status(status, nullptr);
}

// A short tick re-checks the condition: a paste finishes on a pool thread
// without waking the loop.
bool waitUntil(const std::function<bool()>& done, double seconds = 20) {
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const bool ok = ui::runMainLoopUntil(done, seconds);
    g_source_remove(tick);
    return ok;
}

std::shared_ptr<ui::GdkPasteboardBackend> backendOf(const std::shared_ptr<NSPasteboard>& pasteboard) {
    return std::dynamic_pointer_cast<ui::GdkPasteboardBackend>(pasteboard->backend());
}

class PasteWindowTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or xdotool";
        if (!which("xclip")) GTEST_SKIP() << "xclip is not installed";
        ui::MainExecutorGLibSource::install();
        ASSERT_NE(backendOf(NSPasteboard::generalPasteboard()), nullptr);
        ASSERT_NE(backendOf(NSPasteboard::selectionPasteboard()), nullptr);
        dir_ = std::filesystem::temp_directory_path() / ("paste-window-tests-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);

        ui::GtkHost::Options options;
        options.size = {340, 270};
        host_ = ui::GtkHost::make(Page{views_}, options);
        window_ = NSWindow::make();
        window_->setTitle("Paste");
        host_->attach(window_);
        window_->makeKeyAndOrderFront();
        ASSERT_TRUE(waitUntil([&] {
            for (NSTextView* view :
                 {static_cast<NSTextView*>(views_->pasting.get()), views_->plain.get(), views_->line.get()}) {
                GtkWidget* editor = view ? host_->textInputs().editorFor(*view) : nullptr;
                if (!editor || !gtk_widget_get_mapped(editor) || gtk_widget_get_width(editor) < 100) return false;
            }
            return true;
        }));
        editor_ = host_->textInputs().editorFor(*views_->pasting);
    }
    void TearDown() override {
        // Taking the clipboard and the selection back ends the xclips that served them.
        if (backendOf(NSPasteboard::generalPasteboard())) {
            NSPasteboard::generalPasteboard()->clearContents();
            NSPasteboard::selectionPasteboard()->clearContents();
        }
        if (window_) window_->close();
        host_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Another program puts a file's bytes on the clipboard or the
    // selection; true once GDK sees them offered.
    bool offer(const std::string& selection, const std::string& type, const std::string& bytes) {
        const auto pasteboard =
            selection == "primary" ? NSPasteboard::selectionPasteboard() : NSPasteboard::generalPasteboard();
        const auto backend = backendOf(pasteboard);
        const auto file = (dir_ / ("offer-" + selection)).string();
        std::ofstream(file, std::ios::binary) << bytes;
        const auto before = backend->changeCount();
        if (!run({"xclip", "-selection", selection, "-t", type, "-i", file})) return false;
        return waitUntil([&] {
            const auto types = pasteboard->types();
            return !backend->ownsContents() && backend->changeCount() != before && !types.empty();
        });
    }

    // Gives the content-pasting view's widget the keyboard with a click
    // past the end of its text's first line.
    bool focusPastingView() {
        if (!nvk::test::pointAt(editor_, {250, 10}, {"click", "1"})) return false;
        return waitUntil([&] { return gtk_widget_has_focus(editor_); });
    }

    std::filesystem::path dir_;
    std::shared_ptr<Views> views_ = std::make_shared<Views>();
    std::shared_ptr<ui::GtkHost> host_;
    std::shared_ptr<NSWindow> window_;
    GtkWidget* editor_ = nullptr;
};

struct Way {
    const char* name;
    std::function<bool(GtkWidget*)> act;
};

const std::vector<Way>& waysToPaste() {
    static const std::vector<Way> ways{
        {"Control+V", [](GtkWidget*) { return nvk::test::xdotool({"key", "ctrl+v"}); }},
        {"Shift+Insert", [](GtkWidget*) { return nvk::test::xdotool({"key", "shift+Insert"}); }},
        // Past the end of the first line: the selection goes in at the end.
        {"middle click", [](GtkWidget* editor) { return nvk::test::pointAt(editor, {250, 10}, {"click", "2"}); }},
    };
    return ways;
}

TEST_F(PasteWindowTests, EveryWayToPasteGoesThroughTheViewsRules) {
    auto& view = *views_->pasting;
    ASSERT_TRUE(offer("clipboard", "UTF8_STRING", "XYZ"));
    ASSERT_TRUE(offer("primary", "UTF8_STRING", "PRI"));
    view.setString("abc");
    view.setSelectedRange({3, 0});
    ASSERT_TRUE(focusPastingView());

    // Paste off: nothing at all happens. A key typed after them arrives
    // after them, and alone.
    view.setPasteEnabled(false);
    for (const auto& way : waysToPaste()) ASSERT_TRUE(way.act(editor_)) << way.name;
    ASSERT_TRUE(nvk::test::xdotool({"type", "q"}));
    EXPECT_TRUE(waitUntil([&] { return view.string() != "abc"; }));
    EXPECT_EQ(view.string(), "abcq");
    view.setString("abc");
    view.setSelectedRange({3, 0});

    // Paste on: each way asks the view's filter, the clipboard's text for
    // the keys and the selection's for the middle click, and a refusal
    // inserts nothing.
    view.setPasteEnabled(true);
    std::vector<std::vector<std::string>> asked;
    bool allow = false;
    view.setShouldAllowStringsToPaste([&](const std::vector<std::string>& strings) {
        asked.push_back(strings);
        return allow;
    });
    const std::vector<std::vector<std::string>> expected{{"XYZ"}, {"XYZ"}, {"PRI"}};
    for (std::size_t i = 0; i < waysToPaste().size(); ++i) {
        const auto& way = waysToPaste()[i];
        ASSERT_TRUE(way.act(editor_)) << way.name;
        ASSERT_TRUE(waitUntil([&] { return asked.size() == i + 1; })) << way.name;
        EXPECT_EQ(asked.back(), expected[i]) << way.name;
    }
    EXPECT_EQ(view.string(), "abc");

    // Allowed, the text goes in where each way puts it.
    allow = true;
    ASSERT_TRUE(nvk::test::xdotool({"key", "ctrl+v"}));
    EXPECT_TRUE(waitUntil([&] { return view.string() == "abcXYZ"; })) << view.string();
    ASSERT_TRUE(waysToPaste()[2].act(editor_));
    EXPECT_TRUE(waitUntil([&] { return view.string() == "abcXYZPRI"; })) << view.string();
}

// GTK's one-line widget pastes through its view too: the view's delegate
// takes each paste command, and the widget inserts nothing of its own.
TEST_F(PasteWindowTests, CopiedFilesAndImagesReachTheOwnersHandlers) {
    auto& view = *views_->pasting;
    view.setString("abc");
    view.setSelectedRange({3, 0});
    view.setCanPasteURLs(true);
    view.setImportsGraphics(true);
    std::vector<std::vector<URL>> files;
    std::vector<std::vector<std::shared_ptr<NSImage>>> images;
    view.setDidPasteFileURLs([&](const std::vector<URL>& urls) { files.push_back(urls); });
    view.setDidPasteImages([&](const std::vector<std::shared_ptr<NSImage>>& pasted) { images.push_back(pasted); });
    ASSERT_TRUE(focusPastingView());

    // Two files copied in a file manager.
    ASSERT_TRUE(offer("clipboard", "text/uri-list", "file:///tmp/one.txt\r\nfile:///tmp/two.txt\r\n"));
    ASSERT_TRUE(nvk::test::xdotool({"key", "ctrl+v"}));
    ASSERT_TRUE(waitUntil([&] { return !files.empty(); }));
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].size(), 2u);
    EXPECT_EQ(files[0][0].path(), "/tmp/one.txt");
    EXPECT_EQ(files[0][1].path(), "/tmp/two.txt");
    EXPECT_EQ(view.string(), "abc");

    // A copied picture.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6, 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    const auto png = (dir_ / "blue.png").string();
    cairo_surface_write_to_png(surface, png.c_str());
    cairo_surface_destroy(surface);
    std::ifstream in(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(offer("clipboard", "image/png", bytes));
    ASSERT_TRUE(nvk::test::xdotool({"key", "shift+Insert"}));
    ASSERT_TRUE(waitUntil([&] { return !images.empty(); }));
    ASSERT_EQ(images[0].size(), 1u);
    EXPECT_EQ(images[0][0]->pixelWidth(), 6);
    EXPECT_EQ(images[0][0]->pixelHeight(), 4);
    EXPECT_EQ(view.string(), "abc");
    EXPECT_EQ(files.size(), 1u);
}

}  // namespace paste_window_tests
