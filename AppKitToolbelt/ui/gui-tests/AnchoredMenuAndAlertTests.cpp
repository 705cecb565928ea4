// The anchored menu and alerts in real windows under a window manager
// (openbox, started here when none runs): xdotool clicks through the X
// server, GTK shows the popover menu and the alert windows. Screenshots go
// to the build folder.

#include <gtest/gtest.h>

#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nvk/AlertActions.h"
#include "nvk/ClosureMenuItem.h"
#include "nvk/MainExecutor.h"
#include "nvk/MenuPresentation.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/Task.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GtkAlertPresenter.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewInvalidator.h"

extern char** environ;

namespace anchored_menu_and_alert_tests {

using namespace nvk;
using namespace nvk::ui;

using nvk::test::onX11Display;
using WindowManager = nvk::test::ScopedWindowManager;

bool which(const char* program) {
    char* path = g_find_program_in_path(program);
    bool found = path != nullptr;
    g_free(path);
    return found;
}

// Runs a program with an argument vector (no shell); waits unless told not to.
bool run(std::vector<std::string> args, bool wait = true) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    bool ok = false;
    if (wait) {
        int status = 0;
        ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                          &status, &error) &&
             g_spawn_check_wait_status(status, nullptr);
    } else {
        ok = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error);
    }
    if (error) g_error_free(error);
    return ok;
}

std::string screenshotPath(const std::string& name) { return std::string(NVK_SCREENSHOT_DIR) + "/" + name; }

void screenshotOfScreen(const std::string& name) {
    if (which("import")) run({"import", "-window", "root", screenshotPath(name)});
}

bool clickWithXdotool(GtkWidget* widget, Point p) { return nvk::test::pointAt(widget, p, {"click", "1"}); }

bool clickElement(GtkHost& host, const std::string& identifier) {
    auto element = host.graph().element(identifier);
    return element && clickWithXdotool(host.drawingArea(), element->frame.center());
}

// The popover menu's row for an item title.
GtkWidget* itemWidget(GtkWidget* root, const std::string& title) {
    if (GTK_IS_LABEL(root) && title == gtk_label_get_text(GTK_LABEL(root))) {
        for (GtkWidget* w = root; w; w = gtk_widget_get_parent(w))
            if (std::string(gtk_widget_get_css_name(w)) == "modelbutton") return w;
        return root;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = itemWidget(c, title)) return found;
    return nullptr;
}

bool shows(const std::shared_ptr<GtkHost>& host) {
    return host && host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea());
}

GtkHost::Options hostOptions() {
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    return options;
}

// The menu's state, the button that opens it and the area it is anchored to.
View menuPageBody(ViewContext& ctx, std::vector<std::shared_ptr<NSMenuItem>> items) {
    auto presented = ctx.state(false);
    return VStack({.spacing = 12},
                  {Text(presented.get() ? "Presented" : "Closed") | accessibilityIdentifier("state"),
                   Button("Open menu", [presented] { presented.set(true); }) | accessibilityIdentifier("open"),
                   Color::gray | frame(200, 100) | menu(presented.binding(), {30, 20}, std::move(items)) |
                       accessibilityIdentifier("area")}) |
           padding(24) | frame({.width = 300});
}

struct MenuPage {
    std::shared_ptr<std::vector<std::string>> chosen;
    View body(ViewContext& ctx) const {
        auto out = chosen;
        return menuPageBody(ctx, {ClosureMenuItem::make("Rename", "", {}, true, [out] { out->push_back("Rename"); }),
                                  ClosureMenuItem::make("Delete", "", {}, false, [out] { out->push_back("Delete"); })});
    }
};

TEST(AnchoredMenuAndAlertTests, TheMenuPopsUpAtThePointAndChoosingAnItemResetsTheBinding) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    WindowManager wm;
    MainExecutorGLibSource::install();

    auto chosen = std::make_shared<std::vector<std::string>>();
    auto host = GtkHost::make(MenuPage{chosen}, hostOptions());
    auto window = NSWindow::make();
    window->setTitle("Anchored menu");
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return shows(host); }, 20));

    ASSERT_TRUE(clickElement(*host, "open"));
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            GtkWidget* p = host->menus().openPopover();
            return p && gtk_widget_get_mapped(p) && gtk_widget_get_width(p) > 0;
        },
        20))
        << "the menu did not open";
    // The popover points at (30, 20) from the area's bottom-left corner.
    GdkRectangle target{};
    ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(host->menus().openPopover()), &target));
    const Rect area = host->graph().element("area")->frame;
    EXPECT_EQ(target.x, static_cast<int>(area.minX() + 30));
    EXPECT_EQ(target.y, static_cast<int>(area.maxY() - 20));
    EXPECT_EQ(host->graph().element("state")->label, "Presented");
    screenshotOfScreen("anchored-menu-open.png");

    // The disabled item does nothing; the enabled one runs once and closes.
    GtkWidget* disabledRow = itemWidget(host->menus().openPopover(), "Delete");
    ASSERT_NE(disabledRow, nullptr);
    EXPECT_FALSE(gtk_widget_is_sensitive(disabledRow));
    GtkWidget* row = itemWidget(host->menus().openPopover(), "Rename");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(clickWithXdotool(row, {gtk_widget_get_width(row) / 2.0, gtk_widget_get_height(row) / 2.0}));
    ASSERT_TRUE(runMainLoopUntil([&] { return host->graph().element("state")->label == "Closed"; }, 20))
        << "the binding stayed true";
    runMainLoopUntil([&] { return !chosen->empty(); }, 10);
    EXPECT_EQ(*chosen, std::vector<std::string>{"Rename"});
    EXPECT_EQ(host->menus().openPopover(), nullptr);
    host->saveScreenshot(screenshotPath("anchored-menu-chosen.png"));

    // Escape closes the menu as GTK sees it, and the binding follows.
    ASSERT_TRUE(clickElement(*host, "open"));
    ASSERT_TRUE(runMainLoopUntil([&] { return host->menus().openPopover() != nullptr; }, 20));
    ASSERT_TRUE(runMainLoopUntil([&] { return host->graph().element("state")->label == "Presented"; }, 20));
    runMainLoopUntil([] { return false; }, 0.3);
    run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(runMainLoopUntil([&] { return host->graph().element("state")->label == "Closed"; }, 20))
        << "the binding stayed true after Escape";
    EXPECT_EQ(*chosen, std::vector<std::string>{"Rename"});

    window->close();
    host.reset();
    MainExecutorGLibSource::uninstall();
}

// A page whose menu items the test changes while the menu is open.
struct ChangingMenuPage {
    std::shared_ptr<std::vector<std::string>> chosen;
    std::shared_ptr<std::vector<std::string>> titles;
    std::shared_ptr<std::optional<ViewInvalidator>> invalidate;
    View body(ViewContext& ctx) const {
        *invalidate = ctx.invalidator();
        std::vector<std::shared_ptr<NSMenuItem>> items;
        for (const auto& title : *titles) {
            auto out = chosen;
            items.push_back(ClosureMenuItem::make(title, "", {}, true, [out, title] { out->push_back(title); }));
        }
        return menuPageBody(ctx, std::move(items));
    }
};

TEST(AnchoredMenuAndAlertTests, AnOpenMenuFollowsItsItemsAndARemovedItemCannotRun) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    WindowManager wm;
    MainExecutorGLibSource::install();

    ChangingMenuPage page{std::make_shared<std::vector<std::string>>(),
                          std::make_shared<std::vector<std::string>>(std::vector<std::string>{"Rename", "Duplicate", "Archive"}),
                          std::make_shared<std::optional<ViewInvalidator>>()};
    auto host = GtkHost::make(page, hostOptions());
    auto window = NSWindow::make();
    window->setTitle("Changing menu");
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return shows(host); }, 20));

    ASSERT_TRUE(clickElement(*host, "open"));
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            GtkWidget* p = host->menus().openPopover();
            return p && gtk_widget_get_mapped(p) && itemWidget(p, "Archive");
        },
        20))
        << "the menu did not open";
    GtkWidget* popover = host->menus().openPopover();
    runMainLoopUntil([] { return false; }, 0.3);
    const int threeRows = gtk_widget_get_height(popover);

    // Rename and Archive leave the open menu, Paste comes.
    *page.titles = {"Duplicate", "Paste"};
    (**page.invalidate)();
    ASSERT_TRUE(runMainLoopUntil([&] { return itemWidget(popover, "Paste") != nullptr; }, 20))
        << "the open menu kept its old items";
    // Fitted to its two rows, not left at the size of three.
    EXPECT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_height(popover) < threeRows; }, 5));
    runMainLoopUntil([] { return false; }, 0.3);  // let it settle and paint
    EXPECT_EQ(host->menus().openPopover(), popover) << "the menu reopened";
    EXPECT_TRUE(gtk_widget_get_mapped(popover));
    EXPECT_EQ(itemWidget(popover, "Rename"), nullptr);
    EXPECT_EQ(itemWidget(popover, "Archive"), nullptr);
    EXPECT_NE(itemWidget(popover, "Duplicate"), nullptr);
    EXPECT_EQ(host->graph().element("state")->label, "Presented");
    // The third row's action went with it: nothing left to activate.
    EXPECT_FALSE(gtk_widget_activate_action(popover, "nvkmenu.item2", nullptr));
    screenshotOfScreen("anchored-menu-changed.png");

    GtkWidget* row = itemWidget(popover, "Paste");
    ASSERT_TRUE(clickWithXdotool(row, {gtk_widget_get_width(row) / 2.0, gtk_widget_get_height(row) / 2.0}));
    ASSERT_TRUE(runMainLoopUntil([&] { return host->graph().element("state")->label == "Closed"; }, 20))
        << "the binding stayed true";
    runMainLoopUntil([&] { return !page.chosen->empty(); }, 10);
    EXPECT_EQ(*page.chosen, std::vector<std::string>{"Paste"});

    window->close();
    host.reset();
    MainExecutorGLibSource::uninstall();
}

TEST(AnchoredMenuAndAlertTests, AnAlertSheetReturnsTheChosenResponseAndAModalAlertAnswersReturn) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    WindowManager wm;
    MainExecutorGLibSource::install();
    // The presenter GTK's start installed, as every program has it.
    auto presenter = std::dynamic_pointer_cast<GtkAlertPresenter>(NSAlert::presenter());
    ASSERT_TRUE(presenter);

    auto parentHost = GtkHost::make(Text("A document") | padding(80), hostOptions());
    auto parent = NSWindow::make();
    parent->setTitle("Document");
    parentHost->attach(parent);
    parent->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return shows(parentHost); }, 20));

    auto alert = NSAlert::make();
    alert->setMessageText("Replace the file?");
    alert->setInformativeText("A file with this name already exists.");
    alert->addButtonWithTitle("Replace");
    alert->addButtonWithTitle("Keep Both");
    alert->addButtonWithTitle("Cancel");
    std::optional<NSModalResponse> result;
    Task<void> task(TaskOptions{.executor = MainExecutor::shared()}, [&]() -> Async<void> {
        result = co_await run(alert, parent);
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return shows(presenter->host()); }, 20)) << "the sheet did not show";
    auto sheetHost = presenter->host();
    EXPECT_EQ(gtk_window_get_transient_for(sheetHost->window()), parentHost->window());
    EXPECT_TRUE(gtk_window_get_modal(sheetHost->window()));
    EXPECT_EQ(parent->attachedSheet(), alert->window());
    runMainLoopUntil([] { return false; }, 0.3);  // let the window manager place and paint it
    screenshotOfScreen("alert-sheet-open.png");
    sheetHost->saveScreenshot(screenshotPath("alert-sheet.png"));
    EXPECT_FALSE(result.has_value());

    ASSERT_TRUE(clickElement(*sheetHost, "alert.button.1"));
    ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }, 20)) << "the sheet did not end";
    EXPECT_EQ(result, NSAlertSecondButtonReturn);
    EXPECT_EQ(parent->attachedSheet(), nullptr);
    runMainLoopUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(sheetHost->window())); }, 5);
    sheetHost.reset();

    // Application-modal, from a main-executor job as main-thread code runs:
    // the nested loop runs until Return picks the default (first) button,
    // pressed once the alert shows.
    std::weak_ptr<GtkAlertPresenter> weakPresenter = presenter;
    guint presser = g_timeout_add(100, [](gpointer data) -> gboolean {
        auto p = static_cast<std::weak_ptr<GtkAlertPresenter>*>(data)->lock();
        auto h = p ? p->host() : nullptr;
        if (!h || !shows(h) || !gtk_window_is_active(h->window())) return G_SOURCE_CONTINUE;
        run({"xdotool", "key", "Return"}, false);
        return G_SOURCE_REMOVE;
    }, &weakPresenter);
    std::vector<std::string> ran;
    Task<void> modal(TaskOptions{.executor = MainExecutor::shared()}, [&]() -> Async<void> {
        runModal("Quit now?", "Unsaved changes are lost.",
                 {NSAlertAction{"Quit", [&] { ran.push_back("Quit"); }, nullptr}},
                 NSAlertAction{"Cancel", [&] { ran.push_back("Cancel"); }, nullptr});
        co_return;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return !ran.empty(); }, 20)) << "the modal alert did not end";
    g_source_remove_by_user_data(&weakPresenter);
    (void)presser;
    EXPECT_EQ(ran, std::vector<std::string>{"Quit"});

    parent->close();
    parentHost.reset();
    MainExecutorGLibSource::uninstall();
}

// Presses Return on the alert the presenter shows next (not the sheet
// showing now, if any), from a GLib timeout: a modal alert runs a nested
// main loop, and the test's loop sees nothing until it ends. Presses again
// while the same alert stays up (a key lost under load); ends the alert
// with abort after 20 s, so a test fails rather than hangs.
class ModalAlertAnswer {
public:
    ModalAlertAnswer(std::shared_ptr<GtkAlertPresenter> presenter, std::shared_ptr<NSAlert> alert,
                     std::shared_ptr<GtkHost> sheet = nullptr)
        : presenter_(presenter), alert_(alert), sheet_(sheet) {
        source_ = g_timeout_add(100, &ModalAlertAnswer::tick, this);
    }
    ~ModalAlertAnswer() { stop(); }
    // Presses nothing more, so that a later answerer's reading is its own.
    void stop() {
        if (source_) g_source_remove(source_);
        source_ = 0;
    }
    ModalAlertAnswer(const ModalAlertAnswer&) = delete;
    ModalAlertAnswer& operator=(const ModalAlertAnswer&) = delete;

    // The host of the alert Return was last pressed on (gone once the
    // alert ended: only for comparing); null before.
    const GtkHost* answered() const { return answeredHost_; }

private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<ModalAlertAnswer*>(data);
        auto alert = self->alert_.lock();
        if (!alert) return G_SOURCE_CONTINUE;
        if (++self->ticks_ > 200 && alert->isRunning()) {
            alert->respond(NSModalResponseAbort);
            return G_SOURCE_CONTINUE;
        }
        auto presenter = self->presenter_.lock();
        auto host = presenter ? presenter->host() : nullptr;
        if (!host || host == self->sheet_.lock() || !shows(host) || !gtk_window_is_active(host->window()))
            return G_SOURCE_CONTINUE;
        if (host == self->answered_.lock() && self->ticks_ - self->pressedAt_ < 30) return G_SOURCE_CONTINUE;
        self->answered_ = host;
        self->answeredHost_ = host.get();
        self->pressedAt_ = self->ticks_;
        run({"xdotool", "key", "Return"}, false);
        return G_SOURCE_CONTINUE;
    }

    std::weak_ptr<GtkAlertPresenter> presenter_;
    std::weak_ptr<NSAlert> alert_;
    std::weak_ptr<GtkHost> sheet_;
    std::weak_ptr<GtkHost> answered_;
    const GtkHost* answeredHost_ = nullptr;
    guint source_ = 0;
    int ticks_ = 0;
    int pressedAt_ = 0;
};

TEST(AnchoredMenuAndAlertTests, ClosingAWindowOrItsSheetResumesTheCallerAwaitingTheAlert) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    WindowManager wm;
    MainExecutorGLibSource::install();
    // The presenter GTK's start installed, as every program has it.
    auto presenter = std::dynamic_pointer_cast<GtkAlertPresenter>(NSAlert::presenter());
    ASSERT_TRUE(presenter);

    struct Document {
        std::shared_ptr<GtkHost> host = GtkHost::make(Text("A document") | padding(80), hostOptions());
        std::shared_ptr<NSWindow> window = NSWindow::make();
        std::shared_ptr<NSAlert> alert = NSAlert::make();
        void show() {
            window->setTitle("Document");
            host->attach(window);
            window->makeKeyAndOrderFront();
            alert->setMessageText("Save changes?");
            alert->addButtonWithTitle("Save");
            alert->addButtonWithTitle("Cancel");
        }
    };
    // Starts a task awaiting the alert attached to the document's window;
    // counts its resumes.
    auto await = [](Document& doc, std::optional<NSModalResponse>& result, int& resumes) {
        Task<void>(TaskOptions{.executor = MainExecutor::shared()},
                   [alert = doc.alert, window = doc.window, &result, &resumes]() -> Async<void> {
                       result = co_await run(alert, window);
                       ++resumes;
                   });
    };
    auto showWithSheet = [&](Document& doc, std::optional<NSModalResponse>& result, int& resumes) {
        doc.show();
        ASSERT_TRUE(runMainLoopUntil([&] { return shows(doc.host); }, 20));
        await(doc, result, resumes);
        ASSERT_TRUE(runMainLoopUntil([&] { return shows(presenter->host()); }, 20)) << "the sheet did not show";
        ASSERT_TRUE(runMainLoopUntil([&] { return gtk_window_is_active(presenter->host()->window()); }, 20));
        EXPECT_EQ(doc.window->attachedSheet(), doc.alert->window());
        EXPECT_FALSE(result.has_value());
    };
    // The alert, unanswered, runs modally once more and shows.
    auto runsAgain = [&](Document& doc) {
        ModalAlertAnswer answer(presenter, doc.alert);
        std::optional<NSModalResponse> again;
        Task<void> modal(TaskOptions{.executor = MainExecutor::shared()}, [&again, alert = doc.alert]() -> Async<void> {
            again = alert->runModal();
            co_return;
        });
        ASSERT_TRUE(runMainLoopUntil([&] { return again.has_value(); }, 30)) << "the modal alert did not end";
        EXPECT_EQ(again, NSAlertFirstButtonReturn);
        EXPECT_NE(answer.answered(), nullptr);
    };

    // The application closes the document (GTK keeps the window manager's
    // close of a window with a modal sheet from it): the sheet leaves the
    // screen with its window, the alert shows on its own, and the caller
    // resumes once with that answer.
    {
        Document doc;
        std::optional<NSModalResponse> result;
        int resumes = 0;
        showWithSheet(doc, result, resumes);
        ASSERT_FALSE(HasFatalFailure());
        auto sheetHost = presenter->host();
        ModalAlertAnswer answer(presenter, doc.alert, sheetHost);
        MainExecutor::shared().enqueue([window = doc.window] { window->close(); });
        ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }, 30)) << "the caller still waits";
        EXPECT_EQ(result, NSAlertFirstButtonReturn);
        ASSERT_NE(answer.answered(), nullptr) << "the alert did not show on its own";
        EXPECT_NE(answer.answered(), sheetHost.get());
        EXPECT_TRUE(doc.window->isClosed());
        EXPECT_TRUE(runMainLoopUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(sheetHost->window())); }, 5))
            << "the sheet stayed on screen";
        EXPECT_FALSE(doc.alert->isRunning());
        runMainLoopUntil([] { return false; }, 0.3);
        EXPECT_EQ(resumes, 1);
        answer.stop();
        runsAgain(doc);
    }
    // A late alert for a document closed before it came shows on its own.
    {
        Document doc;
        doc.show();
        ASSERT_TRUE(runMainLoopUntil([&] { return shows(doc.host); }, 20));
        doc.window->close();
        std::optional<NSModalResponse> result;
        int resumes = 0;
        ModalAlertAnswer answer(presenter, doc.alert);
        await(doc, result, resumes);
        ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }, 30)) << "the caller still waits";
        EXPECT_EQ(result, NSAlertFirstButtonReturn);
        EXPECT_NE(answer.answered(), nullptr) << "the alert did not show";
        EXPECT_FALSE(doc.alert->isRunning());
        runMainLoopUntil([] { return false; }, 0.3);
        EXPECT_EQ(resumes, 1);
        answer.stop();
        runsAgain(doc);
    }
    // The sheet itself closed by the window manager (Alt+F4 on the focused
    // sheet): the sheet ends with abort and the document stays.
    {
        Document doc;
        std::optional<NSModalResponse> result;
        int resumes = 0;
        showWithSheet(doc, result, resumes);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(run({"xdotool", "key", "alt+F4"}));
        ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }, 20)) << "the caller still waits";
        EXPECT_EQ(result, NSModalResponseAbort);
        EXPECT_EQ(doc.window->attachedSheet(), nullptr);
        EXPECT_FALSE(doc.window->isClosed());
        doc.window->close();
    }

    MainExecutorGLibSource::uninstall();
}

}  // namespace anchored_menu_and_alert_tests
