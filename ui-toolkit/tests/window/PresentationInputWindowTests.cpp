// Presentations driven by real input (xdotool) in windows under a window
// manager: Escape closes a sheet, or runs its cancel action; a sheet goes
// with its presenting window; a popover keeps pointing at its anchor when
// the window is resized; a right-to-left drag moves the draggable overlay
// with the pointer; a bottom sheet settles by the pointer's speed at the
// release and springs back from a drag the window loses. Screenshots go to
// the build folder.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/DraggableOverlay.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSTextField.h"
#include "nvk/NSWindow.h"
#include "nvk/PresentationModifier.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

#include "../BottomSheetProbe.h"

namespace presentation_input_window_tests {

namespace ui = nvk::ui;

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
    bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                           &error);
    if (error) g_error_free(error);
    return ok && g_spawn_check_wait_status(status, nullptr);
}

std::string xid(GtkWindow* window) {
    return nvk::test::xWindowOf(GTK_WIDGET(window));
}

bool moveTo(GtkWidget* area, double x, double y) { return nvk::test::pointAt(area, {x, y}); }

void pause(double seconds) { ui::runMainLoopUntil([] { return false; }, seconds); }

struct Thing {
    int number = 0;
    int id() const { return number; }
    friend bool operator==(const Thing&, const Thing&) = default;
};

struct Probe {
    std::optional<ui::Binding<std::optional<Thing>>> item;
    int dismissed = 0;
    int cancelled = 0;
    int pressed = 0;
};

// A sheet over the presenting window; with `cancelButton` its content has
// a cancel action (Escape's shortcut).
struct SheetScreen {
    std::shared_ptr<Probe> probe;
    bool cancelButton = false;
    ui::View body(ui::ViewContext& ctx) const {
        auto item = ctx.state(std::optional<Thing>());
        probe->item = item.binding();
        auto p = probe;
        const bool cancel = cancelButton;
        nvk::SizeConstraints size{nvk::SizeConstraints::Constraint{300, 160}, nvk::SizeConstraints::Constraint{300, 160}};
        return ui::Text("Parent") | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               ui::background(ui::Color::rgb(0.2, 0.3, 0.6)) |
               nvk::presentation(item.binding(), nvk::PresentationStyle::Sheet{size}, [p] { ++p->dismissed; },
                                 [p, cancel](const Thing& t) -> ui::View {
                                     ui::View text = ui::Text("Sheet " + std::to_string(t.number));
                                     if (!cancel) return text | ui::background(ui::Color::rgb(0.9, 0.8, 0.3));
                                     return ui::VStack({std::move(text), ui::Button("Cancel", [p] {
                                                                             ++p->cancelled;
                                                                             p->item->set(std::nullopt);
                                                                         }) | ui::keyboardShortcut(ui::KeyboardShortcut::cancelAction())});
                                 });
    }
};

// A grey anchor at the window's centre with a popover below it.
struct PopoverScreen {
    std::shared_ptr<Probe> probe;
    ui::View body(ui::ViewContext& ctx) const {
        auto item = ctx.state(std::optional<Thing>());
        probe->item = item.binding();
        auto p = probe;
        auto anchor = ui::Text("Anchor") | ui::padding(8) | ui::background(ui::Color::rgb(0.8, 0.8, 0.8)) |
                      ui::accessibilityIdentifier("anchor") |
                      nvk::presentation(item.binding(), nvk::PresentationStyle::Popover{ui::UnitPoint::bottom(), ui::Edge::bottom},
                                        [p] { ++p->dismissed; },
                                        [](const Thing& t) { return ui::Text("Popover " + std::to_string(t.number)) | ui::padding(16); });
        return std::move(anchor) | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
               ui::background(ui::Color::rgb(0.2, 0.3, 0.6));
    }
};

// A button above an anchor with a popover below it.
struct PopoverAndButtonScreen {
    std::shared_ptr<Probe> probe;
    ui::View body(ui::ViewContext& ctx) const {
        auto item = ctx.state(std::optional<Thing>());
        probe->item = item.binding();
        auto p = probe;
        auto anchor = ui::Text("Anchor") | ui::padding(8) | ui::accessibilityIdentifier("anchor") |
                      nvk::presentation(item.binding(), nvk::PresentationStyle::Popover{ui::UnitPoint::bottom(), ui::Edge::bottom},
                                        [p] { ++p->dismissed; },
                                        [](const Thing&) { return ui::Text("Popover") | ui::padding(40); });
        return ui::VStack({.spacing = 20}, {ui::Button("Press", [p] { ++p->pressed; }) | ui::accessibilityIdentifier("press"),
                                            std::move(anchor)}) |
               ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9});
    }
};

// A 100 × 60 overlay over a 400 × 300 parent, its location kept here.
struct OverlayScreen {
    std::shared_ptr<ui::Point> location;
    ui::View body(ui::ViewContext& ctx) const {
        auto state = ctx.state(ui::Point{200, 150});
        *location = *state;
        return ui::View(ui::Color::white) | ui::frame(400, 300) |
               nvk::draggableOverlay(false, ui::SafeAreaRegions::all, state.binding(),
                                     ui::View(ui::Color::blue) | ui::frame(100, 60) | ui::accessibilityIdentifier("overlay"));
    }
};

class PresentationInputWindowTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
        if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
        wm = std::make_unique<nvk::test::ScopedWindowManager>();
        if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
        ui::MainExecutorGLibSource::install();
        options.size = {480, 320};
        options.title = "Presenting window";
        options.colorScheme = ui::ColorScheme::light;
        options.resizability = nvk::WindowResizability::automatic;
    }
    // The presenting window, shown, with the first sheet of `probe` open.
    std::pair<std::shared_ptr<ui::GtkHost>, std::shared_ptr<ui::GtkHost>> showSheet(bool cancelButton) {
        auto host = ui::GtkHost::make(ui::View(SheetScreen{probe, cancelButton}), options);
        host->show(true);
        if (!ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20)) return {host, nullptr};
        probe->item->set(Thing{1});
        std::shared_ptr<ui::GtkHost> sheet;
        ui::runMainLoopUntil(
            [&] {
                auto open = host->presentations().openHosts();
                if (open.size() == 1) sheet = open.front();
                return sheet && sheet->framesDrawn() > 0 && gtk_widget_get_mapped(GTK_WIDGET(sheet->window()));
            },
            20);
        // The keyboard goes to the sheet as the window manager gives it.
        if (sheet) {
            run({"xdotool", "windowactivate", "--sync", xid(sheet->window())});
            ui::runMainLoopUntil([&] { return gtk_window_is_active(sheet->window()); }, 5);
        }
        return {host, sheet};
    }
    std::unique_ptr<nvk::test::ScopedWindowManager> wm;
    ui::GtkHost::Options options;
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
};

TEST_F(PresentationInputWindowTests, EscapeTypedOnASheetClosesItOrRunsItsCancelAction) {
    for (bool cancelButton : {false, true}) {
        probe = std::make_shared<Probe>();
        auto [host, sheet] = showSheet(cancelButton);
        ASSERT_TRUE(sheet) << cancelButton;
        // Typed on the keyboard: the sheet is the active window.
        ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "Escape"}));
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed > 0 && !probe->item->get(); }, 20)) << cancelButton;
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(sheet->window())));
        pause(0.5);
        EXPECT_EQ(probe->dismissed, 1) << cancelButton;
        EXPECT_EQ(probe->cancelled, cancelButton ? 1 : 0);
        EXPECT_TRUE(host->presentations().openHosts().empty());
        host->close();
    }
}

TEST_F(PresentationInputWindowTests, SheetGoesWithItsPresentingWindowReportedOnce) {
    auto host = ui::GtkHost::make(ui::View(SheetScreen{probe, false}), options);
    auto model = nvk::NSWindow::make();
    host->attach(model);
    model->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{2});
    std::shared_ptr<ui::GtkHost> sheet;
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            auto open = host->presentations().openHosts();
            if (open.size() == 1) sheet = open.front();
            return sheet && gtk_widget_get_mapped(GTK_WIDGET(sheet->window()));
        },
        20));
    // The window manager closes the presenting window.
    gtk_window_close(host->window());
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return model->isClosed(); }, 20));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(sheet->window())); }, 5))
        << "a sheet outlived the window it belongs to";
    pause(3.5);
    EXPECT_EQ(probe->dismissed, 1);
    EXPECT_FALSE(probe->item->get());
    EXPECT_TRUE(host->presentations().openHosts().empty());
}

TEST_F(PresentationInputWindowTests, PopoverPointsAtItsAnchorAfterTheWindowIsResized) {
    auto host = ui::GtkHost::make(ui::View(PopoverScreen{probe}), options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{3});
    GtkWidget* popover = nullptr;
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            auto open = host->presentations().openPopovers();
            popover = open.empty() ? nullptr : open.front();
            return popover && gtk_widget_get_mapped(popover);
        },
        20));
    // The window manager resizes the window to 640 × 420.
    GtkWidget* shown = GTK_WIDGET(host->window());
    ASSERT_TRUE(run({"xdotool", "windowsize", xid(host->window()), nvk::test::devicePixels(shown, 640),
                     nvk::test::devicePixels(shown, 420)}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_widget_get_width(host->drawingArea()) == 640; }, 20));
    // The anchor's bottom centre, where the centred anchor now is.
    // The anchor's text element; the anchor itself is padded by 8 points.
    const auto anchor = host->graph().element("anchor")->frame;
    GdkRectangle to{};
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] { return gtk_popover_get_pointing_to(GTK_POPOVER(popover), &to) && std::abs(to.x - anchor.midX()) <= 1; }, 10))
        << to.x << " " << anchor.midX();
    EXPECT_NEAR(anchor.midX(), 320, 1);
    EXPECT_NEAR(to.y, anchor.maxY() + 8, 1);
    EXPECT_TRUE(gtk_widget_get_mapped(popover));
    host->saveScreenshot("presentation-popover-resized.png", true);
    probe->item->set(std::nullopt);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed > 0; }, 20));
    host->close();
}

// Escape closes a popover the pointer is over; the window's very next
// press, as soon as the pointer is back on it, reaches its content (GTK
// kept it in the hidden popover until the popover was unparented).
TEST_F(PresentationInputWindowTests, APressRightAfterEscapeClosedAPopoverReachesTheWindow) {
    auto host = ui::GtkHost::make(ui::View(PopoverAndButtonScreen{probe}), options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && probe->item; }, 20));
    probe->item->set(Thing{1});
    GtkWidget* popover = nullptr;
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            auto open = host->presentations().openPopovers();
            popover = open.empty() ? nullptr : open.front();
            return popover && gtk_widget_get_mapped(popover) && gtk_widget_get_width(popover) > 0;
        },
        20));
    g_object_ref(popover);
    ASSERT_TRUE(nvk::test::restAt(popover, {gtk_widget_get_width(popover) / 2.0, gtk_widget_get_height(popover) / 2.0}));
    ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "Escape"}));
    const bool closed = ui::runMainLoopUntil([&] { return !gtk_widget_get_visible(popover); }, 10);
    g_object_unref(popover);
    ASSERT_TRUE(closed);
    ASSERT_TRUE(nvk::test::restAt(host->drawingArea(), host->graph().element("press")->frame.center()));
    ASSERT_TRUE(nvk::test::xdotool({"click", "1"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return probe->pressed == 1; }, 10)) << "the press went to the closed popover";
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return probe->dismissed == 1; }, 10));
    host->close();
}

TEST_F(PresentationInputWindowTests, RightToLeftDragMovesTheOverlayWithThePointer) {
    auto location = std::make_shared<ui::Point>();
    options.layoutDirection = ui::LayoutDirection::rightToLeft;
    options.resizability = nvk::WindowResizability::contentSize;
    auto host = ui::GtkHost::make(ui::View(OverlayScreen{location}), options);
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && host->graph().element("overlay"); }, 20));
    GtkWidget* area = host->drawingArea();
    const auto start = host->graph().element("overlay")->frame;
    ASSERT_NEAR(start.midX(), 200, 1);
    // Pressed 12 points above the centre and moved there, where the drag is
    // recognised and the pointer's offset from the centre fixed.
    ASSERT_TRUE(moveTo(area, 200, 138));
    pause(0.2);
    ASSERT_TRUE(run({"xdotool", "mousedown", "1"}));
    pause(0.1);
    ASSERT_TRUE(moveTo(area, 200, 150));
    pause(0.1);
    // Towards the left side of the window, in steps.
    for (int dx = 20; dx <= 120; dx += 20) {
        ASSERT_TRUE(moveTo(area, 200 - dx, 150 + dx / 4));
        ui::runMainLoopUntil([&] { return host->graph().element("overlay")->frame.midX() <= 200 - dx + 1; }, 3);
    }
    const auto dragged = host->graph().element("overlay")->frame;
    EXPECT_NEAR(dragged.midX(), 80, 2);
    EXPECT_NEAR(dragged.midY(), 180, 2);
    host->saveScreenshot("draggable-overlay-rtl.png");
    // Held still before the release, so that it throws the overlay no further.
    pause(0.5);
    ASSERT_TRUE(run({"xdotool", "mouseup", "1"}));
    // The location counts from the right side: 400 − 80.
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return std::abs(location->x - 320) <= 2; }, 10)) << location->x;
    EXPECT_NEAR(location->y, 180, 2);
    ui::runMainLoopUntil([&] { return !host->graph().isAnimating(); }, 5);
    EXPECT_NEAR(host->graph().element("overlay")->frame.midX(), 80, 2);
    host->close();
}

// A one-line field the content hosts; it remembers the fields it made
// (measuring the content may make one that is never shown).
struct NoteField {
    std::shared_ptr<std::vector<std::shared_ptr<nvk::NSTextField>>> made;
    std::shared_ptr<nvk::NSTextField> makeNSView(ui::NSViewRepresentableContext<NoteField>&) const {
        auto field = nvk::NSTextField::textFieldWithString("");
        made->push_back(field);
        return field;
    }
    void updateNSView(nvk::NSTextField&, ui::NSViewRepresentableContext<NoteField>&) const {}
    std::optional<ui::Size> sizeThatFits(ui::ProposedViewSize, nvk::NSTextField&, ui::NSViewRepresentableContext<NoteField>&) const {
        return ui::Size{200, 24};
    }
};

struct ValidityProbe {
    std::optional<ui::Binding<std::optional<Thing>>> item;
    std::optional<ui::Binding<bool>> valid;
    std::shared_ptr<std::vector<std::shared_ptr<nvk::NSTextField>>> fields =
        std::make_shared<std::vector<std::shared_ptr<nvk::NSTextField>>>();
    // The field being edited, if any.
    std::shared_ptr<nvk::NSTextField> editing() const {
        for (const auto& f : *fields)
            if (f->currentEditor()) return f;
        return nullptr;
    }
};

// A form presenting a sheet or a popover with a note field and a Save that
// follows the form's validity, which the presenter owns.
struct ValidityScreen {
    std::shared_ptr<ValidityProbe> probe;
    bool popover;
    ui::View body(ui::ViewContext& ctx) const {
        auto item = ctx.state(std::optional<Thing>());
        auto valid = ctx.state(false);
        probe->item = item.binding();
        probe->valid = valid.binding();
        const bool isValid = valid.get();
        auto fields = probe->fields;
        auto content = [isValid, fields](const Thing&) {
            return ui::VStack({.spacing = 12}, {ui::representable(NoteField{fields}) | ui::accessibilityIdentifier("note"),
                                                ui::Button("Save", [] {}) | ui::disabled(!isValid) |
                                                    ui::accessibilityIdentifier("save")}) |
                   ui::padding(16);
        };
        nvk::PresentationStyle style = nvk::PresentationStyle::Sheet{};
        if (popover) style = nvk::PresentationStyle::Popover{ui::UnitPoint::bottom(), ui::Edge::bottom};
        return ui::Text("Form") | ui::padding(8) |
               nvk::presentation(item.binding(), style, nullptr, std::function<ui::View(const Thing&)>(content)) |
               ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9});
    }
};

class PresentedContentWindowTests : public PresentationInputWindowTests {};

// The presenter's state changes while its sheet (or popover) is open: the
// content is built again and its Save becomes enabled, while the field the
// user typed into stays, text, editing and all.
TEST_F(PresentedContentWindowTests, OpenContentFollowsThePresenterAndKeepsWhatWasTyped) {
    for (bool popover : {false, true}) {
        SCOPED_TRACE(popover ? "popover" : "sheet");
        auto p = std::make_shared<ValidityProbe>();
        auto host = ui::GtkHost::make(ui::View(ValidityScreen{p, popover}), options);
        host->show(true);
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && p->item; }, 20));
        p->item->set(Thing{1});
        std::shared_ptr<ui::GtkHost> content;
        ASSERT_TRUE(ui::runMainLoopUntil(
            [&] {
                auto open = popover ? host->presentations().openPopoverHosts() : host->presentations().openHosts();
                if (open.size() == 1) content = open.front();
                return content && content->framesDrawn() > 0 && gtk_widget_get_mapped(content->drawingArea());
            },
            20));
        if (!popover) {
            run({"xdotool", "windowactivate", "--sync", xid(content->window())});
            ui::runMainLoopUntil([&] { return gtk_window_is_active(content->window()); }, 5);
        }
        const auto note = content->graph().element("note");
        ASSERT_TRUE(note);
        ASSERT_TRUE(nvk::test::pointAt(content->drawingArea(), note->frame.center(), {"click", "1"}));
        // Editing, its editor's widget holding the keyboard.
        auto editingWidget = [&] {
            auto f = p->editing();
            auto editor = f ? f->currentEditor() : nullptr;
            GtkWidget* line = editor ? content->textInputs().editorFor(*editor) : nullptr;
            return line && gtk_widget_get_mapped(line) && gtk_widget_has_focus(line);
        };
        ASSERT_TRUE(ui::runMainLoopUntil(editingWidget, 10));
        const auto field = p->editing();
        ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "Ada"}));
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return field->stringValue() == "Ada"; }, 10)) << field->stringValue();
        ASSERT_FALSE(content->graph().element("save")->isEnabled);

        p->valid->set(true);
        EXPECT_TRUE(ui::runMainLoopUntil([&] { return content->graph().element("save")->isEnabled; }, 10))
            << "Save follows the presenter's state";
        EXPECT_EQ(p->editing(), field) << "the same field, still editing";
        EXPECT_TRUE(editingWidget());
        EXPECT_EQ(field->stringValue(), "Ada");
        // Typing goes on into it.
        ASSERT_TRUE(run({"xdotool", "type", "--delay", "30", "m"}));
        EXPECT_TRUE(ui::runMainLoopUntil([&] { return field->stringValue() == "Adam"; }, 10)) << field->stringValue();
        p->item->set(std::nullopt);
        ui::runMainLoopUntil(
            [&] { return host->presentations().openHosts().empty() && host->presentations().openPopoverHosts().empty(); }, 10);
        host->close();
        pause(0.05);
    }
}

class BottomSheetWindowTests : public PresentationInputWindowTests {
protected:
    // A 400 × 700 window with a sheet of heights 100, 300 and 600, shown,
    // its sheet at the ideal height.
    std::shared_ptr<ui::GtkHost> showSheet() {
        options.size = {400, 700};
        options.resizability = nvk::WindowResizability::contentSize;
        auto host = ui::GtkHost::make(ui::View(ui::Color::white) | ui::frame(400, 700) |
                                          ui::overlay(ui::View(nvk::test::BottomSheetScreen{sheet, 100.0})),
                                      options);
        host->show(true);
        if (!ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && sheet->height && sheet->height->get() == 300; }, 20))
            return nullptr;
        return host;
    }
    enum class Release { none, afterASecond, whileMoving };
    // Presses inside the sheet and moves 25 points up, which starts the
    // drag; then, after a rest, moves on briskly to 140 points up (`before`
    // runs just before). Released a second after the last move in the same
    // run of xdotool, or with the moves in one write to the server; else it
    // waits for the sheet to follow.
    ::testing::AssertionResult briskDragUp(GtkWidget* area, Release release = Release::none,
                                           const std::function<void()>& before = {}) {
        if (!nvk::test::pointAt(area, {200, 550}, {"mousedown", "1"})) return ::testing::AssertionFailure() << "press";
        pause(0.1);
        if (!moveTo(area, 200, 525)) return ::testing::AssertionFailure() << "start";
        if (!ui::runMainLoopUntil([&] { return sheet->dragging->get(); }, 5)) return ::testing::AssertionFailure() << "no drag";
        pause(0.2);
        if (before) before();
        if (release == Release::whileMoving) {
            if (!nvk::test::moveAndRelease(area, {{200, 480}, {200, 440}, {200, 410}}, 1))
                return ::testing::AssertionFailure() << "moves";
            return ::testing::AssertionSuccess();
        }
        std::vector<std::string> moves;
        for (double y : {480.0, 440.0, 410.0}) {
            const auto at = nvk::test::inXWindow(area, {200, y});
            moves.insert(moves.end(), {"mousemove", "--window", xid(GTK_WINDOW(gtk_widget_get_native(area))),
                                       std::to_string(int(at.x)), std::to_string(int(at.y))});
            // The first move on its own, so that GTK need not fold it into the next.
            if (y == 480.0) moves.insert(moves.end(), {"sleep", "0.05"});
        }
        if (release == Release::afterASecond) moves.insert(moves.end(), {"sleep", "1", "mouseup", "1"});
        if (!nvk::test::xdotool(moves)) return ::testing::AssertionFailure() << "moves";
        if (release == Release::none && !ui::runMainLoopUntil([&] { return sheet->offset->get() <= -139; }, 5))
            return ::testing::AssertionFailure() << "moved to " << sheet->offset->get();
        return ::testing::AssertionSuccess();
    }
    // Holds the main loop for `seconds` once it is about to handle the
    // first event of `type` after this call, as a busy machine does: the
    // events queued behind it are handled late, in one batch. The flag
    // tells that it did.
    std::shared_ptr<bool> stallAt(GtkWindow* window, GdkEventType type, double seconds) {
        struct Stall {
            GdkEventType type;
            gulong microseconds;
            std::shared_ptr<bool> done = std::make_shared<bool>(false);
        };
        auto* stall = new Stall{type, static_cast<gulong>(seconds * 1e6)};
        auto done = stall->done;
        GtkEventController* controller = gtk_event_controller_legacy_new();
        gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
        g_signal_connect_data(controller, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
                                  auto* s = static_cast<Stall*>(data);
                                  if (!*s->done && gdk_event_get_event_type(event) == s->type) {
                                      *s->done = true;
                                      g_usleep(s->microseconds);
                                  }
                                  return FALSE;
                              }),
                              stall, +[](gpointer data, GClosure*) { delete static_cast<Stall*>(data); }, GConnectFlags(0));
        gtk_widget_add_controller(GTK_WIDGET(window), controller);
        return done;
    }
    std::shared_ptr<nvk::test::BottomSheetProbe> sheet = std::make_shared<nvk::test::BottomSheetProbe>();
};

// Dragged up 140 points (projected 440): held still a second before the
// release it settles at the nearest height, the ideal one; released while
// moving it is an upward flick to the maximum. The speed is the pointer's,
// not the busy main loop's: the brisk moves, the pause and the release
// handled together late, or the release alone handled late, change nothing.
TEST_F(BottomSheetWindowTests, ABriskDragSettlesByItsSpeedAtTheRelease) {
    for (bool holds : {true, false}) {
        sheet = std::make_shared<nvk::test::BottomSheetProbe>();
        auto host = showSheet();
        ASSERT_TRUE(host) << holds;
        GtkWidget* area = host->drawingArea();
        std::shared_ptr<bool> stalled;
        auto stall = [&] {
            stalled = holds ? stallAt(host->window(), GDK_MOTION_NOTIFY, 1.5) : stallAt(host->window(), GDK_BUTTON_RELEASE, 0.3);
        };
        ASSERT_TRUE(briskDragUp(area, holds ? Release::afterASecond : Release::whileMoving, stall)) << holds;
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return !sheet->dragging->get() && sheet->offset->get() == 0; }, 5)) << holds;
        EXPECT_TRUE(*stalled) << holds;
        EXPECT_EQ(sheet->height->get(), holds ? 300 : 600) << holds;
        ui::runMainLoopUntil([&] { return !host->graph().isAnimating(); }, 5);
        host->close();
    }
}

// A drag whose press GTK cancels (its gestures reset, as when another
// grab takes the pointer), and one through a window minimised while the
// button is held: the sheet springs back where it was, nothing committed.
TEST_F(BottomSheetWindowTests, ADragTheWindowLosesSpringsBack) {
    for (const char* how : {"cancelled", "minimised"}) {
        sheet = std::make_shared<nvk::test::BottomSheetProbe>();
        auto host = showSheet();
        ASSERT_TRUE(host) << how;
        GtkWidget* area = host->drawingArea();
        ASSERT_TRUE(briskDragUp(area)) << how;
        if (std::string(how) == "cancelled") {
            GListModel* controllers = gtk_widget_observe_controllers(area);
            for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
                auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
                if (GTK_IS_GESTURE(controller)) gtk_event_controller_reset(controller);
                g_object_unref(controller);
            }
            g_object_unref(controllers);
        } else {
            ASSERT_TRUE(run({"xdotool", "windowminimize", "--sync", xid(host->window())}));
        }
        // Back at once, while the button is still held.
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return !sheet->dragging->get() && sheet->offset->get() == 0; }, 5)) << how;
        ASSERT_TRUE(nvk::test::xdotool({"mouseup", "1"}));
        if (std::string(how) == "minimised") {
            gtk_window_present(host->window());
            ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host->window())); }, 10));
        }
        pause(0.3);
        EXPECT_EQ(sheet->height->get(), 300) << how;
        EXPECT_EQ(sheet->offset->get(), 0) << how;
        EXPECT_FALSE(sheet->dragging->get()) << how;
        EXPECT_EQ(sheet->dismissed, 0) << how;
        ui::runMainLoopUntil([&] { return !host->graph().isAnimating(); }, 5);
        host->saveScreenshot(std::string("bottom-sheet-") + how + ".png");
        host->close();
    }
}

}  // namespace presentation_input_window_tests
