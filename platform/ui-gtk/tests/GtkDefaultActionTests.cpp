// Return belongs to the window's default action, in a real window under a
// window manager with keys typed through the X server (xdotool): a pushed
// screen's Return is its own, never the hidden root's; a disabled default
// action makes Return press nothing, not the focused control; Return in a
// one-line field ends editing and runs the default action, and a click at
// any edge of a field's box starts editing there. Skipped without an X
// display, xdotool or a window manager.

#include <gtest/gtest.h>

#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/MainExecutor.h"
#include "nvk/NSTextField.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"

namespace nvk::ui::gtk_default_action_tests {

using nvk::test::pointAt;
using nvk::test::xdotool;
using Log = std::shared_ptr<std::vector<std::string>>;

std::shared_ptr<GtkHost> showWindow(View content, const std::shared_ptr<NSWindow>& model = nullptr) {
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    auto host = GtkHost::make(std::move(content), options);
    if (model) host->attach(model);
    host->show(true);
    if (!runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20))
        return nullptr;
    gtk_widget_grab_focus(host->drawingArea());
    return host;
}

std::optional<Rect> frameOf(GtkHost& host, const std::string& identifier) {
    for (const auto& e : host.graph().accessibilityElements())
        if (e.identifier == identifier) return e.frame;
    return std::nullopt;
}

// Turns the main loop a little, so a late action would show.
void settle() { runMainLoopUntil([] { return false; }, 0.3); }

// Tab until the control is focused; false when a round did not reach it.
bool tabTo(GtkHost& host, const std::string& identifier) {
    for (int i = 0; i < 8; ++i) {
        if (!xdotool({"key", "Tab"})) return false;
        runMainLoopUntil([&] { return host.graph().focusedFrame().has_value(); }, 2);
        const auto frame = frameOf(host, identifier);
        if (frame && host.graph().focusedFrame() == frame) return true;
    }
    return false;
}

auto note(const Log& log, std::string what) {
    return [log, what] { log->push_back(what); };
}

// A root screen with a default, a cancel and a Control-S button, linking
// to a screen whose default action is "Send".
struct Screens {
    Log log;
    View body(ViewContext&) const {
        View root = VStack({.spacing = 8},
                           {NavigationLink("Open", std::string("compose")) | accessibilityIdentifier("open"),
                            Button("Root default", note(log, "root-default")) | keyboardShortcut(KeyboardShortcut::defaultAction()),
                            Button("Root cancel", note(log, "root-cancel")) | keyboardShortcut(KeyboardShortcut::cancelAction()),
                            Button("Root save", note(log, "root-save")) | keyboardShortcut("s", EventModifiers::control)}) |
                    navigationDestination<std::string>([log = log](const std::string&) {
                        return VStack({Text("Compose"), Button("Send", note(log, "send")) |
                                                            keyboardShortcut(KeyboardShortcut::defaultAction()) |
                                                            accessibilityIdentifier("send")});
                    });
        return NavigationStack(root) | frame(320, 240);
    }
};

TEST(GtkDefaultActionTests, ReturnOnAPushedScreenRunsItsOwnDefaultActionNeverTheHiddenRoots) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    MainExecutorGLibSource::install();
    auto log = std::make_shared<std::vector<std::string>>();
    auto host = showWindow(Screens{log});
    ASSERT_TRUE(host);
    ASSERT_TRUE(pointAt(host->drawingArea(), {2, 2}));
    ASSERT_TRUE(tabTo(*host, "open"));
    ASSERT_TRUE(xdotool({"key", "space"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return frameOf(*host, "send").has_value(); }, 10)) << "the screen was pushed";
    settle();
    ASSERT_TRUE(xdotool({"key", "--delay", "30", "Return", "Escape", "ctrl+s"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return !log->empty(); }, 10));
    settle();
    EXPECT_EQ(*log, (std::vector<std::string>{"send"})) << "the hidden root's keys stay quiet";
    host->close();
    runMainLoopUntil([] { return false; }, 0.05);
}

// A disabled Save as the default action and a destructive button the
// keyboard focused.
struct DeleteOrSave {
    Log log;
    // Set by the body: whether Save is enabled.
    std::shared_ptr<std::optional<Binding<bool>>> saveEnabled;
    View body(ViewContext& ctx) const {
        auto enabled = ctx.state(false);
        *saveEnabled = enabled.binding();
        return VStack({.spacing = 8},
                      {Button("Delete file", note(log, "delete"), ButtonRole::destructive) | accessibilityIdentifier("delete"),
                       Button("Save", note(log, "save")) | keyboardShortcut(KeyboardShortcut::defaultAction()) |
                           disabled(!enabled.get())}) |
               padding(20);
    }
};

TEST(GtkDefaultActionTests, ReturnWithTheDefaultActionDisabledPressesNothing) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    MainExecutorGLibSource::install();
    auto log = std::make_shared<std::vector<std::string>>();
    auto saveEnabled = std::make_shared<std::optional<Binding<bool>>>();
    auto host = showWindow(DeleteOrSave{log, saveEnabled});
    ASSERT_TRUE(host);
    ASSERT_TRUE(pointAt(host->drawingArea(), {2, 2}));
    ASSERT_TRUE(tabTo(*host, "delete"));
    ASSERT_TRUE(host->graph().showsFocusRing());
    ASSERT_TRUE(xdotool({"key", "Return"}));
    settle();
    EXPECT_TRUE(log->empty()) << "Return pressed " << log->front();
    // As a reader hears it: focus on the destructive button, Save disabled.
    if (nvk::test::busReaderAvailable()) {
        using nvk::test::has;
        using nvk::test::statesOf;
        const std::string tree = nvk::test::readUntilFocused("AXButton", "Delete file");
        EXPECT_TRUE(has(statesOf(tree, "AXButton", "Delete file"), "focused")) << tree;
        EXPECT_TRUE(has(statesOf(tree, "AXButton", "Save"), "disabled")) << tree;
    }
    // Enabled, Save takes Return wherever focus rests.
    ASSERT_TRUE(*saveEnabled);
    (*saveEnabled)->set(true);
    settle();
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return !log->empty(); }, 10));
    EXPECT_EQ(*log, (std::vector<std::string>{"save"}));
    host->close();
    runMainLoopUntil([] { return false; }, 0.05);
}

// A one-line field, no action of its own.
struct NameField {
    std::shared_ptr<std::shared_ptr<NSTextField>> made;
    std::shared_ptr<NSTextField> makeNSView(NSViewRepresentableContext<NameField>&) const {
        auto field = NSTextField::textFieldWithString("");
        field->setPlaceholderString("Name");
        *made = field;
        return field;
    }
    void updateNSView(NSTextField&, NSViewRepresentableContext<NameField>&) const {}
    std::optional<Size> sizeThatFits(ProposedViewSize, NSTextField&, NSViewRepresentableContext<NameField>&) const {
        return Size{240, 24};
    }
};

// The field in a box (padding and a border, as a search field draws one)
// and a Save button as the default action, which saves the field's text.
struct SaveForm {
    Log log;
    std::shared_ptr<std::shared_ptr<NSTextField>> field;
    View body(ViewContext&) const {
        auto f = field;
        auto l = log;
        View box = representable(NameField{field}) | accessibilityIdentifier("name") | padding(8) |
                   background(RoundedRectangle(6).fill(Color::white)) | overlay(RoundedRectangle(6).stroke(Color::gray, 1)) | textFieldBox();
        return VStack({.spacing = 12},
                      {box, Button("Save", [f, l] { l->push_back("saved:" + ((*f) ? (*f)->stringValue() : "")); }) |
                                keyboardShortcut(KeyboardShortcut::defaultAction())}) |
               padding(20);
    }
};

TEST(GtkDefaultActionTests, ReturnInAOneLineFieldSavesAndAClickAtAnyEdgeOfItsBoxEdits) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    MainExecutorGLibSource::install();
    auto log = std::make_shared<std::vector<std::string>>();
    auto field = std::make_shared<std::shared_ptr<NSTextField>>();
    auto window = NSWindow::make();
    auto host = showWindow(SaveForm{log, field}, window);
    ASSERT_TRUE(host);
    const auto name = frameOf(*host, "name");
    ASSERT_TRUE(name && *field);
    // The field with the 8 points of padding its box draws around it.
    const Rect box = name->insetBy(-8, -8);

    auto editing = [&] {
        auto editor = (*field)->currentEditor();
        GtkWidget* line = editor ? host->textInputs().editorFor(*editor) : nullptr;
        return line && gtk_widget_get_mapped(line) && gtk_widget_has_focus(line);
    };
    struct Case {
        const char* where;
        Point at;
        const char* typed;
    };
    // Five points inside the box's top and bottom edges (its padding, off
    // the field's own frame), then its leading padding.
    for (const Case& c : {Case{"near the bottom edge", {box.midX(), box.maxY() - 5}, "Grace"},
                          Case{"near the top edge", {box.midX(), box.minY() + 5}, "Ada"},
                          Case{"in the leading padding", {box.minX() + 3, box.midY()}, "Alan"}}) {
        SCOPED_TRACE(c.where);
        log->clear();
        ASSERT_TRUE(pointAt(host->drawingArea(), c.at, {"click", "1"}));
        ASSERT_TRUE(runMainLoopUntil(editing, 10)) << "the click gave the field's editing widget the keyboard";
        ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
        ASSERT_TRUE(xdotool({"type", "--delay", "30", c.typed}));
        ASSERT_TRUE(runMainLoopUntil([&] { return (*field)->stringValue() == c.typed; }, 10)) << (*field)->stringValue();
        ASSERT_TRUE(xdotool({"key", "Return"}));
        EXPECT_TRUE(runMainLoopUntil([&] { return !log->empty(); }, 10));
        EXPECT_EQ(*log, (std::vector<std::string>{std::string("saved:") + c.typed}));
        // Editing ended; the content has the keyboard again.
        EXPECT_TRUE(runMainLoopUntil([&] { return gtk_widget_has_focus(host->drawingArea()); }, 10));
        EXPECT_FALSE((*field)->currentEditor());
    }
    host->close();
    runMainLoopUntil([] { return false; }, 0.05);
}

}  // namespace nvk::ui::gtk_default_action_tests
