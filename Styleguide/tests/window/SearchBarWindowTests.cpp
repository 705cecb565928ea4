// The search bar in a real window under a window manager writes its query
// once per user edit: typing or pasting over a selection is one
// replacement, never an empty query first, and a two-line paste over a
// selection leaves it as it was; the box reads as one search field whose
// Clear action empties the query once; a query wider than the field stays
// inside it and a click on Clear empties it; a click anywhere in the box
// starts editing, and a click on its padding, while it edits or after Tab
// left it, puts the caret at the nearest point without selecting the
// text. Skipped without an X display, xdotool, xclip or a window manager.

#include <gtest/gtest.h>

#include "GalleryPageWindow.h"
#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nvk/MainExecutor.h"
#include "nvk/NSWindow.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/SearchBar.h"
#include "nvk/ui/AccessibilityMirror.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::search_bar_window_tests {

using ui::View;

struct Shared {
    std::vector<std::string> writes;
    std::string text;
    int closed = 0;
};

struct SearchPage {
    std::shared_ptr<Shared> shared;
    PassthroughSubject<Void, Never> focus;
    // Controls before and after the bar, and a cancel button Escape runs.
    bool withControls = false;
    View body(ui::ViewContext& ctx) const {
        auto text = ctx.state(std::string());
        auto s = shared;
        s->text = text.get();
        ui::Binding<std::string> recording([text] { return text.get(); }, [text, s](std::string v) {
            s->writes.push_back(v);
            text.set(std::move(v));
        });
        SearchBar bar{.query = recording, .placeholder = "Search", .focusPublisher = eraseToAnyPublisher(focus)};
        if (!withControls) return View(bar) | ui::frame(320, 40) | ui::padding(20);
        return ui::VStack({.spacing = 12}, {ui::Button("Before", [] {}), View(bar) | ui::frame(320, 40),
                                            ui::Button("After", [] {}),
                                            ui::Button("Close", [s] { ++s->closed; }, ui::ButtonRole::cancel)}) |
               ui::padding(20);
    }
};

bool which(const char* program) {
    char* path = g_find_program_in_path(program);
    bool found = path != nullptr;
    g_free(path);
    return found;
}

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    GError* error = nullptr;
    bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                           &status, &error);
    if (error) g_error_free(error);
    return ok && g_spawn_check_wait_status(status, nullptr);
}

// xclip keeps serving the clipboard in the background until another owner
// takes it. The text is printf's format: "\\n" becomes a line feed.
bool putOnClipboard(const std::string& text) {
    // Its output goes nowhere, so it holds no pipe of the test runner open.
    const std::string command = "printf '" + text + "' | xclip -selection clipboard -i >/dev/null 2>&1";
    return run({"sh", "-c", command});
}

// The search page in a window, with `window` as its model where one is
// given; null when it does not draw.
std::shared_ptr<ui::GtkHost> showSearchPage(const std::shared_ptr<Shared>& shared, PassthroughSubject<Void, Never> focus,
                                            const std::shared_ptr<NSWindow>& window, bool withControls = false) {
    ui::GtkHost::Options options;
    options.title = "Search bar";
    options.fontFamily = "DejaVu Sans";
    auto host = ui::GtkHost::make(SearchPage{shared, std::move(focus), withControls}, options);
    if (window) host->attach(window);
    host->show(true);
    if (!ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20))
        return nullptr;
    return host;
}

// The search field's element, as the reader gets it, and its box.
std::optional<ui::AccessibilityElement> searchField(ui::GtkHost& host) {
    for (const auto& e : host.accessibilityMirror().elements())
        if (e.isSearchField) return e;
    return std::nullopt;
}
std::optional<ui::Rect> searchBox(ui::GtkHost& host) {
    auto field = searchField(host);
    return field ? std::optional<ui::Rect>(field->frame) : std::nullopt;
}

// The field's editing widget holds the keyboard.
bool editingWidgetHasKeyboard(ui::GtkHost& host) {
    GtkWidget* f = gtk_root_get_focus(GTK_ROOT(host.window()));
    return f && GTK_IS_TEXT(f) && gtk_widget_get_mapped(f);
}

// The search page in a window with a model (so the field's text view can
// become its first responder), focused through its publisher: the field is
// then edited in a GtkText that holds the keyboard. `line` stays null when
// the window or the widget does not come.
struct FocusedSearchBar {
    PassthroughSubject<Void, Never> focus;
    std::shared_ptr<NSWindow> window = NSWindow::make();
    std::shared_ptr<ui::GtkHost> host;
    GtkWidget* line = nullptr;

    explicit FocusedSearchBar(const std::shared_ptr<Shared>& shared, bool withControls = false) {
        host = showSearchPage(shared, focus, window, withControls);
        if (!host) return;
        ui::runMainLoopUntil(
            [&] {
                if (!window->firstResponder()) focus.send(Void{});
                if (editingWidgetHasKeyboard(*host)) line = gtk_root_get_focus(GTK_ROOT(host->window()));
                return line != nullptr;
            },
            10);
    }
};

TEST(SearchBarWindowTests, WritesOneQueryPerEditOverASelection) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool") || !which("xclip")) GTEST_SKIP() << "no xdotool or xclip";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();

    auto shared = std::make_shared<Shared>();
    FocusedSearchBar bar(shared);
    ASSERT_TRUE(bar.line);
    auto& host = bar.host;
    GtkWidget* line = bar.line;

    ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "abc"}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return shared->text == "abc"; }, 10)) << shared->text;
    // Settles between steps, so a late second write would show.
    auto settle = [] { ui::runMainLoopUntil([] { return false; }, 0.3); };

    // Typing over the whole text.
    shared->writes.clear();
    ASSERT_TRUE(run({"xdotool", "key", "--delay", "30", "ctrl+a"}));
    settle();
    ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "x"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->text == "x"; }, 10)) << shared->text;
    settle();
    EXPECT_EQ(shared->writes, (std::vector<std::string>{"x"}));

    // Pasting over the whole text.
    ASSERT_TRUE(putOnClipboard("hello"));
    settle();
    shared->writes.clear();
    ASSERT_TRUE(run({"xdotool", "key", "--delay", "30", "ctrl+a", "ctrl+v"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->text == "hello"; }, 10)) << shared->text;
    settle();
    EXPECT_EQ(shared->writes, (std::vector<std::string>{"hello"}));

    // Two lines pasted over a selection are refused whole: the selected
    // text stays.
    ASSERT_TRUE(putOnClipboard("p\\nq"));
    settle();
    shared->writes.clear();
    ASSERT_TRUE(run({"xdotool", "key", "--delay", "30", "ctrl+a", "ctrl+v"}));
    settle();
    settle();
    EXPECT_TRUE(shared->writes.empty()) << shared->writes.front();
    EXPECT_EQ(shared->text, "hello");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(line)), "hello");

    // Deleting a selection is still one write, applied at once.
    shared->writes.clear();
    ASSERT_TRUE(run({"xdotool", "key", "--delay", "30", "ctrl+a", "BackSpace"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->text.empty(); }, 10)) << shared->text;
    settle();
    EXPECT_EQ(shared->writes, (std::vector<std::string>{""}));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(line)), "");

    // The window's accessibility tree holds the box as one search field,
    // offering Clear only while there is a query; running it writes the
    // empty query once and the field follows.
    ASSERT_TRUE(searchField(*host));
    EXPECT_TRUE(searchField(*host)->actions.empty());
    ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "cats"}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return shared->text == "cats"; }, 10)) << shared->text;
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return searchField(*host) && !searchField(*host)->actions.empty(); }, 10));
    auto field = *searchField(*host);
    EXPECT_EQ(field.value, "cats");
    ASSERT_EQ(field.actions.size(), 1u);
    EXPECT_EQ(field.actions[0].name, "Clear");
    shared->writes.clear();
    field.actions[0].perform();
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->text.empty(); }, 10)) << shared->text;
    settle();
    EXPECT_EQ(shared->writes, (std::vector<std::string>{""}));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(line)), "");
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return searchField(*host) && searchField(*host)->actions.empty(); }, 10));

    host->saveScreenshot(std::string(NVK_SCREENSHOT_DIR) + "/search-bar.png");
    host->close();
    ui::runMainLoopUntil([] { return false; }, 0.05);
}

TEST(SearchBarWindowTests, AQueryWiderThanTheFieldStaysInsideItAndClearTakesTheClick) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();

    auto shared = std::make_shared<Shared>();
    FocusedSearchBar bar(shared);
    ASSERT_TRUE(bar.line);
    auto& host = bar.host;
    GtkWidget* line = bar.line;
    const std::string query = "how far does a query go once it is much wider than the field";
    ASSERT_TRUE(run({"xdotool", "type", "--delay", "10", query}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return shared->text == query; }, 20)) << shared->text;
    ui::runMainLoopUntil([] { return false; }, 0.3);
    host->saveScreenshot(std::string(NVK_SCREENSHOT_DIR) + "/search-bar-long-query.png", true);

    const std::optional<ui::Rect> box = searchBox(*host);
    ASSERT_TRUE(box);
    // The editing widget stays inside the box, short of the Clear button
    // at its trailing end (8 points of padding, then the 13-point icon).
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(line, host->drawingArea(), &bounds));
    const double clearLeft = box->maxX() - 8 - 13;
    EXPECT_LE(bounds.origin.x + bounds.size.width, clearLeft + 0.5) << "the query's widget covers the Clear button";
    EXPECT_GE(bounds.origin.x, box->minX());

    // A click on Clear, not into the text, empties the query.
    shared->writes.clear();
    ASSERT_TRUE(nvk::test::pointAt(host->drawingArea(), {box->maxX() - 8 - 6, box->midY()}, {"click", "1"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->text.empty(); }, 10)) << shared->text;
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(line))).empty(); }, 10));
    EXPECT_EQ(shared->writes, (std::vector<std::string>{""}));
    host->close();
    ui::runMainLoopUntil([] { return false; }, 0.05);
}

// A click into the text of a bar starts editing there, also one that comes
// as the window appears (before the field's editing widget does): typing
// writes the query, the bus reads the text in a focused field, and a click
// on Clear empties it. With and without a window model.
TEST(SearchBarWindowTests, AClickIntoTheBarStartsEditingSoTypingWritesTheQuery) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();
    for (const bool withModel : {true, false}) {
        SCOPED_TRACE(withModel ? "with a window model" : "without one");
        auto shared = std::make_shared<Shared>();
        auto window = NSWindow::make();
        auto host = showSearchPage(shared, {}, withModel ? window : nullptr);
        ASSERT_TRUE(host);
        const std::optional<ui::Rect> box = searchBox(*host);
        ASSERT_TRUE(box);
        ASSERT_TRUE(nvk::test::pointAt(host->drawingArea(), {box->minX() + 60, box->midY()}, {"click", "1"}));
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return editingWidgetHasKeyboard(*host); }, 10))
            << "the click gave the field's editing widget the keyboard";
        ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "abc"}));
        EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->text == "abc"; }, 10)) << shared->text;
        EXPECT_EQ(shared->writes, (std::vector<std::string>{"a", "ab", "abc"}));
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            const std::string tree = nvk::test::readBus({"until", "Search\tabc\t"});
            EXPECT_TRUE(nvk::test::has(nvk::test::statesOf(tree, "AXTextField", "Search"), "focused")) << tree;
        }
        // Clear, at the box's trailing end, empties it.
        shared->writes.clear();
        ASSERT_TRUE(nvk::test::pointAt(host->drawingArea(), {box->maxX() - 8 - 6, box->midY()}, {"click", "1"}));
        EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->text.empty(); }, 10)) << shared->text;
        EXPECT_EQ(shared->writes, (std::vector<std::string>{""}));
        host->close();
        ui::runMainLoopUntil([] { return false; }, 0.1);
    }
}

// The box takes a click anywhere for its field, its padding included: a
// click five points inside its top or bottom edge (in the frame the reader
// gets, off the field's line) starts editing, so typing writes the query.
// In a window with a model, as the installer's windows have.
TEST(SearchBarWindowTests, AClickNearAnEdgeOfTheBoxStartsEditingSoTypingWritesTheQuery) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();
    struct Case {
        const char* where;
        double fromTop;  // negative: from the bottom edge
    };
    for (const Case& c : {Case{"below the top edge", 5}, Case{"above the bottom edge", -5}}) {
        SCOPED_TRACE(c.where);
        auto shared = std::make_shared<Shared>();
        auto window = NSWindow::make();
        auto host = showSearchPage(shared, {}, window);
        ASSERT_TRUE(host);
        // The window manager may still resize the window after its first
        // frame, moving the box: a click 5 points inside an edge needs the
        // box where it rests, so it is read until two frames apart agree.
        std::optional<ui::Rect> box = searchBox(*host);
        ASSERT_TRUE(ui::runMainLoopUntil(
            [&] {
                const auto drawn = host->framesDrawn();
                ui::runMainLoopUntil([&] { return host->framesDrawn() > drawn; }, 0.3);
                auto now = searchBox(*host);
                const bool rests = now && box && *now == *box;
                box = now;
                return rests;
            },
            10));
        ASSERT_TRUE(box);
        const double y = c.fromTop > 0 ? box->minY() + c.fromTop : box->maxY() + c.fromTop;
        ASSERT_TRUE(nvk::test::pointAt(host->drawingArea(), {box->midX(), y}, {"click", "1"}));
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return editingWidgetHasKeyboard(*host); }, 10))
            << "the click gave the field's editing widget the keyboard";
        ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "abc"}));
        EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->text == "abc"; }, 10)) << shared->text;
        host->close();
        ui::runMainLoopUntil([] { return false; }, 0.1);
    }
}

// The field lets the keyboard go as a desktop field does: Tab and
// Shift-Tab move to the controls after and before it, Escape runs the
// window's escape chain (here its cancel button). While it edits, the bus
// holds it as a focused editable field with its text, read by another
// process as a screen reader reads it.
TEST(SearchBarWindowTests, TabShiftTabAndEscapeLeaveTheFieldAndTheBusReadsItWhileItEdits) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no xdotool or session bus";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();

    auto shared = std::make_shared<Shared>();
    FocusedSearchBar bar(shared, true);
    ASSERT_TRUE(bar.line);
    auto& host = bar.host;
    ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "cats"}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return shared->text == "cats"; }, 10)) << shared->text;

    using nvk::test::has;
    using nvk::test::statesOf;
    // The editing widget is the focused, editable field holding the text.
    std::string tree = nvk::test::readBus({"until", "Search\tcats\tfocusable,focused,editable"});
    EXPECT_NE(tree.find("AXTextField\tSearch\tcats\tfocusable,focused,editable"), std::string::npos) << tree;

    // Back into the field by the pointer, as a keyboard user would not need to.
    auto clickField = [&] {
        const std::optional<ui::Rect> box = searchBox(*host);
        ASSERT_TRUE(box);
        ASSERT_TRUE(nvk::test::pointAt(host->drawingArea(), {box->minX() + 40, box->midY()}, {"click", "1"}));
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_root_get_focus(GTK_ROOT(host->window())) == bar.line; }, 10));
    };
    struct Step {
        const char* key;
        const char* focused;
    };
    for (const Step& step : {Step{"Tab", "After"}, Step{"shift+Tab", "Before"}}) {
        clickField();
        ASSERT_TRUE(run({"xdotool", "key", step.key}));
        tree.clear();
        for (int i = 0; i < 10 && !has(statesOf(tree, "AXButton", step.focused), "focused"); ++i)
            tree = nvk::test::readBus({"until", std::string(step.focused) + "\t"});
        EXPECT_TRUE(has(statesOf(tree, "AXButton", step.focused), "focused")) << step.key << "\n" << tree;
        EXPECT_EQ(shared->text, "cats") << step.key << " typed nothing";
    }
    // Keys now reach the focused control: Tab goes on from it into the
    // field, a stop of the keyboard order, and from there to the next control.
    ASSERT_TRUE(run({"xdotool", "key", "Tab"}));
    tree = nvk::test::readUntilFocused("AXTextField", "Search");
    EXPECT_TRUE(has(statesOf(tree, "AXTextField", "Search"), "focused")) << tree;
    ASSERT_TRUE(run({"xdotool", "key", "Tab"}));
    tree = nvk::test::readUntilFocused("AXButton", "After");
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "After"), "focused")) << tree;

    clickField();
    ASSERT_TRUE(run({"xdotool", "key", "Escape"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->closed == 1; }, 10)) << "Escape ran the cancel button";
    EXPECT_EQ(shared->text, "cats");
    host->close();
    ui::runMainLoopUntil([] { return false; }, 0.05);
}

// The one-line editing widget (a GtkText) shown inside `box`, or null.
GtkWidget* lineIn(ui::GtkHost& host, ui::Rect box) {
    GtkWidget* found = nullptr;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
        for (GtkWidget* c = gtk_widget_get_first_child(w); c && !found; c = gtk_widget_get_next_sibling(c)) {
            graphene_rect_t b;
            if (GTK_IS_TEXT(c) && gtk_widget_get_mapped(c) && gtk_widget_compute_bounds(c, host.drawingArea(), &b) &&
                box.contains({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2})) {
                found = c;
                return;
            }
            walk(c);
        }
    };
    walk(gtk_widget_get_parent(host.drawingArea()));
    return found;
}

// Where the caret stands before the character at `index` of the widget's
// text, in drawing-area points.
double caretX(ui::GtkHost& host, GtkWidget* line, int index) {
    PangoLayout* layout = gtk_widget_create_pango_layout(line, gtk_editable_get_text(GTK_EDITABLE(line)));
    const char* text = pango_layout_get_text(layout);
    PangoRectangle pos;
    pango_layout_index_to_pos(layout, static_cast<int>(g_utf8_offset_to_pointer(text, index) - text), &pos);
    g_object_unref(layout);
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), at;
    if (!gtk_widget_compute_point(line, host.drawingArea(), &origin, &at)) return 0;
    return at.x + static_cast<double>(pos.x) / PANGO_SCALE;
}

// The window's first search field, read until two frames apart agree: the
// window manager may still move the content after its first frame.
std::optional<ui::AccessibilityElement> restingSearchField(ui::GtkHost& host) {
    auto first = [&host]() -> std::optional<ui::AccessibilityElement> {
        for (const auto& e : host.graph().accessibilityElements(false))
            if (e.isSearchField) return e;
        return std::nullopt;
    };
    std::optional<ui::AccessibilityElement> field = first();
    ui::runMainLoopUntil(
        [&] {
            const auto drawn = host.framesDrawn();
            ui::runMainLoopUntil([&] { return host.framesDrawn() > drawn; }, 0.3);
            auto now = first();
            const bool rests = now && field && now->frame == field->frame;
            field = now;
            return rests;
        },
        10);
    return field;
}

// A click on the box's padding, above or below the text line, puts the
// caret at the nearest point and selects nothing, whether the field is
// being edited or Tab has left it: typing then inserts at the caret and
// keeps the text. On the gallery's search page (no window model) and in
// a window with a model, as the installer's windows have.
TEST(SearchBarWindowTests, AClickOnTheBoxPaddingKeepsTheTextAndTypesAtTheNearestPoint) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();
    for (const bool gallery : {true, false}) {
        SCOPED_TRACE(gallery ? "the gallery's search page" : "a window with a model");
        auto shared = std::make_shared<Shared>();
        auto window = NSWindow::make();
        auto host = gallery ? nvk::gallery::test::showGalleryPage("search-settings", nvk::gallery::test::PageKeyboard::take)
                            : showSearchPage(shared, {}, window, true);
        ASSERT_TRUE(host);
        const auto field = restingSearchField(*host);
        ASSERT_TRUE(field);
        const ui::Rect box = field->frame;
        auto query = [&] {
            for (const auto& e : host->graph().accessibilityElements(false))
                if (e.isSearchField && e.frame == box) return e.value;
            return std::string("(gone)");
        };
        ASSERT_TRUE(nvk::test::restAt(host->drawingArea(), {box.minX() + 60, box.midY()}));
        ASSERT_TRUE(run({"xdotool", "click", "1"}));
        GtkWidget* line = nullptr;
        ASSERT_TRUE(ui::runMainLoopUntil(
            [&] {
                line = lineIn(*host, box);
                return line && gtk_root_get_focus(GTK_ROOT(host->window())) == line;
            },
            10))
            << "the click gave the field's editing widget the keyboard";
        ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "abcd"}));
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return query() == "abcd"; }, 10)) << query();

        struct Step {
            const char* what;
            bool tabFirst;
            double fromTop;  // negative: from the bottom edge
            int index;
            const char* letter;
            const char* expected;
        };
        for (const Step& step : {Step{"above the line while editing", false, 3, 2, "e", "abecd"},
                                 Step{"below the line while editing", false, -3, 1, "f", "afbecd"},
                                 Step{"above the line after Tab", true, 3, 3, "g", "afbgecd"},
                                 Step{"below the line after Tab", true, -3, 0, "h", "hafbgecd"}}) {
            SCOPED_TRACE(step.what);
            if (step.tabFirst) {
                ASSERT_TRUE(run({"xdotool", "key", "Tab"}));
                ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_root_get_focus(GTK_ROOT(host->window())) != line; }, 10))
                    << "Tab left the field";
                ui::runMainLoopUntil([] { return false; }, 0.2);
            }
            const double x = caretX(*host, line, step.index);
            const double y = step.fromTop > 0 ? box.minY() + step.fromTop : box.maxY() + step.fromTop;
            ASSERT_TRUE(nvk::test::restAt(host->drawingArea(), {x, y}));
            ASSERT_TRUE(run({"xdotool", "click", "1"}));
            // The caret where the click was, nothing selected, the text kept.
            int start = -1, end = -1;
            EXPECT_TRUE(ui::runMainLoopUntil(
                [&] {
                    if (gtk_root_get_focus(GTK_ROOT(host->window())) != line) return false;
                    gtk_editable_get_selection_bounds(GTK_EDITABLE(line), &start, &end);
                    return start == step.index && end == step.index;
                },
                10))
                << "selection " << start << ".." << end;
            // Settles, so a late selection would show.
            ui::runMainLoopUntil([] { return false; }, 0.3);
            gtk_editable_get_selection_bounds(GTK_EDITABLE(line), &start, &end);
            EXPECT_EQ(start, end) << "the click selected text";
            ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", step.letter}));
            EXPECT_TRUE(ui::runMainLoopUntil([&] { return query() == step.expected; }, 10)) << query();
            ASSERT_EQ(query(), step.expected);
        }
        if (!gallery) {
            EXPECT_EQ(shared->text, "hafbgecd");
        }
        host->close();
        ui::runMainLoopUntil([] { return false; }, 0.1);
    }
}

}  // namespace nvk::search_bar_window_tests
