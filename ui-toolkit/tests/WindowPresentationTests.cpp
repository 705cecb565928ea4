// Windows of their own for presented content (the fifteen steps of the
// window options, user and program closes each reported once), the
// floating popover's reconfiguration of its window, the sheet looks the
// hosts apply and the draggable bottom sheet as a view, without a display.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/FloatingPopover.h"
#include "nvk/IndependentModalWindowModifier.h"
#include "nvk/MainExecutor.h"
#include "nvk/ModalWindowPresentation.h"
#include "nvk/NSPopover.h"
#include "nvk/NSViewController.h"
#include "nvk/PresentationModifier.h"
#include "nvk/SheetModifiers.h"
#include "nvk/UserDefaults.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/HostingWindow.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

#include "BottomSheetProbe.h"

namespace window_presentation_tests {

namespace ui = nvk::ui;
using nvk::IndependentModalWindowPresentationOptions;
using nvk::NSWindow;

// configurePopoverWindow has to find the popover by walking from the window to its content view
// controller and on to that controller's next responder. Each row breaks this chain at a different
// link and checks what still takes effect.
TEST(FloatingPopoverTests, ReconfiguresOnlyWhatAnswers) {
    // Each value builds the chain one link further: a null window, a window without a content view
    // controller, a controller without a next responder, and finally a controller whose next
    // responder is the popover.
    enum class Holder { noWindow, noController, notAPopover, popover };
    struct Case {
        Holder holder;
        bool animates;
        // Wherever a window exists this is the opposite of animates, whether or not a popover is
        // found. The noWindow row's value is not checked.
        bool windowStopsAnimating;
        // True just in the popover rows, with either value of animates, so hiding the anchor
        // depends on reaching the popover and not on the animation flag.
        bool anchorHidden;
    };
    const Case cases[] = {
        {Holder::noWindow, false, false, false},     {Holder::noController, false, true, false},
        {Holder::notAPopover, false, true, false},   {Holder::notAPopover, true, false, false},
        {Holder::popover, true, false, true},        {Holder::popover, false, true, true},
    };
    for (const auto& c : cases) {
        std::shared_ptr<NSWindow> window = c.holder == Holder::noWindow ? nullptr : NSWindow::make();
        auto controller = std::make_shared<nvk::NSViewController>();
        auto popover = std::make_shared<nvk::NSPopover>();
        // The holder test also protects the dereference, because window is null for noWindow.
        if (c.holder == Holder::notAPopover || c.holder == Holder::popover) window->setContentViewController(controller);
        if (c.holder == Holder::popover) controller->setNextResponder(popover);
        nvk::FloatingPopoverViewModifier::configurePopoverWindow(window, c.animates);
        // The row number comes from pointer arithmetic, which works because c is a reference into
        // the array. Looping by value would make the subtraction meaningless.
        const int index = int(&c - cases);
        if (window) {
            EXPECT_EQ(window->animationBehavior() == nvk::NSWindowAnimationBehavior::none, c.windowStopsAnimating) << index;
            window->close();
        }
        // The popover is checked in every row, also where nothing links to it, to show that an
        // unreachable popover is left as it was.
        EXPECT_EQ(popover->shouldHideAnchor(), c.anchorHidden) << index;
    }
}

// Records the windows put on screen.
struct Shown {
    // The first of each pair is the window shown, the second the window it is modal for, null when
    // there is none. The strong references keep closed windows alive, so tests can still ask them
    // isClosed().
    std::vector<std::pair<std::shared_ptr<NSWindow>, std::shared_ptr<NSWindow>>> windows;
    // The returned function captures this, so a Shown must outlive, and stay at the same address
    // as long as, each host or presentation that may still call it.
    ui::WindowShowingKey::Value function() {
        return [this](const std::shared_ptr<NSWindow>& w, const std::shared_ptr<NSWindow>& modalFor) {
            windows.emplace_back(w, modalFor);
        };
    }
};

// The hook and the options disagree on the title and the style mask, and the options win. The
// level is set by the hook alone and survives, which shows that the hook runs before those option
// steps.
TEST(ModalWindowPresentationTests, BuildsTheWindowFromItsOptionsLaterStepsOverridingTheHook) {
    // The process id keeps test processes running at the same time from sharing one saved frame in
    // the user defaults.
    const std::string autosave = "nvk.tests.modal-window." + std::to_string(::getpid());
    Shown shown;
    // Counts calls of the options function, to tell a window built anew from one whose content was
    // replaced.
    int optionReads = 0;
    IndependentModalWindowPresentationOptions o;
    o.windowTitle = "Options";
    o.windowIdentifier = "settings-window";
    o.initialSize = ui::Size{640, 480};
    o.frameAutosaveName = autosave;
    o.addToolbar = true;
    o.styleMask = nvk::NSWindowStyleMask::titled | nvk::NSWindowStyleMask::closable;
    o.animationBehavior = IndependentModalWindowPresentationOptions::AnimationBehavior::utilityWindow;
    // The title and the borderless mask are set here in order to be overridden, while the floating
    // level has no counterpart among the options set above.
    o.windowConfiguration = [](NSWindow& w) {
        w.setTitle("Hook");
        w.setStyleMask(nvk::NSWindowStyleMask::borderless);
        w.setLevel({nvk::NSWindowLevel::floating});
    };
    auto p = std::make_shared<nvk::ModalWindowPresentation>();
    int dismissed = 0;
    p->present(ui::Text("One"), [&] { ++optionReads; return o; }, [&] { ++dismissed; }, shown.function());
    auto window = p->window();
    ASSERT_TRUE(window);
    ASSERT_EQ(shown.windows.size(), 1u);
    EXPECT_EQ(shown.windows[0].first, window);
    EXPECT_EQ(window->title(), "Options");
    EXPECT_EQ(window->identifier()->rawValue, "settings-window");
    EXPECT_EQ(window->frame().size, (ui::Size{640, 480}));
    EXPECT_EQ(window->styleMask(), o.styleMask);
    EXPECT_EQ(window->level().rawValue, nvk::NSWindowLevel::floating) << "what no option sets stays the hook's";
    EXPECT_EQ(window->animationBehavior(), nvk::NSWindowAnimationBehavior::utilityWindow);
    EXPECT_EQ(window->frameAutosaveName(), autosave);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->toolbar());
    EXPECT_EQ(window->contentViewController()->view(), p->hostingView());

    // The window keeps a toolbar while the presentation lives.
    window->setToolbar(nullptr);
    // Nothing is updated or advanced after setToolbar(nullptr), so the toolbar must already be in
    // place when that call returns.
    EXPECT_TRUE(window->toolbar());

    // A second presentation replaces the content in place: the options are
    // not read again and the window stays.
    window->setTitle("Changed");
    p->present(ui::Text("Two"), [&] { ++optionReads; return o; }, [&] { ++dismissed; }, shown.function());
    EXPECT_EQ(p->window(), window);
    EXPECT_EQ(optionReads, 1);
    // Applying the options again would have brought back "Options", so the surviving title shows
    // that the second present touched the content alone.
    EXPECT_EQ(window->title(), "Changed");
    EXPECT_EQ(shown.windows.size(), 1u);

    p->close();
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(window->isClosed());
    EXPECT_FALSE(p->window());
    // With the window already released a further close does nothing, so the dismissal count stays
    // at 1.
    p->close();
    EXPECT_EQ(dismissed, 1);
    // The frame saved under the autosave name would otherwise stay in the user defaults, with a
    // new entry for each process id.
    nvk::UserDefaults::standard()->removeObject("NSWindow Frame " + autosave);
}

// Both the options function and the dismissal callback may be null. The window then takes its size
// from the content, 300 by 200 here, and has no title, identifier, toolbar or autosave name.
TEST(ModalWindowPresentationTests, DefaultOptionsLeaveTheWindowAsMadeForItsContent) {
    auto p = std::make_shared<nvk::ModalWindowPresentation>();
    p->present(ui::Text("Sized") | ui::frame(300, 200), nullptr, nullptr);
    auto window = p->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->frame().size, (ui::Size{300, 200})) << "sized to the content";
    EXPECT_EQ(window->title(), "");
    EXPECT_FALSE(window->identifier());
    EXPECT_FALSE(window->toolbar());
    EXPECT_EQ(window->frameAutosaveName(), "");
    // Without onDismiss the user's close leaves the window in place.
    window->close();
    EXPECT_EQ(p->window(), window);
}

struct Thing {
    int number = 0;
    // Ten consecutive numbers share an identity: 10 and 11 both give 1, while 20 gives 2. Equality
    // compares the number itself, so going from 10 to 11 is a new value of the same item.
    int id() const { return number / 10; }
    friend bool operator==(const Thing&, const Thing&) = default;
};

// Carries the view's state out to the test. The item binding is empty until the screen's body has
// run, so a host must exist before a test sets an item through it.
struct Probe {
    std::optional<ui::Binding<std::optional<Thing>>> item;
    int dismissed = 0;
};

struct Screen {
    std::shared_ptr<Probe> probe;
    nvk::PresentationStyle style;
    ui::View body(ui::ViewContext& ctx) const {
        auto item = ctx.state(std::optional<Thing>());
        probe->item = item.binding();
        // The dismissal closure holds its own share of the probe instead of capturing this, so it
        // does not depend on how long this view value lives.
        auto p = probe;
        return ui::Rectangle().fill(ui::Color::white) |
               nvk::presentation(item.binding(), style, [p] { ++p->dismissed; },
                                 [](const Thing& t) { return ui::Text("Thing " + std::to_string(t.number)); });
    }
};

// Tests call show() to build a host, then set() to change the item, and read the results from
// probe and shown. Both belong to the fixture and outlive a host local to the test, which the
// recording function requires.
class WindowStyleTests : public ::testing::Test {
protected:
    // This is the process-wide executor, so a virtual clock left switched on would carry over into
    // later tests.
    nvk::MainExecutor& main = nvk::MainExecutor::shared();
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    Shown shown;
    // The presenting view's window: a modal window is presented from one.
    std::shared_ptr<NSWindow> hostWindow = NSWindow::make();
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        // Delayed work still queued gets ten virtual seconds to run before the real clock returns,
        // so that it does not fire during another test.
        main.advance(nvk::Duration::seconds(10));
        main.useRealClock();
    }
    // Puts the recorder in the environment in place of the code that would display a window, and
    // gives the screen hostWindow as the window it lives in.
    std::unique_ptr<ui::HeadlessHost> show(nvk::PresentationStyle style) {
        ui::HeadlessHost::Options o;
        o.size = {400, 300};
        return std::make_unique<ui::HeadlessHost>(
            ui::View(Screen{probe, std::move(style)}) | ui::environment<ui::WindowShowingKey>(shown.function()) |
                ui::environment<ui::HostingWindowKey>(hostWindow),
            o);
    }
    // The update after the write lets the presentation react before the caller checks anything.
    // The host must be the one whose body last filled probe->item.
    void set(ui::HeadlessHost& host, std::optional<Thing> thing) {
        probe->item->set(thing);
        host.update();
    }
    // What the window's hosting view shows.
    static bool shows(const std::shared_ptr<NSWindow>& w, const std::string& text) {
        // Content that is not a hosting view counts as not showing the text, so a wrong kind of
        // content fails the expectation instead of crashing.
        auto hosting = std::dynamic_pointer_cast<ui::NSHostingView>(w->contentView());
        if (!hosting) return false;
        // The window's content has a graph of its own, so it is updated and laid out here at the
        // window's size before its elements are read. Callers also rely on this call to run the
        // content's body.
        hosting->graph().update();
        hosting->graph().layout(w->frame().size);
        for (const auto& e : hosting->graph().accessibilityElements())
            if (e.label == text) return true;
        return false;
    }
};

TEST_F(WindowStyleTests, IndependentWindowClosedByTheUserReportsOnceAndClearsTheItem) {
    IndependentModalWindowPresentationOptions o;
    o.windowTitle = "Details";
    auto host = show(nvk::PresentationStyle::IndependentModalWindow{o, nvk::PresentationStyle::defaultSize()});
    set(*host, Thing{10});
    ASSERT_EQ(shown.windows.size(), 1u);
    auto window = shown.windows[0].first;
    EXPECT_FALSE(shown.windows[0].second) << "an independent window is modal for none";
    EXPECT_EQ(window->title(), "Details");
    // 700 wide, at least 660 tall.
    EXPECT_EQ(window->frame().size.width, 700);
    EXPECT_GE(window->frame().size.height, 660);
    EXPECT_TRUE(shows(window, "Thing 10"));

    // Same identity, new value: the same window shows it.
    set(*host, Thing{11});
    // Things 10 and 11 both have id 1, so the count must stay at one window.
    EXPECT_EQ(shown.windows.size(), 1u);
    EXPECT_TRUE(shows(window, "Thing 11"));

    window->backendDidRequestClose();  // the window manager's close
    host->update();
    EXPECT_EQ(probe->dismissed, 1);
    EXPECT_FALSE(probe->item->get());
    // Five virtual seconds give a delayed second report the chance to arrive, so the count checked
    // next would reveal it.
    main.advance(nvk::Duration::seconds(5));
    host->update();
    EXPECT_EQ(probe->dismissed, 1);

    // A new item builds a new window.
    set(*host, Thing{20});
    ASSERT_EQ(shown.windows.size(), 2u);
    // The recorder still owns the first window, so its address cannot have been reused and
    // different pointers really mean different windows.
    EXPECT_NE(shown.windows[1].first, window);
}

// The independent window modifier on its own: an item present at first
// display builds the window at once, with options made from that item; a
// further item only replaces the content; each close, by the user or by
// the program, clears the item and reports once, before the window goes.
struct IndependentScreen {
    std::shared_ptr<Probe> probe;
    // Receives one entry for each report, true if the window was already closed at that moment.
    std::shared_ptr<std::vector<bool>> closedWhenReported;
    // The window last built, as its configuration hook saw it.
    std::shared_ptr<std::shared_ptr<NSWindow>> windowOf = std::make_shared<std::shared_ptr<NSWindow>>();
    ui::View body(ui::ViewContext& ctx) const {
        // The state starts with an item instead of empty, which is what makes the window appear at
        // first display.
        auto item = ctx.state(std::optional<Thing>(Thing{10}));
        probe->item = item.binding();
        auto p = probe;
        auto reported = closedWhenReported;
        auto built = windowOf;
        return ui::Rectangle().fill(ui::Color::white) |
               nvk::independentModalWindow<Thing>(
                   item.binding(),
                   [built](const Thing& t) {
                       // The title records which item the options were made from, so a test can
                       // tell whether they were made again when the content changes.
                       IndependentModalWindowPresentationOptions o;
                       o.windowTitle = "Thing " + std::to_string(t.number);
                       // The hook is given only a reference, so shared_from_this obtains the
                       // owning pointer. Each newly built window replaces the previous one in the
                       // shared slot that the dismissal closure reads.
                       o.windowConfiguration = [built](NSWindow& w) { *built = w.shared_from_this(); };
                       return o;
                   },
                   [p, reported, built] {
                       ++p->dismissed;
                       // An empty slot is recorded as false, so the null check just prevents a
                       // crash and does not tell an open window from a missing one.
                       reported->push_back(*built && (*built)->isClosed());
                   },
                   [](const Thing& t) -> ui::View { return ui::Text("Thing " + std::to_string(t.number)); });
    }
};

TEST_F(WindowStyleTests, IndependentWindowModifierShowsAtOnceAndReportsEachCloseOnce) {
    auto closedWhenReported = std::make_shared<std::vector<bool>>();
    ui::HeadlessHost::Options o;
    o.size = {400, 300};
    auto host = std::make_unique<ui::HeadlessHost>(
        ui::View(IndependentScreen{probe, closedWhenReported}) | ui::environment<ui::WindowShowingKey>(shown.function()), o);
    // The host has been constructed but not updated, so the window was shown during construction.
    ASSERT_EQ(shown.windows.size(), 1u);
    auto window = shown.windows[0].first;
    EXPECT_EQ(window->title(), "Thing 10");
    EXPECT_TRUE(shows(window, "Thing 10"));
    set(*host, Thing{20});
    // Things 10 and 20 have different ids, 1 and 2, yet the window is kept. Its title stays at the
    // first item while the content moves on to the second.
    EXPECT_EQ(shown.windows.size(), 1u);
    EXPECT_EQ(window->title(), "Thing 10");
    EXPECT_TRUE(shows(window, "Thing 20"));

    window->backendDidRequestClose();  // the user's close
    host->update();
    EXPECT_EQ(probe->dismissed, 1);
    EXPECT_FALSE(probe->item->get());

    set(*host, Thing{30});
    ASSERT_EQ(shown.windows.size(), 2u);
    auto second = shown.windows[1].first;
    EXPECT_EQ(second->title(), "Thing 30");
    set(*host, std::nullopt);  // the program's close
    EXPECT_TRUE(second->isClosed());
    EXPECT_EQ(probe->dismissed, 2);
    // Each report came while its window was still open.
    EXPECT_EQ(*closedWhenReported, (std::vector<bool>{false, false}));
}

TEST_F(WindowStyleTests, ProgramClosesEachWindowStyleOnceAndAGoneHostViewClosesWithoutReport) {
    for (const nvk::PresentationStyle& style : {nvk::PresentationStyle::defaultModalWindow(),
                                                nvk::PresentationStyle::defaultIndependentModalWindow()}) {
        // Both styles run against the same fixture, so the count and the recorded windows are
        // reset for each pass.
        probe->dismissed = 0;
        shown.windows.clear();
        auto host = show(style);
        set(*host, Thing{30});
        ASSERT_EQ(shown.windows.size(), 1u);
        auto window = shown.windows[0].first;
        set(*host, std::nullopt);
        EXPECT_TRUE(window->isClosed());
        // Advancing the clock after the program's close lets late work run, so a second report for
        // the same close would show in the count.
        main.advance(nvk::Duration::seconds(5));
        host->update();
        EXPECT_EQ(probe->dismissed, 1);

        set(*host, Thing{40});
        ASSERT_EQ(shown.windows.size(), 2u);
        auto second = shown.windows[1].first;
        // Destroying the host while the second window is up must close that window, but the view
        // that would be told is gone, so the count stays at the 1 left by the first close.
        host.reset();
        EXPECT_TRUE(second->isClosed());
        EXPECT_EQ(probe->dismissed, 1);
    }
}

struct AccentNameKey {
    using Value = std::string;
    // No screen sets "none", so reading it in the content would mean that the presenting view's
    // value did not get through.
    static Value defaultValue() { return "none"; }
};

// What a window style's content saw of its environment.
struct Seen {
    std::string accent;
    // Starts as light while the screen asks for dark, so finding dark proves that the content
    // wrote it.
    ui::ColorScheme scheme = ui::ColorScheme::light;
    std::shared_ptr<ui::PresentationPresenter> presenter;
    // Weak: the content (which holds this) lives in the window.
    std::weak_ptr<NSWindow> window;
};

struct SeeingScreen {
    std::shared_ptr<Seen> seen;
    std::shared_ptr<std::optional<ui::Binding<std::string>>> accent;
    std::shared_ptr<Probe> probe;
    nvk::PresentationStyle style;
    // Hands out the accent and item bindings, then presents content that copies what it reads from
    // its environment into seen. Changing the accent afterwards therefore tests whether an open
    // window follows the presenting view.
    ui::View body(ui::ViewContext& ctx) const {
        auto accentState = ctx.state(std::string("teal"));
        auto item = ctx.state(std::optional<Thing>());
        *accent = accentState.binding();
        probe->item = item.binding();
        auto s = seen;
        struct Content {
            std::shared_ptr<Seen> seen;
            ui::View body(ui::ViewContext& c) const {
                seen->accent = c.environment<AccentNameKey>();
                seen->scheme = c.colorScheme();
                seen->presenter = c.environment<ui::PresentationPresenterKey>();
                seen->window = c.environment<ui::HostingWindowKey>();
                return ui::Text("Seen");
            }
        };
        // The accent and the color scheme are applied outside the presentation modifier, so the
        // presentation itself sees them. Placed before it they would reach just the rectangle.
        return ui::Rectangle().fill(ui::Color::white) |
               nvk::presentation(item.binding(), style, nullptr, [s](const Thing&) { return ui::View(Content{s}); }) |
               ui::environment<AccentNameKey>(*accentState) | ui::colorScheme(ui::ColorScheme::dark);
    }
};

TEST_F(WindowStyleTests, WindowStylesSeeThePresentersEnvironmentUnderTheirOwnWindow) {
    for (const nvk::PresentationStyle& style : {nvk::PresentationStyle::defaultModalWindow(),
                                                nvk::PresentationStyle::defaultIndependentModalWindow()}) {
        auto seen = std::make_shared<Seen>();
        auto accent = std::make_shared<std::optional<ui::Binding<std::string>>>();
        shown.windows.clear();
        ui::HeadlessHost::Options o;
        o.size = {400, 300};
        auto host = std::make_unique<ui::HeadlessHost>(
            ui::View(SeeingScreen{seen, accent, probe, style}) | ui::environment<ui::WindowShowingKey>(shown.function()) |
                ui::environment<ui::HostingWindowKey>(hostWindow),
            o);
        set(*host, Thing{10});
        ASSERT_EQ(shown.windows.size(), 1u);
        auto window = shown.windows[0].first;
        // This call also runs the content's body, which fills seen, so it has to come before the
        // checks below.
        ASSERT_TRUE(shows(window, "Seen"));
        EXPECT_EQ(seen->accent, "teal");
        EXPECT_EQ(seen->scheme, ui::ColorScheme::dark);
        EXPECT_EQ(seen->window.lock(), window) << "the window is its own";
        // The field starts out null as well, so this check has meaning because the accent above
        // shows that the body did run.
        EXPECT_EQ(seen->presenter, nullptr) << "the presenting window's presenter stays with it";

        // Kept current while shown.
        (*accent)->set("plum");
        host->update();
        // Called for its effect, not its result: it updates the window's own graph, so that the
        // content reads the new accent.
        shows(window, "Seen");
        EXPECT_EQ(seen->accent, "plum");
        set(*host, std::nullopt);
    }
}

}  // namespace window_presentation_tests

namespace sheet_look_tests {

namespace ui = nvk::ui;

struct Probe {
    std::optional<ui::Binding<bool>> shown;
};

// A sheet whose content asks for the default detents, a radius and a
// background (what the design system's sheets do before 26.0).
struct Screen {
    std::shared_ptr<Probe> probe;
    // Wraps the sheet's content in the modifiers under test, so each case differs in what the
    // content asks for and not in how the sheet is presented.
    std::function<ui::View(ui::View)> look;
    ui::View body(ui::ViewContext& ctx) const {
        auto shown = ctx.state(false);
        probe->shown = shown.binding();
        auto l = look;
        // The content is framed at 200 by 100, which is where the height of 100 comes from when no
        // detents are asked for.
        return ui::Rectangle().fill(ui::Color::white) |
               nvk::presentation(shown.binding(), nvk::PresentationStyle::Sheet{}, nullptr,
                                 [l] { return l(ui::Text("Sheet") | ui::frame(200, 100)); });
    }
};

TEST(SheetLookTests, HostAppliesTheDetentsRadiusAndBackgroundTheContentAsksFor) {
    const ui::Color teal = ui::Color::rgb(0, 0.5, 0.5);
    (void)teal.resolve(ui::ColorScheme::light);
    struct Case {
        const char* name;
        std::function<ui::View(ui::View)> look;
        double height;
        // A plain nullopt leaves the outer optional empty, meaning that no radius was asked for.
        // The row with 28 passes an optional double, so both levels are filled.
        std::optional<std::optional<double>> radius;
        bool teal;
    };
    // With 500 available, the default detents give 0.48 × 500 = 240, a fixed 300 fits and is used
    // ahead of the large detent, and a fixed 900 is cut to 500.
    const Case cases[] = {
        {"nothing asked: the content's height", [](ui::View v) { return v; }, 100, std::nullopt, false},
        {"default detents: 0.48 of 500",
         [](ui::View v) { return std::move(v) | nvk::defaultSheetDetents(); }, 240, std::nullopt, false},
        {"look before glass",
         [teal](ui::View v) {
             return std::move(v) | nvk::sheetCornerRadiusBeforeGlass() | nvk::sheetBackgroundBeforeGlass(teal) |
                    ui::presentationDetents({ui::PresentationDetent::height(300), ui::PresentationDetent::large()});
         },
         300, std::optional<double>(28), true},
        {"a detent taller than the space: the space",
         [](ui::View v) { return std::move(v) | ui::presentationDetents({ui::PresentationDetent::height(900)}); }, 500,
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto presenter = std::make_shared<ui::HeadlessPresentationPresenter>();
        // Must be set before the sheet is shown, since the fractional and oversized detents are
        // worked out against it.
        presenter->availableSheetHeight = 500;
        auto probe = std::make_shared<Probe>();
        ui::HeadlessHost host(ui::View(Screen{probe, c.look}) | ui::environment<ui::PresentationPresenterKey>(presenter));
        probe->shown->set(true);
        host.update();
        auto sheet = presenter->top();
        ASSERT_TRUE(sheet) << c.name;
        sheet->host().update();
        sheet->host().update();
        EXPECT_EQ(sheet->host().size().height, c.height) << c.name;
        EXPECT_EQ(sheet->configuration().cornerRadius, c.radius) << c.name;
        auto pixels = sheet->host().renderAll();
        const ui::RGBA corner = pixels->pixelAt({1, 1});
        // The tolerance allows for rounding in the pixels: a channel of 0.5 stored in eight bits,
        // for example, reads back as 128 / 255, about 0.502.
        const bool isTeal = corner.red < 0.02 && std::abs(corner.green - 0.5) < 0.01 && std::abs(corner.blue - 0.5) < 0.01;
        EXPECT_EQ(isTeal, c.teal) << c.name << ": " << corner.red << " " << corner.green << " " << corner.blue;
    }
}

}  // namespace sheet_look_tests

namespace bottom_sheet_tests {

namespace ui = nvk::ui;

using Probe = nvk::test::BottomSheetProbe;
using Screen = nvk::test::BottomSheetScreen;

// Brisk drags of 0.1 s (the release speed counts only its last 0.1 s):
// held still for `pause` before the release they settle at the nearest
// height; released at once they follow the flick.
TEST(BottomSheetTests, ReleasesSettleAtTheNearestHeightUnlessFlicked) {
    struct Case {
        // Without a minimum the sheet rests at 300 and 600 only, and a downward release can
        // dismiss it instead of settling lower.
        std::optional<double> minHeight;
        // Positive is downward and shrinks the sheet, so the height projected for a drag held
        // still is 300 minus this value: 150 gives 150, and -150 gives 450.
        double dragDown;
        double pause;
        // The height committed after the release. It stays at 300 in the rows that dismiss,
        // because dismissal does not commit a lower height.
        double settles;
        bool dismisses;
    };
    // Both ties go to the taller height: 200 lies 100 from both 100 and 300, and 450 lies 150 from
    // both 300 and 600. The three rows dragging 80 down with a minimum differ in the pause alone,
    // so their results isolate the effect of release speed.
    const Case cases[] = {
        {100.0, 150, 1, 100, false},         // projected 150: 50 from the minimum
        {100.0, 100, 1, 300, false},         // projected 200: a tie goes to the ideal
        {100.0, -150, 1, 600, false},        // projected 450: a tie goes to the maximum
        {std::nullopt, 200, 1, 300, true},   // nearer 0 than the ideal: dismiss
        {100.0, 80, 1, 300, false},          // projected 220: nearest the ideal
        {100.0, 80, 0.07, 300, false},       // still for most of the window: v = 120
        {100.0, 80, 0, 100, false},          // a downward flick from the ideal height
        {100.0, -80, 1, 300, false},         // projected 380: nearest the ideal
        {100.0, -80, 0, 600, false},         // an upward flick from the ideal height
        {std::nullopt, 80, 0, 300, true},    // a downward flick without a minimum
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.dragDown) + " held " + std::to_string(c.pause);
        auto probe = std::make_shared<Probe>();
        ui::HeadlessHost::Options o;
        o.size = {400, 800};
        o.scale = 1;
        ui::HeadlessHost host(ui::View(Screen{probe, c.minHeight}), o);
        host.update();
        // The projected heights in the table all start from 300, so the remaining checks would
        // mean nothing if this failed.
        ASSERT_EQ(probe->height->get(), 300) << "the ideal height on appearance";
        // A sheet 300 tall at the bottom of the 800 tall host has its top at y = 500, so a press
        // at y = 600 lands on it.
        const ui::Point p{200, 600};
        // The final false leaves the pointer down, which lets the test look at the sheet in
        // mid-drag and choose the pause before releasing.
        host.drag(p, {p.x, p.y + c.dragDown}, 10, 0.1, false);
        EXPECT_EQ(probe->offset->get(), c.dragDown) << name;
        EXPECT_TRUE(probe->dragging->get()) << name;
        EXPECT_EQ(probe->height->get(), 300) << "nothing is committed while dragging";
        host.advance(c.pause);
        // The release is at the point where the drag ended, so it adds no movement and the pause
        // alone decides the speed.
        host.pointerUp({p.x, p.y + c.dragDown});
        EXPECT_EQ(probe->height->get(), c.settles) << name;
        EXPECT_EQ(probe->dismissed, c.dismisses ? 1 : 0) << name;
        EXPECT_FALSE(probe->dragging->get()) << name;
        // The offset returns to zero after a dismissal too, not just when the sheet settles.
        EXPECT_EQ(probe->offset->get(), 0) << name;
    }
}

// The sheet's control: Tab reaches it, arrows step between the resting
// heights, Home and End go to the lowest and highest; a reader reads and
// sets the committed height within them. Escape dismisses it only where a
// drag can.
TEST(BottomSheetTests, TheKeyboardAndAReaderMoveTheSheetBetweenItsHeights) {
    struct Case {
        std::optional<double> minHeight;
        std::vector<std::string> keys;
        double settles;
    };
    // From 300, "down" reaches 100 and a second one stays there. "end" goes to 600, and "down"
    // from there to 300. Without a minimum 300 is the lowest, so "down" and "home" stay at 300,
    // and the second "up" stays at 600.
    const Case cases[] = {
        {100.0, {"up"}, 600},          {100.0, {"down"}, 100},        {100.0, {"down", "down"}, 100},
        {100.0, {"end", "down"}, 300}, {std::nullopt, {"down"}, 300}, {std::nullopt, {"home", "up", "up"}, 600},
    };
    for (const auto& c : cases) {
        auto probe = std::make_shared<Probe>();
        ui::HeadlessHost host(ui::View(Screen{probe, c.minHeight}), {.size = {400, 800}, .scale = 1});
        host.update();
        // The key must be taken, because the arrows act on the sheet's control once it has the
        // focus.
        ASSERT_TRUE(host.keyDown({ui::KeyEquivalent::tab()}));
        for (const auto& k : c.keys) host.keyDown({ui::KeyEquivalent{k}});
        EXPECT_EQ(probe->height->get(), c.settles) << c.keys.front();
        // Keys never dismiss here, even when "down" is pressed at the lowest height of a sheet
        // without a minimum, where a downward flick would.
        EXPECT_EQ(probe->dismissed, 0);
    }
    for (std::optional<double> minHeight : {std::optional<double>(100.0), std::optional<double>()}) {
        auto probe = std::make_shared<Probe>();
        ui::HeadlessHost host(ui::View(Screen{probe, minHeight}), {.size = {400, 800}, .scale = 1});
        host.update();
        std::optional<ui::AccessibilityElement> slider;
        for (auto& e : host.graph().accessibilityElements())
            if (e.role == ui::AccessibilityRole::slider) slider = e;
        // Both the adjust function and the range are optional on an element, so they are checked
        // before being called or dereferenced.
        ASSERT_TRUE(slider && slider->adjust && slider->range);
        // The range reads as current value, lowest and highest. Without a minimum the ideal height
        // of 300 is also the lowest.
        EXPECT_EQ(*slider->range, (ui::AccessibilityRange{300, minHeight ? 100.0 : 300.0, 600}));
        // 450 lies midway between two resting heights and is kept exactly, whereas a drag released
        // there would settle at 600.
        slider->adjust(450);
        EXPECT_EQ(probe->height->get(), 450);
        // 20 is below the range and is raised to its lowest value, 100 or 300. It does not dismiss
        // the sheet, since the count checked at the end is explained by Escape alone.
        slider->adjust(20);
        EXPECT_EQ(probe->height->get(), minHeight ? 100 : 300);
        // What the window runs for an Escape no view took.
        EXPECT_EQ(host.graph().performAccessibilityEscape(), !minHeight);
        EXPECT_EQ(probe->dismissed, minHeight ? 0 : 1);
    }
}

// A drag the window lost (its press cancelled) springs back: nothing is
// committed, nothing dismissed, and the sheet is no longer dragging.
TEST(BottomSheetTests, ACancelledDragSpringsBack) {
    for (std::optional<double> minHeight : {std::optional<double>(100.0), std::optional<double>()}) {
        auto probe = std::make_shared<Probe>();
        ui::HeadlessHost host(ui::View(Screen{probe, minHeight}), {.size = {400, 800}, .scale = 1});
        host.update();
        // Released normally, this drag would project to 300 - 200 = 100, settling at the minimum
        // or dismissing the sheet without one. An unchanged height and count therefore show that
        // the cancellation took effect.
        host.drag({200, 600}, {200, 800}, 10, 0.1, false);
        ASSERT_TRUE(probe->dragging->get());
        host.pointerCancelled();
        EXPECT_EQ(probe->height->get(), 300);
        EXPECT_EQ(probe->offset->get(), 0);
        EXPECT_FALSE(probe->dragging->get());
        EXPECT_EQ(probe->dismissed, 0);
        // A release arriving after the cancellation must find no drag to finish, so the height and
        // the dismissal count are checked again.
        host.pointerUp({200, 800});
        EXPECT_EQ(probe->height->get(), 300);
        EXPECT_EQ(probe->dismissed, 0);
    }
}

}  // namespace bottom_sheet_tests
