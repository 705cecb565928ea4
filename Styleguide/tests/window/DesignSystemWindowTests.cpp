// The design system in real windows with real input (xdotool through the X
// server; Xvfb in CI): the gallery on a laptop-sized screen, the keyboard
// through a gallery page, a confirmation dialog with a long message and a
// sheet of the default size over small and large parents, the
// platform navigation chrome and an animated gradient in a window of its own.
// Screenshots go to the build folder.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "GalleryPageWindow.h"
#include "GalleryPages.h"
#include "nvk/AdaptiveNavigationStack.h"
#include "nvk/MeshGradientViews.h"
#include "nvk/NSWindow.h"
#include "nvk/PresentationModifier.h"
#include "nvk/StandardConfirmationDialog.h"
#include "nvk/test/PresentedHost.h"
#include "nvk/test/ScreenPicture.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ToolTipQuery.h"

namespace design_system_window_tests {

namespace ui = nvk::ui;
using nvk::test::pointAt;
using nvk::test::xdotool;

// A window model, when given, is attached before the window shows.
std::shared_ptr<ui::GtkHost> showWindow(ui::View content, nvk::WindowResizability resizability = nvk::WindowResizability::contentSize,
                                        const std::shared_ptr<nvk::NSWindow>& model = nullptr) {
    // The result is null when the window has not been mapped with a frame drawn within 20 seconds,
    // so callers assert the host before using it.
    ui::GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ui::ColorScheme::light;
    options.resizability = resizability;
    auto host = ui::GtkHost::make(std::move(content), options);
    if (model) {
        // With a model the window is brought up through the model instead of host->show, and the
        // model gets the same resizability as the host's options.
        model->setResizability(resizability);
        host->attach(model);
        model->makeKeyAndOrderFront();
    } else {
        host->show(true);
    }
    if (!ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20))
        return nullptr;
    return host;
}

void screenshot(ui::GtkHost& host, const std::string& name) {
    // The name alone decides the path, so a second picture with the same name goes to the same
    // place.
    const std::string path = (std::filesystem::path(NVK_SCREENSHOT_DIR) / (name + ".png")).string();
    // A window the manager has just resized can be between two layouts,
    // its content without an allocation: the picture is taken again once
    // a frame has been drawn at the new size.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            host.saveScreenshot(path);
            return;
        } catch (const std::exception&) {
            // The count is taken before the redraw is queued, so that a frame drawn right away
            // still counts as new.
            const auto frames = host.framesDrawn();
            gtk_widget_queue_draw(host.drawingArea());
            ui::runMainLoopUntil([&] { return host.framesDrawn() > frames; }, 5);
        }
    }
    // The last try stands outside the catch: if it throws as well, the exception reaches the test
    // and fails it.
    host.saveScreenshot(path);
}

// The condition is never met, so the loop runs for the whole time. Unlike a plain sleep, this lets
// drawing, timers and input proceed.
bool settle(double seconds = 0.2) { return ui::runMainLoopUntil([] { return false; }, seconds); }

// Touching edges count as inside, and there is no tolerance for rounding.
bool inside(const ui::Rect& outer, const ui::Rect& inner) {
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

TEST(DesignSystemWindowTests, TheGalleryFitsALaptopScreenAndResizes) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    ui::MainExecutorGLibSource::install();
    ui::GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ui::ColorScheme::light;
    // With contentMinSize the content sets a lower bound and not the size itself; the resizable
    // and minimum-size checks below depend on it.
    options.resizability = nvk::WindowResizability::contentMinSize;
    auto host = ui::GtkHost::make(nvk::gallery::galleryBrowser(), options);
    // The size is given before the window shows, so the first layout already has it.
    gtk_window_set_default_size(host->window(), static_cast<int>(nvk::gallery::kBrowserWidth),
                                static_cast<int>(nvk::gallery::kBrowserHeight));
    host->show(true);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20));
    EXPECT_LE(gtk_widget_get_width(host->drawingArea()), 1280);
    EXPECT_LE(gtk_widget_get_height(host->drawingArea()), 800);
    EXPECT_TRUE(gtk_window_get_resizable(host->window()));
    int minWidth = 0, minHeight = 0;
    // The size request is the least size GTK gives the widget; under 640 by 480, the window can be
    // made much smaller than it opens.
    gtk_widget_get_size_request(host->drawingArea(), &minWidth, &minHeight);
    EXPECT_LT(minWidth, 640);
    EXPECT_LT(minHeight, 480);
    screenshot(*host, "gallery-browser");
    // Tab walks the page picker's segments, wider together than the
    // window: the picker scrolls so each focused segment shows.
    const ui::Rect area(0, 0, gtk_widget_get_width(host->drawingArea()), gtk_widget_get_height(host->drawingArea()));
    for (int step = 0; step < 16; ++step) {
        // The key goes straight to the host and not through the X server, so this loop does not
        // depend on which window has the keyboard.
        ASSERT_TRUE(host->keyPressed(ui::KeyPressEvent{ui::KeyEquivalent::tab()}));
        // Brings the graph up to date after the key, so that the frame read next includes any
        // scrolling it caused.
        host->refresh();
        auto focused = host->graph().focusedFrame();
        ASSERT_TRUE(focused) << step;
        EXPECT_TRUE(inside(area, *focused)) << step << ": " << focused->minX() << "," << focused->minY();
    }
    screenshot(*host, "gallery-browser-tabbed");
    host->close();
}

TEST(DesignSystemWindowTests, TabReachesEveryButtonOfAGalleryPageInReadingOrder) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    ui::MainExecutorGLibSource::install();
    auto pages = nvk::gallery::galleryPages();
    auto page = std::find_if(pages.begin(), pages.end(), [](const auto& p) { return p.name == "buttons"; });
    // Checked before page is dereferenced; a renamed page stops the test here.
    ASSERT_NE(page, pages.end());
    auto host = showWindow(page->make());
    ASSERT_TRUE(host);
    std::vector<ui::Rect> buttons;
    // Disabled and hidden buttons are left out because Tab is expected to pass over them.
    for (const auto& e : host->graph().accessibilityElements())
        if (e.role == ui::AccessibilityRole::button && e.isEnabled && !e.isHidden) buttons.push_back(e.frame);
    ASSERT_FALSE(buttons.empty());
    // These keys do go through the X server. Without a window manager to set the focus, X can
    // deliver them to the window under the pointer, so the pointer is put there first.
    ASSERT_TRUE(pointAt(host->drawingArea(), {1, 1}));
    std::vector<ui::Rect> visited;
    // One more Tab than there are buttons: with five buttons the sixth press must land on the
    // first again.
    for (std::size_t i = 0; i <= buttons.size(); ++i) {
        ASSERT_TRUE(xdotool({"key", "Tab"}));
        settle(0.05);
        auto f = host->graph().focusedFrame();
        ASSERT_TRUE(f) << i;
        visited.push_back(*f);
    }
    screenshot(*host, "gallery-buttons-focused");
    // Round once, back at the first.
    EXPECT_EQ(visited.back(), visited.front());
    // The repeated first stop is dropped, so the order check below does not meet the jump from the
    // last button back to the first.
    visited.pop_back();
    // Rectangles become tuples because a set needs an ordering; the four numbers identify a button
    // by its place and size.
    auto key = [](const ui::Rect& r) { return std::make_tuple(r.minY(), r.minX(), r.width(), r.height()); };
    std::set<std::tuple<double, double, double, double>> seen, all;
    for (const auto& r : visited) seen.insert(key(r));
    for (const auto& r : buttons) all.insert(key(r));
    // Equality works both ways: a button that Tab missed and a stop that is not a listed button
    // both fail.
    EXPECT_EQ(seen, all);
    for (std::size_t i = 1; i < visited.size(); ++i) {
        // Reading order means that a stop starts below the previous one or to its right, with one
        // point of slack. After a button spanning 20 to 50, a top edge at 49 still counts as the
        // next row.
        const bool nextRow = visited[i].minY() >= visited[i - 1].maxY() - 1;
        const bool along = visited[i].minX() >= visited[i - 1].maxX() - 1;
        EXPECT_TRUE(nextRow || along) << i;
    }
    host->close();
}

// A window of a given size that presents a confirmation dialog with a long
// message or a sheet of the default size, whose actions note their presses.
struct SheetProbe {
    // Empty until the body of OverParent has run once; afterwards it opens or closes the sheet
    // from outside the view.
    std::optional<ui::Binding<bool>> shown;
    // Labels in the order of the presses, so that a doubled or missing press shows up in a
    // comparison.
    std::vector<std::string> pressed;
};

struct OverParent {
    ui::Size size;
    std::shared_ptr<SheetProbe> probe;
    std::string message;  // empty: the default-sized sheet
    ui::View body(ui::ViewContext& ctx) const {
        auto flag = ctx.state(false);
        // Hands the flag's binding to the test, which has no other way to reach state held by the
        // view.
        probe->shown = flag.binding();
        auto p = probe;
        ui::View content = ui::Text("Documents") | ui::frame(size.width, size.height);
        if (!message.empty()) {
            using Style = nvk::StandardConfirmationDialogAction::Style;
            // Neither handler clears the flag. The dialog has to do that itself on Cancel, and
            // presentOverParents waits for it after the last press.
            return nvk::standardConfirmationDialog(std::move(content), flag.binding(), "Delete every document?", message,
                                                   {{"Cancel", Style::cancel, true, [p] { p->pressed.push_back("Cancel"); }},
                                                    {"Delete", Style::primary, false, [p] { p->pressed.push_back("Delete"); }}});
        }
        // This sheet does not close on Back, whose handler just notes the press, so both buttons
        // can be pressed in one showing.
        return std::move(content) | nvk::presentation(flag.binding(), nvk::PresentationStyle::defaultSheet(), nullptr, [p] {
                   return ui::VStack({.alignment = ui::HorizontalAlignment::leading},
                                     {ui::Text("Export settings"), ui::Spacer(),
                                      ui::HStack({ui::Spacer(), ui::Button("Back", [p] { p->pressed.push_back("Back"); }),
                                                  ui::Button("Done", [p] {
                                                      p->pressed.push_back("Done");
                                                      // Done closes the sheet by clearing the same flag
                                                      // that opened it.
                                                      p->shown->set(false);
                                                  })})}) |
                          ui::padding(20);
               });
    }
};

// Opens the sheet over a parent of each size and checks that it is on the
// screen, over its parent, with the title and every action inside it, then
// presses the actions with the pointer in the given order (the last one
// closes it).
void presentOverParents(const std::string& message, const std::string& title, const std::vector<std::string>& actions,
                        const std::string& shotName) {
    // The screen the sheets must fit on. It is a fixed size here, so the X display has to be at
    // least this large.
    const auto screen = ui::Rect(0, 0, 1280, 800);
    // A small window, a middling one and one as large as the screen allows.
    for (const ui::Size parentSize : {ui::Size{200, 150}, ui::Size{500, 400}, ui::Size{1280, 800}}) {
        const std::string name = std::to_string(int(parentSize.width)) + "x" + std::to_string(int(parentSize.height));
        SCOPED_TRACE(name);
        auto probe = std::make_shared<SheetProbe>();
        auto host = showWindow(OverParent{parentSize, probe, message});
        // The probe is filled when the body is evaluated, so it is ready once showWindow has seen
        // a frame.
        ASSERT_TRUE(host && probe->shown);
        const auto parent = nvk::test::screenRectOf(host->drawingArea());
        ASSERT_TRUE(parent);
        probe->shown->set(true);
        // Waits for a presented window that is mapped and has drawn, since its position and
        // elements are read next.
        const auto sheet = nvk::test::presentedHost(
            *host, [](ui::GtkHost& s) { return s.framesDrawn() > 0 && gtk_widget_get_mapped(s.drawingArea()); });
        ASSERT_TRUE(sheet);
        // Centred over the parent once the window manager placed it.
        std::optional<ui::Rect> placed;
        EXPECT_TRUE(ui::runMainLoopUntil(
            [&] {
                // Read again at each pass because the window manager may still be moving the
                // sheet. Containing the parent's centre is enough; exact centring is not demanded.
                placed = nvk::test::screenRectOf(sheet->drawingArea());
                return placed && placed->contains(parent->center()) && inside(screen, *placed);
            },
            5))
            << "sheet at " << placed->minX() << "," << placed->minY() << " " << placed->width() << "x" << placed->height()
            << ", parent at " << parent->minX() << "," << parent->minY();
        settle(0.2);
        screenshot(*sheet, shotName + "-over-" + name);
        // The sheet may have moved or changed size while the picture was taken, so the checks
        // below use a fresh rectangle.
        placed = nvk::test::screenRectOf(sheet->drawingArea());
        ASSERT_TRUE(placed);
        auto shown = [&](const std::string& label) -> std::optional<ui::Rect> {
            // Elements that are hidden or have no width do not count as shown, even when the label
            // matches.
            for (const auto& e : sheet->graph().accessibilityElements())
                if (e.label == label && !e.isHidden && e.frame.width() > 0) return e.frame;
            return std::nullopt;
        };
        // The title is appended to a copy, so actions still lists just the buttons that are
        // pressed further down.
        for (const auto& label : [&] {
                 auto all = actions;
                 all.push_back(title);
                 return all;
             }()) {
            auto frame = shown(label);
            ASSERT_TRUE(frame) << label;
            // Adds the sheet's origin to the element's frame: a sheet at 390, 180 with a button at
            // 20, 300 puts the button at 410, 480 on the screen.
            const ui::Rect onScreen(placed->minX() + frame->minX(), placed->minY() + frame->minY(), frame->width(),
                                    frame->height());
            // Both checks are needed: a button can lie within a sheet that hangs off the screen,
            // or be cut off by a sheet that is fully on it.
            EXPECT_TRUE(inside(ui::Rect({}, placed->size), *frame)) << label;
            EXPECT_TRUE(inside(screen, onScreen)) << label;
        }
        for (const auto& label : actions) {
            // Looked up anew for each press, as an earlier press may have changed the layout.
            auto frame = shown(label);
            ASSERT_TRUE(frame) << label;
            ASSERT_TRUE(pointAt(sheet->drawingArea(), frame->center(), {"click", "1"}));
            EXPECT_TRUE(ui::runMainLoopUntil([&] { return !probe->pressed.empty() && probe->pressed.back() == label; }, 5))
                << label;
        }
        // The loop above compares just the latest label; the full list also rules out a press that
        // was counted twice.
        EXPECT_EQ(probe->pressed, actions);
        // The flag and the window are separate: the flag can be false while the sheet's host is
        // still open, so both are awaited before the parent closes.
        EXPECT_TRUE(ui::runMainLoopUntil([&] { return !(*probe->shown).get() && host->presentations().openHosts().empty(); }, 5));
        host->close();
    }
}

TEST(DesignSystemWindowTests, ALongConfirmationShowsItsTitleAndButtonsOverAnyParent) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    // Placement over the parent is the window manager's work, so it has to run before the first
    // window shows.
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();
    std::string message;
    while (message.size() < 3000) message += "Every document in this folder and its versions will be removed. ";
    // The sentence has 64 characters, so 47 copies make 3008 and the last 8 are cut. The text ends
    // in the middle of a word.
    message.resize(3000);
    // Cancel comes last because it is the press that closes the dialog; the other order would
    // leave no Delete button to press.
    presentOverParents(message, "Delete every document?", {"Delete", "Cancel"}, "confirmation");
}

TEST(DesignSystemWindowTests, ADefaultSizedSheetShowsItsTitleAndActionsOverAnyParent) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();
    // The empty message selects the plain sheet in OverParent, and Done is last because its
    // handler closes it.
    presentOverParents("", "Export settings", {"Back", "Done"}, "default-sheet");
}

struct FrameworkStack {
    // The inner optional stays empty until the body has run; the test then reads the navigation
    // path through it.
    std::shared_ptr<std::optional<ui::State<ui::NavigationPath>>> out;
    nvk::AdaptiveNavigationMode mode;
    ui::View body(ui::ViewContext& ctx) const {
        // The path starts with one entry, so the detail screen is already open and Back has
        // somewhere to go.
        auto path = ctx.state(ui::NavigationPath{std::string("detail")});
        *out = path;
        return nvk::AdaptiveNavigationStack{path.binding(), mode, std::nullopt, std::nullopt,
                                            ui::Text("Root") | nvk::adaptiveNavigationTitle("Home") |
                                                ui::navigationDestination<std::string>([](const std::string& s) {
                                                    return ui::Text("Screen " + s) | nvk::adaptiveNavigationTitle("Detail");
                                                })} |
               ui::frame(320, 200);
    }
};

TEST(DesignSystemWindowTests, ThePlatformNavigationChromeShowsTheTitleAndGoesBack) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    ui::MainExecutorGLibSource::install();
    // In a plain window and in one shown for a window model without a
    // toolbar, as applications make theirs.
    for (const bool withModel : {false, true}) {
    for (auto mode : {nvk::AdaptiveNavigationMode::framework, nvk::AdaptiveNavigationMode::toolbar}) {
        SCOPED_TRACE(withModel ? "window model" : "plain window");
        auto path = std::make_shared<std::optional<ui::State<ui::NavigationPath>>>();
        std::shared_ptr<nvk::NSWindow> model;
        if (withModel) {
            model = nvk::NSWindow::make();
            model->setTitle("Documents");
        }
        auto host = showWindow(FrameworkStack{path, mode}, nvk::WindowResizability::contentSize, model);
        ASSERT_TRUE(host);
        // Checked before the comparison below, which would also hold if both sides were null.
        ASSERT_TRUE(host->headerBar());
        EXPECT_EQ(gtk_window_get_titlebar(host->window()), host->headerBar()) << "the bar with Back shows";
        settle(0.3);
        std::shared_ptr<ui::GtkHost> back;
        bool titled = false;
        // Toolbar items have hosts and graphs of their own, so Back and the title are looked for
        // there and not in the page's graph.
        for (const auto& item : host->toolbarItemHosts()) {
            for (const auto& e : item->graph().accessibilityElements()) {
                if (e.label == "Back") back = item;
                if (e.label == "Detail") titled = true;
            }
        }
        EXPECT_TRUE(titled);
        ASSERT_TRUE(back);
        // The button's size is read next and would not be usable before its widget is mapped.
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_widget_get_mapped(back->drawingArea()); }, 5));
        const double w = gtk_widget_get_width(back->drawingArea());
        const double h = gtk_widget_get_height(back->drawingArea());
        ASSERT_TRUE(pointAt(back->drawingArea(), {w / 2, h / 2}, {"click", "1"}));
        // Removing the single entry detail leaves the path empty, which means the root screen is
        // back.
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return (*path)->get().empty(); }, 5));
        // A window shown through a model is closed through it too.
        if (model) {
            model->close();
        } else {
            host->close();
        }
    }
    }
}

struct Gradient {
    std::shared_ptr<bool> playing;
    ui::View body(ui::ViewContext&) const {
        auto p = playing;
        // The binding writes straight to the shared flag, so if the view stopped its own animation
        // the test would see it in the same bool.
        ui::Binding<bool> isPlaying([p] { return *p; }, [p](bool v) { *p = v; });
        return ui::View(nvk::AnimatedMeshGradientView{isPlaying, {ui::Color::red, ui::Color::blue, ui::Color::green},
                                                      nvk::MeshAnimationConfiguration::fast()}) |
               ui::frame(160, 120);
    }
};

TEST(DesignSystemWindowTests, AnAnimatedGradientKeepsPlayingInAShownWindow) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    ui::MainExecutorGLibSource::install();
    auto playing = std::make_shared<bool>(true);
    auto host = showWindow(Gradient{playing});
    ASSERT_TRUE(host);
    settle(1.0);
    EXPECT_TRUE(*playing);
    // Frames keep coming; how fast depends on the machine's load.
    const auto before = host->framesDrawn();
    // Asks for more than five further frames without a rate: from 60 the count has to reach 66
    // within ten seconds.
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > before + 5; }, 10))
        << host->framesDrawn() - before << " frames drawn";
    EXPECT_NE(host->graph().environment().get<ui::ScenePhaseKey>(), ui::ScenePhase::background);
    host->close();
}

// The whole screen as the X server shows it (popups included), or null.
GdkPixbuf* screenPicture(const std::string& name) {
    // The caller owns the picture and releases it with g_object_unref.
    return nvk::test::screenPicture((std::filesystem::path(NVK_SCREENSHOT_DIR) / (name + ".png")).string());
}

// The toolbar button draws only its icon: resting the pointer on it shows
// its title as a tooltip by the pointer; resting on the page beside it
// shows none. Pictures of the screen go to the build folder.
TEST(DesignSystemWindowTests, TheToolbarButtonShowsItsTitleAsATooltip) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    if (!nvk::test::screenPictureAvailable()) GTEST_SKIP() << "no import";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();
    auto host = nvk::gallery::test::showGalleryPage("typography");
    ASSERT_TRUE(host);
    std::optional<ui::Rect> button;
    for (const auto& e : host->graph().accessibilityElements())
        if (e.role == ui::AccessibilityRole::button && e.label == "Search the workspace") button = e.frame;
    ASSERT_TRUE(button) << "the toolbar button is named by its title";
    // Asks the graph first, so a missing title is told apart from a tooltip that does not appear
    // on the screen.
    EXPECT_EQ(ui::toolTipAt(host->graph(), button->center()), "Search the workspace");
    // A point 30 above the button's top edge; the next check makes sure that it has no tooltip of
    // its own.
    const ui::Point beside{button->center().x, button->minY() - 30};
    EXPECT_EQ(ui::toolTipAt(host->graph(), beside), std::nullopt);
    auto screen = nvk::test::screenRectOf(host->drawingArea());
    ASSERT_TRUE(screen);
    // The pictures cover the whole screen, so the button's frame is moved by the drawing area's
    // position there.
    const ui::Rect onScreen(screen->minX() + button->minX(), screen->minY() + button->minY(), button->width(), button->height());
    // Around the button, where its tip would show; the button's plate
    // changes as the pointer rests on it (its hover look), so a square
    // around its centre is left out.
    const ui::Rect around(onScreen.minX() - 200, onScreen.minY() - 200, onScreen.width() + 400, onScreen.height() + 400);
    // Reaches 26 to each side of the centre, and the comparisons below pass it as the part to
    // leave out.
    const ui::Rect plate(onScreen.midX() - 26, onScreen.midY() - 26, 52, 52);

    // The pointer rests here for both of the first two pictures, so its own image does not count
    // as a difference between them.
    ASSERT_TRUE(pointAt(host->drawingArea(), beside));
    settle(0.3);
    GdkPixbuf* before = screenPicture("toolbar-button-tooltip-before");
    ASSERT_TRUE(before);
    settle(1.5);
    GdkPixbuf* still = screenPicture("toolbar-button-tooltip-none");
    ASSERT_TRUE(still);
    // Allows a few changed pixels, well under the 150 that count as a tooltip further down.
    EXPECT_LT(nvk::test::differingPixels(before, still, around, plate), 20) << "a tip showed beside the button";
    g_object_unref(still);

    ASSERT_TRUE(nvk::test::restAt(host->drawingArea(), button->center()));
    int changed = 0;
    ui::runMainLoopUntil(
        [&] {
            // Runs the main loop between pictures so that the tooltip's delay can pass; taking
            // pictures back to back would hold it up.
            settle(0.2);
            GdkPixbuf* now = screenPicture("toolbar-button-tooltip");
            // A picture that could not be taken is tried again at the next pass instead of ending
            // the test.
            if (!now) return false;
            changed = nvk::test::differingPixels(before, now, around, plate);
            // Released at each pass, while before is kept until the last comparison is done.
            g_object_unref(now);
            return changed > 150;
        },
        10);
    EXPECT_GT(changed, 150) << "no tip by the pointer; see " << NVK_SCREENSHOT_DIR << "/toolbar-button-tooltip.png";
    g_object_unref(before);
    host->close();
    settle(0.05);
}

}  // namespace design_system_window_tests
