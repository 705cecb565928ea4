// The single-line text view in a real window under a window manager: it is
// edited in the host's one-line GtkText; xdotool typing reaches the binding
// once per change, Return and Escape reach their closures, and a multi-line
// paste from xclip is refused whole while a one-line paste inserts. A field
// appearing leaves the keyboard where it was; Tab and Shift-Tab reach it
// and leave it, and a reader sees it focused with its text.
// Skipped without an X display, xdotool, xclip or a window manager.

#include <gtest/gtest.h>

#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "nvk/MacSingleLineTextView.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSPasteboard.h"
#include "nvk/NSWindow.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/SingleLineNSTextView.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::single_line_text_view_window_tests {

using ui::View;

struct Shared {
    std::vector<std::string> writes;
    std::vector<std::string> commands;
    std::string text;
};

struct Page {
    std::shared_ptr<Shared> shared;
    PassthroughSubject<Void, Never> focus;
    View body(ui::ViewContext& ctx) const {
        auto text = ctx.state(std::string());
        auto s = shared;
        s->text = text.get();
        ui::Binding<std::string> recording([text] { return text.get(); }, [text, s](std::string v) {
            s->writes.push_back(v);
            text.set(std::move(v));
        });
        MacSingleLineTextView field{.text = recording, .font = NSFont::systemFont(15), .focusPublisher = eraseToAnyPublisher(focus)};
        field.insertNewLine = [s] { s->commands.push_back("return"); };
        field.cancelOperation = [s] { s->commands.push_back("escape"); };
        return View(field) | ui::frame(280, 32) | ui::padding(20);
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
    if (!run({"sh", "-c", command})) return false;
    // xclip takes the selection from a child it leaves behind; a paste before
    // that reads what the clipboard held before.
    const std::string check = "test \"$(xclip -selection clipboard -o 2>/dev/null)\" = \"$(printf '" + text + "')\"";
    return ui::runMainLoopUntil([&] { return run({"sh", "-c", check}); }, 10);
}

TEST(SingleLineTextViewWindowTests, TypingCommandsAndPastesInTheOneLineWidget) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool") || !which("xclip")) GTEST_SKIP() << "no xdotool or xclip";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();

    auto shared = std::make_shared<Shared>();
    ui::GtkHost::Options options;
    options.title = "Single line";
    options.fontFamily = "DejaVu Sans";
    PassthroughSubject<Void, Never> focus;
    auto host = ui::GtkHost::make(Page{shared, focus}, options);
    // A window model, so the field's text view can become its first responder.
    auto window = NSWindow::make();
    host->attach(window);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20));

    // Focused through its publisher, the field's text view is the window's
    // first responder and the host's one-line GtkText over it holds the keyboard.
    GtkWidget* line = nullptr;
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            if (!window->firstResponder()) focus.send(Void{});
            auto view = std::dynamic_pointer_cast<NSTextView>(window->firstResponder());
            line = view ? host->textInputs().editorFor(*view) : nullptr;
            return line && gtk_widget_get_mapped(line) && gtk_widget_has_focus(line);
        },
        10))
        << "no focused editing widget for the field; first responder "
        << (window->firstResponder() ? typeid(*window->firstResponder()).name() : "none")
        << (line ? " with a widget" : " without a widget");
    ASSERT_TRUE(GTK_IS_TEXT(line)) << "a single-line text view is edited in a GtkText";

    ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "abc"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->text == "abc"; }, 10)) << shared->text;
    EXPECT_EQ(shared->writes, (std::vector<std::string>{"a", "ab", "abc"})) << "once per change";

    ASSERT_TRUE(run({"xdotool", "key", "--delay", "30", "Return", "Escape"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->commands.size() == 2; }, 10));
    EXPECT_EQ(shared->commands, (std::vector<std::string>{"return", "escape"}));
    EXPECT_EQ(shared->text, "abc");

    // A paste of two lines is refused whole; one line goes in.
    ASSERT_TRUE(putOnClipboard("x\\ny"));
    ASSERT_TRUE(run({"xdotool", "key", "--delay", "30", "ctrl+v"}));
    ui::runMainLoopUntil([] { return false; }, 0.5);
    EXPECT_EQ(shared->text, "abc");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(line)), "abc");
    ASSERT_TRUE(putOnClipboard("xy"));
    ASSERT_TRUE(run({"xdotool", "key", "--delay", "30", "ctrl+v"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->text == "abcxy"; }, 10)) << shared->text;

    host->saveScreenshot(std::string(NVK_SCREENSHOT_DIR) + "/single-line-text-view.png");
    host->close();
    ui::runMainLoopUntil([] { return false; }, 0.05);
}

// A field that a button shows, then another field and a button; no window
// model, as in the gallery.
struct AppearingFieldPage {
    std::shared_ptr<Shared> shared;
    View body(ui::ViewContext& ctx) const {
        auto shown = ctx.state(false);
        auto text = ctx.state(std::string());
        auto tags = ctx.state(std::string("red"));
        shared->text = text.get();
        MacSingleLineTextView note{.text = text.binding(), .font = NSFont::systemFont(15)};
        MacSingleLineTextView other{.text = tags.binding(), .font = NSFont::systemFont(15)};
        return ui::VStack({.spacing = 12},
                          {ui::Button("Show note", [shown] { shown.set(true); }),
                           ui::If(shown.get(), View(note) | ui::accessibilityLabel("Note") | ui::frame(240, 32), View()),
                           View(other) | ui::accessibilityLabel("Tags") | ui::frame(240, 32), ui::Button("After", [] {})}) |
               ui::padding(20);
    }
};

// A field appearing does not take the keyboard: the button that showed it
// keeps it. Tab then enters the field, which a reader sees focused with its
// text as typed; Tab goes on to the next field and the control after it,
// Shift-Tab comes back through both.
TEST(SingleLineTextViewWindowTests, AFieldAppearingLeavesTheKeyboardAndTabEntersAndLeavesIt) {
    if (!nvk::test::xdotoolAvailable() || !nvk::test::busReaderAvailable())
        GTEST_SKIP() << "no X display, xdotool or session bus";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();
    using nvk::test::has;
    using nvk::test::readUntilFocused;
    using nvk::test::statesOf;
    using nvk::test::xdotool;

    auto shared = std::make_shared<Shared>();
    ui::GtkHost::Options options;
    options.title = "Appearing field";
    options.fontFamily = "DejaVu Sans";
    auto host = ui::GtkHost::make(AppearingFieldPage{shared}, options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20));
    gtk_widget_grab_focus(host->drawingArea());
    auto focusedAfter = [&](const char* key, const char* role, const char* title) {
        EXPECT_TRUE(xdotool({"key", key}));
        const std::string tree = readUntilFocused(role, title);
        EXPECT_TRUE(has(statesOf(tree, role, title), "focused")) << key << " to " << title << "\n" << tree;
        return tree;
    };

    focusedAfter("Tab", "AXButton", "Show note");
    ASSERT_TRUE(xdotool({"key", "space"}));
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            for (auto* child = gtk_widget_get_first_child(gtk_widget_get_parent(host->drawingArea())); child;
                 child = gtk_widget_get_next_sibling(child))
                if (GTK_IS_ENTRY(child) && gtk_widget_get_mapped(child)) return true;
            return false;
        },
        10))
        << "the field never showed";
    std::string tree = nvk::test::readBus({"until", "AXTextField\tNote"});
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "Show note"), "focused")) << tree;
    EXPECT_FALSE(has(statesOf(tree, "AXTextField", "Note"), "focused")) << tree;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(host->window()));
    EXPECT_FALSE(focus && GTK_IS_TEXT(focus)) << "the appearing field took the keyboard";

    tree = focusedAfter("Tab", "AXTextField", "Note");
    EXPECT_TRUE(has(statesOf(tree, "AXTextField", "Note"), "editable")) << tree;
    ASSERT_TRUE(xdotool({"type", "--delay", "60", "cats"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return shared->text == "cats"; }, 10)) << shared->text;
    tree = nvk::test::readBus({"until", "\tNote\tcats\t"});
    EXPECT_EQ(nvk::test::busColumn(tree, "AXTextField", "Note", 2), "cats") << tree;
    EXPECT_TRUE(has(statesOf(tree, "AXTextField", "Note"), "focused")) << tree;

    focusedAfter("Tab", "AXTextField", "Tags");
    focusedAfter("Tab", "AXButton", "After");
    focusedAfter("shift+Tab", "AXTextField", "Tags");
    focusedAfter("shift+Tab", "AXTextField", "Note");
    focusedAfter("shift+Tab", "AXButton", "Show note");
    EXPECT_EQ(shared->text, "cats") << "Tab and Shift-Tab typed nothing";

    // A click on a control takes the keyboard from the field Tab entered.
    focusedAfter("Tab", "AXTextField", "Note");
    std::optional<ui::Rect> after;
    for (const auto& e : host->graph().accessibilityElements())
        if (e.label == "After") after = e.frame;
    ASSERT_TRUE(after);
    ASSERT_TRUE(nvk::test::pointAt(host->drawingArea(), after->center(), {"click", "1"}));
    tree = readUntilFocused("AXButton", "After");
    EXPECT_TRUE(has(statesOf(tree, "AXButton", "After"), "focused")) << tree;
    EXPECT_FALSE(has(statesOf(tree, "AXTextField", "Note"), "focused")) << tree;
    host->close();
    ui::runMainLoopUntil([] { return false; }, 0.05);
}

}  // namespace nvk::single_line_text_view_window_tests
