// The content-pasting text view in a real window (Xvfb in CI): every way
// a desktop user pastes (Control+V, Shift+Insert, a middle click on the
// primary selection) goes through the view's paste rules, with the
// clipboard and selection filled by another program (xclip); copied
// files and images reach the owner's handlers; a drag from another program
// is dropped on a plain text view but not on the content-pasting one.
// Skipped without an X display, xdotool or xclip.

#include <gtest/gtest.h>

#include <cairo.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
TEST_F(PasteWindowTests, AOneLineWidgetPastesThroughItsView) {
    ASSERT_TRUE(offer("clipboard", "UTF8_STRING", "XYZ"));
    ASSERT_TRUE(offer("primary", "UTF8_STRING", "PRI"));
    auto& line = *views_->line;
    line.setString("abc");
    line.setSelectedRange({3, 0});
    GtkWidget* editor = host_->textInputs().editorFor(line);
    ASSERT_TRUE(nvk::test::pointAt(editor, {250, 10}, {"click", "1"}));
    ASSERT_TRUE(waitUntil([&] { return gtk_widget_has_focus(editor); }));
    for (const auto& way : waysToPaste()) ASSERT_TRUE(way.act(editor)) << way.name;
    ASSERT_TRUE(nvk::test::xdotool({"type", "q"}));
    EXPECT_TRUE(waitUntil([&] { return line.string() != "abc"; }));
    EXPECT_EQ(line.string(), "abcq");
    EXPECT_EQ(views_->lineDelegate->taken, (std::vector<std::string>{"paste:", "paste:", "pasteSelection:"}));
}

// Copied files and images go to the owner's handlers and insert no text.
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

// Another program's window: a label that drags the text "Dropped", on a
// second connection to the X server, so the views meet its drag as any
// other client's (the protocol's messages, the text read through the
// drag's X selection). Its signals tell where the drag stands.
class DragSource {
public:
    DragSource() {
        display_ = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
        if (!display_) return;
        window_ = gtk_window_new();
        gtk_window_set_display(GTK_WINDOW(window_), display_);
        gtk_window_set_default_size(GTK_WINDOW(window_), 160, 60);
        label_ = gtk_label_new("Drag me");
        gtk_widget_set_size_request(label_, 160, 60);
        gtk_window_set_child(GTK_WINDOW(window_), label_);
        GtkDragSource* drag = gtk_drag_source_new();
        gtk_drag_source_set_actions(drag, GDK_ACTION_COPY);
        GdkContentProvider* content = gdk_content_provider_new_typed(G_TYPE_STRING, "Dropped");
        gtk_drag_source_set_content(drag, content);
        g_object_unref(content);
        g_signal_connect(drag, "drag-begin", G_CALLBACK(+[](GtkDragSource*, GdkDrag* d, gpointer data) {
                             auto* self = static_cast<DragSource*>(data);
                             self->began_ = true;
                             g_signal_connect(d, "notify::selected-action",
                                              G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer s) {
                                                  static_cast<DragSource*>(s)->selected_ =
                                                      gdk_drag_get_selected_action(GDK_DRAG(o));
                                              }),
                                              self);
                         }),
                         this);
        g_signal_connect(drag, "drag-cancel",
                         G_CALLBACK(+[](GtkDragSource*, GdkDrag*, GdkDragCancelReason reason, gpointer data) -> gboolean {
                             static_cast<DragSource*>(data)->cancelled_ = reason;
                             return FALSE;
                         }),
                         this);
        g_signal_connect(drag, "drag-end", G_CALLBACK(+[](GtkDragSource*, GdkDrag*, gboolean, gpointer data) {
                             static_cast<DragSource*>(data)->ended_ = true;
                         }),
                         this);
        gtk_widget_add_controller(label_, GTK_EVENT_CONTROLLER(drag));
        gtk_window_present(GTK_WINDOW(window_));
    }
    ~DragSource() {
        if (window_) gtk_window_destroy(GTK_WINDOW(window_));
        if (display_) gdk_display_close(display_);
    }
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;

    // Shown, to the right of the window given.
    bool placeBeside(GtkWidget* other) {
        if (!label_ || !waitUntil([&] { return gtk_widget_get_mapped(label_) && gtk_widget_get_width(label_) > 0; }))
            return false;
        const auto rect = nvk::test::screenRectOf(other);
        if (!rect) return false;
        const int x = static_cast<int>(rect->maxX() + 40);
        if (!nvk::test::xdotool({"windowmove", nvk::test::xWindowOf(label_), nvk::test::devicePixels(label_, x),
                                 nvk::test::devicePixels(label_, rect->minY())}))
            return false;
        return waitUntil([&] {
            const auto at = nvk::test::screenRectOf(label_);
            return at && at->minX() > rect->maxX();
        });
    }

    // Presses on the label and moves on it in steps, past the distance
    // that starts a drag, until the drag has begun: only then has it taken
    // the pointer, and only the motion it sees from there on carries it to
    // a target.
    bool begin() {
        began_ = ended_ = false;
        selected_ = GdkDragAction(0);
        cancelled_.reset();
        if (!nvk::test::restAt(label_, {30, 30}) || !nvk::test::xdotool({"mousedown", "1"})) return false;
        for (int x = 50; x <= 130; x += 20)
            if (!nvk::test::pointAt(label_, {double(x), 30})) return false;
        return waitUntil([&] { return began_; });
    }

    // Releases the button; true once the drag has ended.
    bool release() { return nvk::test::xdotool({"mouseup", "1"}) && waitUntil([&] { return ended_; }); }

    bool opened() const { return display_ && label_; }
    // The action the target under the pointer last answered with (none
    // when it refuses).
    GdkDragAction selected() const { return selected_; }
    std::optional<GdkDragCancelReason> cancelled() const { return cancelled_; }

private:
    GdkDisplay* display_ = nullptr;
    GtkWidget* window_ = nullptr;
    GtkWidget* label_ = nullptr;
    bool began_ = false;
    bool ended_ = false;
    GdkDragAction selected_ = GdkDragAction(0);
    std::optional<GdkDragCancelReason> cancelled_;
};

// A drag from another program over a widget, whatever the widget makes
// of it: whether it is over the widget, and how many of the drag's
// positions the widget has been told of.
struct DragWatch {
    bool inside = false;
    int positions = 0;
    explicit DragWatch(GtkWidget* widget) : widget_(widget) {
        GtkEventController* motion = gtk_drop_controller_motion_new();
        g_signal_connect(motion, "enter", G_CALLBACK(+[](GtkDropControllerMotion*, double, double, gpointer data) {
                             static_cast<DragWatch*>(data)->inside = true;
                         }),
                         this);
        g_signal_connect(motion, "motion", G_CALLBACK(+[](GtkDropControllerMotion*, double, double, gpointer data) {
                             auto* self = static_cast<DragWatch*>(data);
                             self->inside = true;
                             ++self->positions;
                         }),
                         this);
        g_signal_connect(motion, "leave", G_CALLBACK(+[](GtkDropControllerMotion*, gpointer data) {
                             static_cast<DragWatch*>(data)->inside = false;
                         }),
                         this);
        gtk_widget_add_controller(widget, motion);
        controller_ = motion;
    }
    ~DragWatch() { gtk_widget_remove_controller(widget_, controller_); }
    DragWatch(const DragWatch&) = delete;
    DragWatch& operator=(const DragWatch&) = delete;

private:
    GtkWidget* widget_;
    GtkEventController* controller_ = nullptr;
};

// Moves the pointer over a point of the widget, a pixel to and fro, until
// `done`. The drag tells the program under it a new position only for
// motion after that program's last answer, and a text widget refuses the
// first positions of a drag from another program until it has looked at
// what the drag offers: a still pointer would leave that refusal standing.
bool dragOver(GtkWidget* widget, Point p, const DragWatch& watch, const std::function<bool()>& done) {
    const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    for (int step = 0; !done(); ++step) {
        if (g_get_monotonic_time() > deadline) return false;
        const int seen = watch.positions;
        if (!nvk::test::pointAt(widget, {p.x + step % 2, p.y})) return false;
        // Until the position reached the widget, or the next step repeats
        // a motion the drag let pass while it waited for an answer.
        waitUntil([&] { return done() || watch.positions > seen; }, 2);
    }
    return true;
}

// Text dragged from another program: the plain view takes it; over the
// content-pasting view, at the same place, the drag is answered with a
// refusal and its release inserts nothing.
TEST_F(PasteWindowTests, ADropFromAnotherProgramIsRefusedByTheContentPastingView) {
    DragSource source;
    ASSERT_TRUE(source.opened());
    ASSERT_TRUE(source.placeBeside(editor_));
    GtkWidget* plainEditor = host_->textInputs().editorFor(*views_->plain);
    DragWatch overPlain(plainEditor);
    DragWatch overPasting(editor_);
    views_->plain->setString("");
    views_->pasting->setString("");
    DragWatch overWindow(GTK_WIDGET(gtk_widget_get_root(editor_)));
    const Point at{150, 30};
    // Where the drag stands, for a failure's message.
    auto state = [&] {
        return "over the window " + std::to_string(overWindow.inside) + ", the plain view " +
               std::to_string(overPlain.inside) + ", the content-pasting view " + std::to_string(overPasting.inside) +
               " (" + std::to_string(overPasting.positions) + " positions); answered " +
               std::to_string(int(source.selected()));
    };

    const auto plainTakes = [&] { return overPlain.inside && source.selected() == GDK_ACTION_COPY; };

    // The plain view answers with the copy and, released there, inserts.
    ASSERT_TRUE(source.begin());
    ASSERT_TRUE(dragOver(plainEditor, at, overPlain, plainTakes)) << state();
    ASSERT_TRUE(source.release());
    EXPECT_FALSE(source.cancelled());
    EXPECT_TRUE(waitUntil([&] { return views_->plain->string() == "Dropped"; })) << views_->plain->string();

    // A second drag, taken over the plain view, then moved onto the
    // content-pasting one and held there for more positions than the plain
    // view needed to take it: the answer stays a refusal, and the release
    // over it drops nothing.
    views_->plain->setString("");
    ASSERT_TRUE(source.begin());
    const int before = overPlain.positions;
    ASSERT_TRUE(dragOver(plainEditor, at, overPlain, plainTakes)) << state();
    const int needed = overPlain.positions - before;
    const int refusedBefore = overPasting.positions;
    ASSERT_TRUE(dragOver(editor_, at, overPasting, [&] {
        return overPasting.inside && !overPlain.inside && overPasting.positions - refusedBefore > needed + 1 &&
               source.selected() == 0;
    })) << state();
    ASSERT_TRUE(source.release());
    EXPECT_EQ(source.cancelled(), GDK_DRAG_CANCEL_NO_TARGET);
    EXPECT_EQ(views_->pasting->string(), "");
    EXPECT_EQ(views_->plain->string(), "");
}

}  // namespace paste_window_tests
