// Menus in a real window under the display (Xvfb in CI): xdotool clicks
// the Menu control and the context-menu area through the X server, GTK
// shows a GtkPopoverMenu, and xdotool clicks an item in the popup's own
// window. Screenshots go to the build folder.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "nvk/ConcurrencyDiagnostics.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSWindow.h"
#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk::ui::gtk_menu_tests {

struct MenuPage {
    std::shared_ptr<std::vector<std::string>> chosen;
    View body(ViewContext& ctx) const {
        auto last = ctx.state(std::string("none"));
        auto out = chosen;
        auto pick = [last, out](std::string s) {
            return [last, out, s] {
                out->push_back(s);
                last.set(s);
            };
        };
        return VStack({.spacing = 12},
                      {Text("Chosen: " + last.get()) | accessibilityIdentifier("label"),
                       Menu("Actions", {MenuButton("Rename", pick("rename")), MenuButton("Delete", pick("delete")).disabled(),
                                        MenuDivider(), MenuButton("Duplicate", pick("duplicate")).checked()}) |
                           accessibilityIdentifier("menu"),
                       Color::gray | frame(200, 60) | contextMenu({MenuButton("Inspect", pick("inspect"))}) |
                           accessibilityIdentifier("area")}) |
               padding(24) | frame({.width = 300});
    }
};

bool which(const char* program) {
    char* path = g_find_program_in_path(program);
    bool found = path != nullptr;
    g_free(path);
    return found;
}

// Runs a program with an argument vector (no shell) and waits for it.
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

// The click comes once the window has seen the pointer arrive, and no
// later: a hand's click may follow its move that closely.
bool clickWithXdotool(GtkWidget* widget, Point p, int button) {
    if (!nvk::test::restAt(widget, p)) return false;
    return nvk::test::xdotool({"click", std::to_string(button)});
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

bool chooseWithXdotool(GtkHost& host, const std::string& title) {
    GtkWidget* popover = host.menus().openPopover();
    GtkWidget* item = popover ? itemWidget(popover, title) : nullptr;
    if (!item) return false;
    Point centre{gtk_widget_get_width(item) / 2.0, gtk_widget_get_height(item) / 2.0};
    return clickWithXdotool(item, centre, 1);
}

bool waitForPopover(GtkHost& host) {
    return runMainLoopUntil(
        [&] {
            GtkWidget* p = host.menus().openPopover();
            return p && gtk_widget_get_mapped(p) && gtk_widget_get_width(p) > 0;
        },
        20);
}

TEST(GtkMenuTests, XdotoolChoosesItemsOfAMenuAndAContextMenu) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    MainExecutorGLibSource::install();

    auto chosen = std::make_shared<std::vector<std::string>>();
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    auto host = GtkHost::make(MenuPage{chosen}, options);
    auto window = NSWindow::make();
    window->setTitle("Menu test");
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20));

    // The Menu control opens a popover menu; the chosen item runs once.
    ASSERT_TRUE(clickWithXdotool(host->drawingArea(), host->graph().element("menu")->frame.center(), 1));
    ASSERT_TRUE(waitForPopover(*host)) << "the menu did not open";
    if (which("import")) run({"import", "-window", "root", "gtk-menu-open.png"});
    // GTK's own rows (a menu without images) publish a checked item as a
    // menu item with the checked state, without the check-menu-item role.
    if (nvk::test::busReaderAvailable()) {
        const std::string tree = nvk::test::readBus({"until", "Duplicate\t"});
        EXPECT_TRUE(nvk::test::has(nvk::test::statesOf(tree, "AXMenuItem/menu item", "Duplicate"), "checked")) << tree;
    }
    ASSERT_TRUE(chooseWithXdotool(*host, "Rename"));
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return !chosen->empty() && host->graph().element("label")->label == "Chosen: rename"; }, 20));
    EXPECT_EQ(*chosen, std::vector<std::string>{"rename"});

    // A disabled item does nothing when clicked.
    runMainLoopUntil([&] { return host->menus().openPopover() == nullptr; }, 5);
    ASSERT_TRUE(clickWithXdotool(host->drawingArea(), host->graph().element("menu")->frame.center(), 1));
    ASSERT_TRUE(waitForPopover(*host));
    ASSERT_TRUE(chooseWithXdotool(*host, "Delete"));
    runMainLoopUntil([&] { return chosen->size() > 1; }, 1);
    EXPECT_EQ(*chosen, std::vector<std::string>{"rename"});
    // Escape closes the menu, as the user would.
    run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(runMainLoopUntil([&] { return host->menus().openPopover() == nullptr; }, 5));

    // A secondary click opens the context menu at the pointer, also the
    // first press after Escape closed a menu the pointer was over (GTK
    // kept sending the window's presses to the hidden menu).
    ASSERT_TRUE(clickWithXdotool(host->drawingArea(), host->graph().element("area")->frame.center(), 3));
    ASSERT_TRUE(waitForPopover(*host)) << "the context menu did not open";
    ASSERT_TRUE(chooseWithXdotool(*host, "Inspect"));
    ASSERT_TRUE(runMainLoopUntil([&] { return chosen->size() == 2; }, 20));
    EXPECT_EQ(chosen->back(), "inspect");
    runMainLoopUntil([&] { return host->graph().element("label")->label == "Chosen: inspect"; }, 5);
    host->saveScreenshot("gtk-menu-chosen.png");

    window->close();
    host.reset();
    MainExecutorGLibSource::uninstall();
}

// An item whose closure throws: the error is reported, and the window
// and its menus go on working.
TEST(GtkMenuTests, AThrowingItemIsReportedAndTheMainLoopGoesOn) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    MainExecutorGLibSource::install();
    std::vector<std::string> reports;
    auto previous = setConcurrencyMisuseHandler([&](std::string_view m) { reports.emplace_back(m); });

    auto chosen = std::make_shared<std::vector<std::string>>();
    struct ThrowingPage {
        std::shared_ptr<std::vector<std::string>> chosen;
        View body(ViewContext&) const {
            auto out = chosen;
            return Menu("Actions", {MenuButton("Fail", [] { throw std::runtime_error("the item failed"); }),
                                    MenuButton("Rename", [out] { out->push_back("rename"); })}) |
                   accessibilityIdentifier("menu") | padding(24) | frame({.width = 300});
        }
    };
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    auto host = GtkHost::make(ThrowingPage{chosen}, options);
    auto window = NSWindow::make();
    window->setTitle("Throwing menu");
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20));

    ASSERT_TRUE(clickWithXdotool(host->drawingArea(), host->graph().element("menu")->frame.center(), 1));
    ASSERT_TRUE(waitForPopover(*host));
    ASSERT_TRUE(chooseWithXdotool(*host, "Fail"));
    ASSERT_TRUE(runMainLoopUntil([&] { return !reports.empty(); }, 20));
    EXPECT_NE(reports.front().find("the item failed"), std::string::npos) << reports.front();

    ASSERT_TRUE(runMainLoopUntil([&] { return host->menus().openPopover() == nullptr; }, 5));
    ASSERT_TRUE(clickWithXdotool(host->drawingArea(), host->graph().element("menu")->frame.center(), 1));
    ASSERT_TRUE(waitForPopover(*host));
    ASSERT_TRUE(chooseWithXdotool(*host, "Rename"));
    ASSERT_TRUE(runMainLoopUntil([&] { return !chosen->empty(); }, 20));
    EXPECT_EQ(*chosen, std::vector<std::string>{"rename"});
    EXPECT_EQ(reports.size(), 1u);

    setConcurrencyMisuseHandler(previous);
    window->close();
    host.reset();
    MainExecutorGLibSource::uninstall();
}

// The row of our own that GTK shows for an item with an image.
GtkWidget* imageRow(GtkWidget* root, const std::string& title) {
    if (GTK_IS_BUTTON(root) && gtk_widget_has_css_class(root, "nvk-menu-row")) {
        for (GtkWidget* c = gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(root))); c; c = gtk_widget_get_next_sibling(c))
            if (GTK_IS_LABEL(c) && title == gtk_label_get_text(GTK_LABEL(c))) return root;
        return nullptr;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = imageRow(c, title)) return found;
    return nullptr;
}

// The centre pixel of the row's image (its second picture; the first is
// the check column), as straight-alpha RGBA bytes.
std::vector<guchar> rowImageCentre(GtkWidget* row) {
    GtkWidget* check = gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(row)));
    GtkWidget* image = check ? gtk_widget_get_next_sibling(check) : nullptr;
    GdkPaintable* paintable = image && GTK_IS_IMAGE(image) ? gtk_image_get_paintable(GTK_IMAGE(image)) : nullptr;
    if (!paintable || !GDK_IS_TEXTURE(paintable)) return {};
    GdkTexture* texture = GDK_TEXTURE(paintable);
    const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    std::vector<guchar> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    gdk_texture_download(texture, pixels.data(), static_cast<gsize>(w) * 4);
    // Cairo's premultiplied ARGB in native order: B, G, R, A on this machine.
    const std::size_t at = (static_cast<std::size_t>(h / 2) * static_cast<std::size_t>(w) + static_cast<std::size_t>(w / 2)) * 4;
    return {pixels[at + 2], pixels[at + 1], pixels[at], pixels[at + 3]};
}

// The label that shows an item's title in the popover.
GtkWidget* titleLabel(GtkWidget* root, const std::string& title) {
    if (GTK_IS_LABEL(root) && title == gtk_label_get_text(GTK_LABEL(root))) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = titleLabel(c, title)) return found;
    return nullptr;
}

// Where a widget starts in the popover: its left edge, or its right edge
// right to left; -1 without one.
double startIn(GtkWidget* popover, GtkWidget* widget, bool rightToLeft) {
    graphene_rect_t bounds;
    if (!widget || !gtk_widget_compute_bounds(widget, popover, &bounds)) return -1;
    return rightToLeft ? bounds.origin.x + bounds.size.width : bounds.origin.x;
}

// Where a title starts in the popover (its label fills its row's rest, its
// text at the label's start).
double titleStart(GtkWidget* popover, const std::string& title, bool rightToLeft) {
    return startIn(popover, titleLabel(popover, title), rightToLeft);
}

// Where a row's check column starts (the first column of a row of ours).
double checkStart(GtkWidget* popover, GtkWidget* row, bool rightToLeft) {
    return startIn(popover, row ? gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(row))) : nullptr, rightToLeft);
}

// The page GTK shows a menu's rows in: "main" for the menu itself, a
// submenu's title for its page.
GtkWidget* submenuPage(GtkWidget* popover, const std::string& title) {
    GtkWidget* stack = nullptr;
    for (GtkWidget* w = popover; w && !stack; w = gtk_widget_get_first_child(w))
        if (GTK_IS_STACK(w)) stack = w;
    return stack ? gtk_stack_get_child_by_name(GTK_STACK(stack), title.c_str()) : nullptr;
}

// Whether a page is the one shown, drawn where it stays (GTK slides it in).
bool showsPage(GtkWidget* page) {
    GtkWidget* stack = page ? gtk_widget_get_parent(page) : nullptr;
    return stack && GTK_IS_STACK(stack) && gtk_stack_get_visible_child(GTK_STACK(stack)) == page &&
           !gtk_stack_get_transition_running(GTK_STACK(stack)) && gtk_widget_get_mapped(page) && gtk_widget_get_width(page) > 0;
}

// GTK's own model buttons shown in a tree, with their titles.
void shownModelButtons(GtkWidget* root, std::vector<std::string>& titles) {
    if (!root) {
        titles.emplace_back("(no page)");
        return;
    }
    if (!gtk_widget_get_visible(root)) return;
    if (std::string(gtk_widget_get_css_name(root)) == "modelbutton") {
        for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
            if (GTK_IS_LABEL(c)) titles.emplace_back(gtk_label_get_text(GTK_LABEL(c)));
        return;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) shownModelButtons(c, titles);
}

// Whether the popover's window is as high as its rows want.
bool fitsRows(GtkWidget* popover) {
    int natural = 0;
    gtk_widget_measure(popover, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover));
    return surface && gtk_widget_get_height(popover) >= natural && gdk_surface_get_height(surface) >= natural;
}

bool clickCentre(GtkWidget* widget) {
    return widget && clickWithXdotool(widget, {gtk_widget_get_width(widget) / 2.0, gtk_widget_get_height(widget) / 2.0}, 1);
}

// A window whose menu holds images, rows without one and a submenu, in a
// colour scheme and a direction; the menu opened with a click.
struct ImageMenuWindow {
    std::shared_ptr<std::vector<std::string>> chosen = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<GtkHost> host;
    std::shared_ptr<NSWindow> window;

    ImageMenuWindow(ColorScheme scheme, bool rightToLeft) {
        gtk_widget_set_default_direction(rightToLeft ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
        auto swatch = [](Color colour) { return View(colour) | frame(10, 10); };
        auto pick = [out = chosen](std::string s) { return [out, s] { out->push_back(s); }; };
        View page =
            VStack({Menu("Colour",
                         {MenuButton("Red", pick("red")).withImage(swatch(Color::dynamic(Color::rgb(1, 0, 0), Color::rgb(0, 1, 0)))).checked(),
                          MenuButton("Blue", pick("blue")).withImage(swatch(Color::rgb(0, 0, 1))), MenuButton("Plain", pick("plain")),
                          MenuButton("Plain checked", pick("plain checked")).checked(),
                          Submenu("More", {MenuButton("Inner", pick("inner"))})}) |
                    accessibilityIdentifier("menu")}) |
            padding(24) | frame({.width = 240});
        GtkHost::Options options;
        options.fontFamily = "DejaVu Sans";
        options.colorScheme = scheme;
        options.layoutDirection = rightToLeft ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
        host = GtkHost::make(page, options);
        window = NSWindow::make();
        window->setTitle("Menu images");
        host->attach(window);
        window->makeKeyAndOrderFront();
    }
    ~ImageMenuWindow() {
        window->close();
        host.reset();
        gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
    }
    ImageMenuWindow(const ImageMenuWindow&) = delete;
    ImageMenuWindow& operator=(const ImageMenuWindow&) = delete;

    // The open menu's popover, or null when it did not open.
    GtkWidget* open() {
        if (!runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20))
            return nullptr;
        if (!clickWithXdotool(host->drawingArea(), host->graph().element("menu")->frame.center(), 1) || !waitForPopover(*host))
            return nullptr;
        return host->menus().openPopover();
    }
};

TEST(GtkMenuTests, ItemsWithImagesShowThemInRowsThatChooseAsGtksRowsDo) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    MainExecutorGLibSource::install();

    // The red swatch is green in the dark: a row draws its image in the
    // scheme GTK draws the popover in, the window's. Every row of a menu
    // holding an image is one kind, a submenu's entry too, so titles start
    // at one place and checks at another, left to right and right to left
    // (the suite runs again at two device pixels a point).
    struct Case {
        ColorScheme scheme;
        bool rightToLeft;
    };
    for (const Case c : {Case{ColorScheme::light, false}, Case{ColorScheme::dark, false}, Case{ColorScheme::light, true},
                         Case{ColorScheme::dark, true}}) {
        const bool dark = c.scheme == ColorScheme::dark;
        SCOPED_TRACE(std::string(dark ? "dark" : "light") + (c.rightToLeft ? " right to left" : ""));
        ImageMenuWindow w(c.scheme, c.rightToLeft);
        GtkWidget* popover = w.open();
        ASSERT_TRUE(popover) << "the menu did not open";
        GtkWidget* red = imageRow(popover, "Red");
        GtkWidget* blue = imageRow(popover, "Blue");
        ASSERT_TRUE(red && blue) << "rows of our own for the items with images";
        EXPECT_TRUE(imageRow(popover, "Plain")) << "and for the items beside them without one";
        EXPECT_EQ(rowImageCentre(red), dark ? (std::vector<guchar>{0, 255, 0, 255}) : (std::vector<guchar>{255, 0, 0, 255}));
        EXPECT_EQ(rowImageCentre(blue), (std::vector<guchar>{0, 0, 255, 255}));
        ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(blue) && gtk_widget_get_width(blue) > 0; }, 5));
        EXPECT_TRUE(imageRow(popover, "More")) << "a row of our own for the submenu's entry";
        std::vector<std::string> gtkRows;
        shownModelButtons(submenuPage(popover, "main"), gtkRows);
        EXPECT_EQ(gtkRows, std::vector<std::string>{}) << "GTK's own rows shown beside ours";
        const double start = titleStart(popover, "Red", c.rightToLeft);
        EXPECT_GT(start, 0);
        for (const char* title : {"Blue", "Plain", "Plain checked", "More"})
            EXPECT_NEAR(titleStart(popover, title, c.rightToLeft), start, 0.5) << title;
        const double check = checkStart(popover, red, c.rightToLeft);
        EXPECT_GT(check, 0);
        EXPECT_NEAR(checkStart(popover, imageRow(popover, "Plain checked"), c.rightToLeft), check, 0.5);
        // The check column comes first, the title after the image column.
        EXPECT_GT(c.rightToLeft ? check - start : start - check, 2.0 * 16);
        if (which("import"))
            run({"import", "-window", "root",
                 std::string("gtk-menu-images") + (dark ? "-dark" : "") + (c.rightToLeft ? "-rtl" : "") + ".png"});
        // A reader hears menu items named by their titles, the checked ones
        // check menu items, checked.
        if (!dark && !c.rightToLeft && nvk::test::busReaderAvailable()) {
            const std::string tree = nvk::test::readBus({"until", "Plain checked\t"});
            EXPECT_TRUE(nvk::test::has(nvk::test::statesOf(tree, "AXMenuItem/check menu item", "Red"), "checked")) << tree;
            EXPECT_TRUE(nvk::test::has(nvk::test::statesOf(tree, "AXMenuItem/check menu item", "Plain checked"), "checked"))
                << tree;
            EXPECT_FALSE(nvk::test::has(nvk::test::statesOf(tree, "AXMenuItem/menu item", "Blue"), "checked")) << tree;
            EXPECT_TRUE(nvk::test::has(nvk::test::statesOf(tree, "AXMenuItem/menu item", "Plain"), "pressable")) << tree;
            EXPECT_TRUE(nvk::test::has(nvk::test::statesOf(tree, "AXMenuItem/menu item", "More"), "pressable")) << tree;
        }

        // A click on the row closes the menu and runs its item once.
        ASSERT_TRUE(clickCentre(blue));
        ASSERT_TRUE(runMainLoopUntil([&] { return !w.chosen->empty() && w.host->menus().openPopover() == nullptr; }, 20));
        runMainLoopUntil([&] { return w.chosen->size() > 1; }, 0.5);
        EXPECT_EQ(*w.chosen, std::vector<std::string>{"blue"});
    }
    MainExecutorGLibSource::uninstall();
}

// The submenu's entry (a row of our own in a menu holding an image) opens
// GTK's page of it; its back row returns to the entry, the menu growing
// back to all its rows, and an item of the page is chosen as any other.
TEST(GtkMenuTests, ASubmenuEntryAmongImageRowsOpensItsPageAndComesBack) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    MainExecutorGLibSource::install();
    for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
        ImageMenuWindow w(ColorScheme::light, rightToLeft);
        GtkWidget* popover = w.open();
        ASSERT_TRUE(popover) << "the menu did not open";
        GtkWidget* more = imageRow(popover, "More");
        GtkWidget* submenu = submenuPage(popover, "More");
        ASSERT_TRUE(more && submenu);
        ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(more) && gtk_widget_get_width(more) > 0; }, 5));
        ASSERT_TRUE(clickCentre(more));
        ASSERT_TRUE(runMainLoopUntil([&] { return showsPage(submenu); }, 20)) << "the submenu did not open";
        ASSERT_TRUE(clickCentre(itemWidget(submenu, "More")));
        ASSERT_TRUE(runMainLoopUntil([&] { return showsPage(submenuPage(popover, "main")) && gtk_widget_has_focus(more); }, 20))
            << "the back row did not return to the entry";
        ASSERT_TRUE(runMainLoopUntil([&] { return fitsRows(popover); }, 20)) << "the menu did not grow back";
        ASSERT_TRUE(clickCentre(more));
        ASSERT_TRUE(runMainLoopUntil([&] { return showsPage(submenu); }, 20)) << "the submenu did not open again";
        ASSERT_TRUE(chooseWithXdotool(*w.host, "Inner"));
        ASSERT_TRUE(runMainLoopUntil([&] { return !w.chosen->empty() && w.host->menus().openPopover() == nullptr; }, 20));
        runMainLoopUntil([&] { return w.chosen->size() > 1; }, 0.5);
        EXPECT_EQ(*w.chosen, std::vector<std::string>{"inner"});
    }
    MainExecutorGLibSource::uninstall();
}

bool shownSeparator(GtkWidget* root) {
    if (!root) return false;
    if (GTK_IS_SEPARATOR(root) && gtk_widget_get_visible(root)) return true;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (shownSeparator(c)) return true;
    return false;
}

// GTK adds the separators between sections after the popup has measured
// its window; the menu is fitted again, so its last row is not cut off.
// The same when a submenu's smaller page slides out again.
TEST(GtkMenuTests, AMenuWithSectionsGrowsToShowItsLastRow) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    MainExecutorGLibSource::install();
    View page = VStack({Menu("Workspace", {MenuButton("Personal", [] {}).checked(), MenuButton("Team", [] {}), MenuDivider(),
                                           MenuButton("New workspace", [] {}), Submenu("Recent", {MenuButton("Old", [] {})})}) |
                        accessibilityIdentifier("menu")}) |
                padding(24) | frame({.width = 240});
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    auto host = GtkHost::make(page, options);
    auto window = NSWindow::make();
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20));
    ASSERT_TRUE(clickWithXdotool(host->drawingArea(), host->graph().element("menu")->frame.center(), 1));
    ASSERT_TRUE(waitForPopover(*host));
    ASSERT_TRUE(runMainLoopUntil([&] { return shownSeparator(host->menus().openPopover()); }, 5)) << "no separator";
    int natural = 0, height = 0;
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            GtkWidget* popover = host->menus().openPopover();
            if (!popover) return false;
            gtk_widget_measure(popover, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
            height = gtk_widget_get_height(popover);
            return height >= natural;
        },
        5))
        << "the popover stays " << height << " points high for rows " << natural << " high";
    if (which("import")) run({"import", "-window", "root", "gtk-menu-sections.png"});
    GtkWidget* popover = host->menus().openPopover();
    GtkWidget* recent = submenuPage(popover, "Recent");
    ASSERT_TRUE(recent);
    ASSERT_TRUE(clickCentre(itemWidget(submenuPage(popover, "main"), "Recent")));
    ASSERT_TRUE(runMainLoopUntil([&] { return showsPage(recent); }, 20)) << "the submenu did not open";
    ASSERT_TRUE(clickCentre(itemWidget(recent, "Recent")));
    ASSERT_TRUE(runMainLoopUntil([&] { return showsPage(submenuPage(popover, "main")); }, 20)) << "the menu did not return";
    EXPECT_TRUE(runMainLoopUntil([&] { return fitsRows(popover); }, 5)) << "the menu stays as high as the submenu";
    window->close();
    host.reset();
    MainExecutorGLibSource::uninstall();
}

}  // namespace nvk::ui::gtk_menu_tests
