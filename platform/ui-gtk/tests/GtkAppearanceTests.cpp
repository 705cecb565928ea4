// GTK's own widgets follow the appearance the window's content is drawn
// in: window controls, the header bar and the editing widgets of text
// views, in windows that follow the application (started dark or light
// and switched live) and in windows with a colour scheme of their own.
// The desktop's animation switch reaches the content live.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "nvk/DesktopAppearance.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NSTextView.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/Bitmap.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/GtkThemeAppearance.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/ReduceMotion.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toolbar.h"

#include "nvk/test/ScreenshotContrast.h"

using namespace nvk;
using namespace nvk::ui;

namespace nvk::ui::gtk_appearance_tests {

// Shows real GTK windows, changes the application's appearance or GTK's animation setting, and
// waits on the main loop until the change has been drawn or applied. The visual checks then go one
// of two ways: pixels are rendered to a PNG, read back as a Bitmap and split into ink and ground
// colours, or a widget's computed text colour is compared with its view's. The appearance is set
// before a host is built, so a window starts in the scheme under test. That appearance and the GTK
// settings are shared by the whole process, so the fixture puts them back after a test. The scoped
// theme tests work on style sheet text alone and open no window.
bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

using nvk::test::contrastRatio;
using nvk::test::inkOnGround;
using nvk::test::relativeLuminance;

// A widget as GTK draws it, through the renderer of its window.
std::shared_ptr<Bitmap> renderWidget(GtkWidget* widget, const std::string& path) {
    // The size is the widget's current allocation, so callers wait until the widget is mapped or
    // has drawn before they come here.
    const int w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    // This call consumes the snapshot, so only the node and the paintable are left to release. The
    // node is null when the widget drew nothing, which callers see as a null bitmap.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) return nullptr;
    // The viewport pins the picture to the widget's own box. Without it the texture would cover
    // the node's bounds, which a shadow can push past the origin, and positions measured in widget
    // coordinates would no longer match the pixels.
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    // The renderer comes from the nearest native ancestor: the window for a header bar, but the
    // popover itself for a menu, since a popover has a surface of its own.
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(gtk_widget_get_native(widget)), node,
                                                      &viewport);
    gsk_render_node_unref(node);
    const std::string file = std::string(NVK_SCREENSHOT_DIR) + "/" + path;
    gdk_texture_save_to_png(texture, file.c_str());
    g_object_unref(texture);
    return Bitmap::readPNG(file);
}

// Searches depth first, starting with the root itself, and returns the first match in child order
// or null. The pointer is borrowed from the widget tree and must not be released.
GtkWidget* findLabelWithClass(GtkWidget* root, const char* cssClass) {
    // A widget that has the class but is not a label is searched through rather than returned.
    if (GTK_IS_LABEL(root) && gtk_widget_has_css_class(root, cssClass)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findLabelWithClass(child, cssClass)) return found;
    }
    return nullptr;
}

RGBA styleColor(GtkWidget* widget) {
    GdkRGBA c;
    // Newer GTK 4 releases deprecate the style context, which is still what gives the computed
    // colour here, so the warning is silenced for this one call.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(widget), &c);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return {c.red, c.green, c.blue, c.alpha};
}

NSAppearance appearanceOf(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? NSAppearance::darkAqua() : NSAppearance::aqua();
}

ColorScheme other(ColorScheme scheme) { return scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark; }

// The word goes into screenshot file names as well as messages, which keeps the dark and light
// pictures of one test apart.
const char* name(ColorScheme scheme) { return scheme == ColorScheme::dark ? "dark" : "light"; }

// Each test starts from the application's appearance it names and leaves
// it, the display's variant and the window buttons as they were.
class GtkAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves settings_ null, and TearDown relies on that to know there is
        // nothing to restore.
        if (!hasDisplay() || !initializeGtk()) GTEST_SKIP() << "no display";
        MainExecutorGLibSource::install();
        // The desktop's setting is read once, before the test sets its own.
        DesktopAppearance::shared();
        // The default settings object belongs to GTK, so it is kept without a reference and never
        // released.
        settings_ = gtk_settings_get_default();
        char* layout = nullptr;
        // Reading a string property hands over a copy, which has to be freed, and it may be null.
        // Null is stored as an empty string.
        g_object_get(settings_, "gtk-decoration-layout", &layout, nullptr);
        layout_ = layout ? layout : "";
        g_free(layout);
        // Both buttons the installer's window shows.
        g_object_set(settings_, "gtk-decoration-layout", ":minimize,close", nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when neither the settings nor the executor
        // source were touched.
        if (!settings_) return;
        NSApplication::shared()->setEffectiveAppearance(NSAppearance::aqua());
        g_object_set(settings_, "gtk-decoration-layout", layout_.c_str(), nullptr);
        // A failed fatal assertion can end the animation test while animations are off, so they
        // are switched on again here for the tests that follow.
        g_object_set(settings_, "gtk-enable-animations", TRUE, nullptr);
        MainExecutorGLibSource::uninstall();
    }
    GtkSettings* settings_ = nullptr;
    std::string layout_;
};

struct Plain {
    // The fixed frame gives the window a known content size of 400 by 120.
    View body(ViewContext&) const { return Text("Installer") | padding(24) | frame({.width = 400, .height = 120}); }
};

// The caller receives the window through the reference and keeps both it and the returned host
// alive while it looks at the result. The options are a copy, so setting the font leaves the
// caller's own untouched.
std::shared_ptr<GtkHost> showWithHiddenTitleBar(GtkHost::Options options, std::shared_ptr<NSWindow>& window) {
    options.fontFamily = "DejaVu Sans";
    auto host = GtkHost::make(Plain{}, options);
    window = NSWindow::make();
    window->setTitle("Appearance");
    // Set before the host is attached and the window shown, so the first frame already has its
    // controls over the content.
    window->setTitlebarHidden(true);
    window->setResizability(WindowResizability::contentSize);
    host->attach(window);
    window->makeKeyAndOrderFront();
    return host;
}

// The close and minimise glyphs against the strip they sit on, in the
// screenshot of the content with its widgets.
void expectVisibleControls(GtkHost& host, ColorScheme scheme, const std::string& label) {
    const auto glyphs =
        nvk::test::windowControlGlyphs(host, std::string(NVK_SCREENSHOT_DIR) + "/appearance-controls-" + label + ".png");
    // Two matches the minimise and close layout that SetUp installs. A fatal failure returns from
    // this helper only; the calling test carries on.
    ASSERT_EQ(glyphs.size(), 2u) << label << ": the close and minimise controls";
    for (const auto& glyph : glyphs) {
        // Comparing two truth values checks both directions at once: a ground of luminance 0.05
        // passes only for dark, and one of 0.9 only for light.
        EXPECT_EQ(relativeLuminance(glyph.pixels.ground) < 0.2, scheme == ColorScheme::dark)
            << label << ": the strip is not drawn " << name(scheme);
        EXPECT_GE(glyph.pixels.contrast(), 3.0) << label << ": " << glyph.kind << " glyph barely visible";
    }
}

TEST_F(GtkAppearanceTest, WindowControlsStayVisibleStartedInEitherSchemeAndSwitchedLive) {
    for (ColorScheme start : {ColorScheme::dark, ColorScheme::light}) {
        // Set before the window exists, so this half tests a window created in the scheme, not one
        // restyled into it.
        NSApplication::shared()->setEffectiveAppearance(appearanceOf(start));
        std::shared_ptr<NSWindow> window;
        auto host = showWithHiddenTitleBar({}, window);
        ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
        EXPECT_EQ(GtkThemeAppearance::displayScheme(), start);
        expectVisibleControls(*host, start, std::string("start-") + name(start));

        // Live: the desktop switches while the window is up.
        const auto frames = host->framesDrawn();
        // The frame count was read before this switch, so the wait below can end only with a frame
        // drawn after that reading, never with one already counted.
        NSApplication::shared()->setEffectiveAppearance(appearanceOf(other(start)));
        ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > frames; }, 20));
        expectVisibleControls(*host, other(start), std::string("switched-") + name(other(start)));
        // The window is closed and its host dropped before the next round, which builds a new pair
        // in the opposite scheme.
        window->close();
        host.reset();
    }
}

TEST_F(GtkAppearanceTest, AWindowWithItsOwnSchemeKeepsItsControlsVisibleWhateverTheApplicationShows) {
    for (ColorScheme own : {ColorScheme::dark, ColorScheme::light}) {
        // The application starts in the opposite scheme, so a control styled from the display
        // instead of the window would show up as wrong.
        NSApplication::shared()->setEffectiveAppearance(appearanceOf(other(own)));
        std::shared_ptr<NSWindow> window;
        GtkHost::Options options;
        options.colorScheme = own;
        auto host = showWithHiddenTitleBar(options, window);
        ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
        // The window's own scheme must not leak out: the display still reports the application's.
        EXPECT_EQ(GtkThemeAppearance::displayScheme(), other(own));
        expectVisibleControls(*host, own, std::string("own-") + name(own));
        // The application (and the display) switching to the window's
        // scheme and back changes nothing in it.
        NSApplication::shared()->setEffectiveAppearance(appearanceOf(own));
        // The condition is never true, so the loop just runs for its full time. There is no frame
        // to wait for, because the window is expected not to change.
        runMainLoopUntil([] { return false; }, 0.2);
        expectVisibleControls(*host, own, std::string("own-") + name(own) + "-same");
        NSApplication::shared()->setEffectiveAppearance(appearanceOf(other(own)));
        runMainLoopUntil([] { return false; }, 0.2);
        expectVisibleControls(*host, own, std::string("own-") + name(own) + "-back");
        window->close();
        host.reset();
    }
}

struct WithToolbarItem {
    View body(ViewContext&) const {
        return Text("Content") | padding(24) | frame({.width = 400, .height = 120}) |
               toolbarItem("item", ToolbarItemPlacement::automatic, Text("Item") | padding(4));
    }
};

// The header bar's title (GTK's) and a toolbar item's text (drawn) stand
// out from the bar the same way.
void expectMatchingHeaderBar(GtkHost& host, ColorScheme scheme, const std::string& label) {
    GtkWidget* bar = host.headerBar();
    ASSERT_NE(bar, nullptr);
    // The page declares one toolbar item, and the code below reads index 0 on the strength of this
    // check.
    ASSERT_EQ(host.toolbarItemHosts().size(), 1u);
    // GTK gives the title label in a header bar the style class "title", which tells it apart from
    // labels in buttons.
    GtkWidget* title = findLabelWithClass(bar, "title");
    ASSERT_NE(title, nullptr);
    auto shot = renderWidget(bar, "appearance-headerbar-" + label + ".png");
    ASSERT_TRUE(shot);
    // The ground of the whole bar is the common reference for both texts, so neither is measured
    // against a ground found in its own small area.
    const auto whole = inkOnGround(*shot, 0, 0, shot->pixelWidth(), shot->pixelHeight());
    graphene_rect_t t, i;
    // Bounds are taken relative to the bar, the widget that was rendered, so they can be used
    // directly as pixel positions in the screenshot.
    ASSERT_TRUE(gtk_widget_compute_bounds(title, bar, &t));
    ASSERT_TRUE(gtk_widget_compute_bounds(host.toolbarItemHosts()[0]->drawingArea(), bar, &i));
    const auto titleArea = inkOnGround(*shot, int(t.origin.x), int(t.origin.y), int(t.size.width), int(t.size.height));
    const auto itemArea = inkOnGround(*shot, int(i.origin.x), int(i.origin.y), int(i.size.width), int(i.size.height));
    const RGBA barColor = whole.ground;
    EXPECT_EQ(relativeLuminance(barColor) < 0.2, scheme == ColorScheme::dark) << label << ": the bar is not " << name(scheme);
    EXPECT_GE(contrastRatio(titleArea.ink, barColor), 3.0) << label << ": title";
    EXPECT_GE(contrastRatio(itemArea.ink, barColor), 3.0) << label << ": item";
    // Both texts must be lighter than the bar or both darker. On a mid grey bar a white title and
    // a black item could each have enough contrast and still not match.
    EXPECT_EQ(relativeLuminance(titleArea.ink) > relativeLuminance(barColor), relativeLuminance(itemArea.ink) > relativeLuminance(barColor))
        << label << ": the title and the item stand out in opposite ways";
    // The direction alone is not enough: this also limits how far apart the two text colours may
    // be.
    EXPECT_LT(contrastRatio(titleArea.ink, itemArea.ink), 2.5) << label << ": title and item differ";
}

TEST_F(GtkAppearanceTest, AHeaderBarAndItsToolbarItemsFollowTheWindowTogether) {
    for (ColorScheme start : {ColorScheme::dark, ColorScheme::light}) {
        NSApplication::shared()->setEffectiveAppearance(appearanceOf(start));
        GtkHost::Options options;
        options.fontFamily = "DejaVu Sans";
        options.title = "Header";
        auto host = GtkHost::make(WithToolbarItem{}, options);
        auto window = NSWindow::make();
        window->setTitle("Header");
        host->attach(window);
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                // A toolbar item has a host and a frame count of its own, so waiting for the
                // window's content would not prove that the item has been drawn.
                return host->headerBar() && gtk_widget_get_mapped(host->headerBar()) &&
                       host->toolbarItemHosts().size() == 1 && host->toolbarItemHosts()[0]->framesDrawn() > 0;
            },
            20));
        expectMatchingHeaderBar(*host, start, std::string("start-") + name(start));

        // The item's frames are counted, not the content's, because the item is what gets compared
        // with the bar after the switch.
        const auto frames = host->toolbarItemHosts()[0]->framesDrawn();
        NSApplication::shared()->setEffectiveAppearance(appearanceOf(other(start)));
        ASSERT_TRUE(runMainLoopUntil([&] { return host->toolbarItemHosts()[0]->framesDrawn() > frames; }, 20));
        expectMatchingHeaderBar(*host, other(start), std::string("switched-") + name(other(start)));
        window->close();
        host.reset();
    }
}

TEST_F(GtkAppearanceTest, AWindowsMenusAreDrawnInItsScheme) {
    struct Case {
        ColorScheme application;
        // Empty means the window follows the application.
        std::optional<ColorScheme> own;
    };
    for (const Case& c : {Case{ColorScheme::dark, std::nullopt}, Case{ColorScheme::light, ColorScheme::dark},
                          Case{ColorScheme::dark, ColorScheme::light}}) {
        NSApplication::shared()->setEffectiveAppearance(appearanceOf(c.application));
        // For an application in light and a window of its own in dark, this gives dark, and the
        // label becomes "light-application-dark-menu".
        const ColorScheme shown = c.own.value_or(c.application);
        const std::string label = std::string(name(c.application)) + "-application-" + name(shown) + "-menu";
        GtkHost::Options options;
        options.fontFamily = "DejaVu Sans";
        options.colorScheme = c.own;
        auto host = GtkHost::make(Plain{}, options);
        // No NSWindow is attached in this test; the host's GTK window is presented directly.
        gtk_window_present(host->window());
        ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
        MenuItem open;
        open.title = "Open Something";
        open.action = [] {};
        host->menus().present({open}, Rect{{40, 40}, {10, 10}});
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                // The popover may not exist yet or may not have a size yet. renderWidget uses its
                // width and height, so both are waited for.
                GtkWidget* p = host->menus().openPopover();
                return p && gtk_widget_get_mapped(p) && gtk_widget_get_width(p) > 0;
            },
            20))
            << label;
        auto shot = renderWidget(host->menus().openPopover(), "appearance-" + label + ".png");
        ASSERT_TRUE(shot);
        // The middle of the popover: the menu's own ground, not the
        // transparent margin around its frame.
        const auto menu = inkOnGround(*shot, shot->pixelWidth() / 4, shot->pixelHeight() / 4, shot->pixelWidth() / 2,
                                      shot->pixelHeight() / 2);
        EXPECT_EQ(relativeLuminance(menu.ground) < 0.2, shown == ColorScheme::dark) << label;
        // Menu text is held to a higher ratio than the 3.0 asked of window controls and header bar
        // texts.
        EXPECT_GE(menu.contrast(), 4.5) << label;
        host->menus().close();
        host.reset();
    }
}

struct PlainTextView {
    // A slot shared with the test. makeNSView is const and runs inside the host, so this is how
    // the test gets hold of the view that was made.
    std::shared_ptr<std::shared_ptr<NSTextView>> out;
    std::shared_ptr<NSTextView> makeNSView(NSViewRepresentableContext<PlainTextView>&) const {
        auto view = NSTextView::make();
        // Only the font and the string are set. The text colour stays the view's default, and that
        // is the colour the test follows through both schemes.
        view->setFont(NSFont::systemFont(16));
        view->setString("typed text");
        *out = view;
        return view;
    }
    void updateNSView(NSTextView&, NSViewRepresentableContext<PlainTextView>&) const {}
    std::optional<Size> sizeThatFits(ProposedViewSize, NSTextView&, NSViewRepresentableContext<PlainTextView>&) const {
        // The same size whatever is proposed, so the layout does not depend on how the text
        // measures.
        return Size{300, 80};
    }
};

struct TextPage {
    std::shared_ptr<std::shared_ptr<NSTextView>> view;
    View body(ViewContext&) const { return representable(PlainTextView{view}) | padding(20); }
};

// A colour can have different values in different appearances, so the conversion to sRGB happens
// inside the callback, while the requested appearance is current. The components are carried out
// in k.
RGBA resolved(const NSColor& color, ColorScheme scheme) {
    std::vector<double> k;
    appearanceOf(scheme).performAsCurrentDrawingAppearance(
        [&] { k = color.usingColorSpace(NSColor::ColorSpace::sRGB)->cgColorComponents(); });
    // The checked access throws if there are fewer than four components instead of reading past
    // the end.
    return {k.at(0), k.at(1), k.at(2), k.at(3)};
}

// Allows one step of an 8-bit channel, about 0.0039, for rounding between the two colour types:
// 0.500 and 0.503 match, 0.500 and 0.505 do not. Alpha is not compared.
bool near(const RGBA& a, const RGBA& b) {
    constexpr double kStep = 1.0 / 255;
    return std::abs(a.red - b.red) <= kStep && std::abs(a.green - b.green) <= kStep && std::abs(a.blue - b.blue) <= kStep;
}

// The widget is restyled on the frame after its view changed.
void expectEditorDrawsTheViewsTextColor(GtkWidget* editor, const NSTextView& view, ColorScheme scheme,
                                        const std::string& label) {
    const RGBA want = resolved(view.textColor(), scheme);
    // The result is ignored on purpose: after a timeout the comparison below fails and prints both
    // colours, which says more than a failed wait.
    runMainLoopUntil([&] { return near(styleColor(editor), want); }, 5);
    const RGBA got = styleColor(editor);
    EXPECT_TRUE(near(got, want)) << label << ": the widget's text is (" << got.red << ", " << got.green << ", "
                                 << got.blue << "), the view's (" << want.red << ", " << want.green << ", " << want.blue
                                 << ")";
}

TEST_F(GtkAppearanceTest, ATextViewsEditingWidgetDrawsTheViewsTextColorInItsAppearance) {
    struct Case {
        ColorScheme application;
        std::optional<ColorScheme> own;
    };
    for (const Case& c : {Case{ColorScheme::dark, std::nullopt}, Case{ColorScheme::light, std::nullopt},
                          Case{ColorScheme::light, ColorScheme::dark}, Case{ColorScheme::dark, ColorScheme::light}}) {
        NSApplication::shared()->setEffectiveAppearance(appearanceOf(c.application));
        const ColorScheme shown = c.own.value_or(c.application);
        const std::string label = std::string(name(c.application)) + "-application-" + name(shown) + "-window";
        // The outer pointer exists from the start and holds a null view until the host makes one.
        auto view = std::make_shared<std::shared_ptr<NSTextView>>();
        GtkHost::Options options;
        options.fontFamily = "DejaVu Sans";
        options.colorScheme = c.own;
        auto host = GtkHost::make(TextPage{view}, options);
        gtk_window_present(host->window());
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                // The slot is checked first, because the wait may begin before the view is made
                // and dereferencing it would crash.
                GtkWidget* e = *view ? host->textInputs().editorFor(**view) : nullptr;
                return e && gtk_widget_get_mapped(e);
            },
            20))
            << label;
        GtkWidget* editor = host->textInputs().editorFor(**view);
        // The view and its widget both dark, or both light.
        EXPECT_EQ((*view)->effectiveAppearance(), appearanceOf(shown)) << label;
        expectEditorDrawsTheViewsTextColor(editor, **view, shown, label);

        // Only a window without a scheme of its own follows the application. For the others the
        // wait below would run out, since their view keeps its appearance.
        if (!c.own) {
            // Live: the widget is restyled with the view.
            NSApplication::shared()->setEffectiveAppearance(appearanceOf(other(shown)));
            ASSERT_TRUE(runMainLoopUntil([&] { return (*view)->effectiveAppearance() == appearanceOf(other(shown)); },
                                         20))
                << label;
            // The same editor pointer is used as before the switch, so the widget has to be
            // restyled in place.
            expectEditorDrawsTheViewsTextColor(editor, **view, other(shown), label + "-switched");
        }
        host.reset();
    }
}

TEST_F(GtkAppearanceTest, TheDesktopsAnimationSwitchReachesTheContentLive) {
    auto host = GtkHost::make(Plain{}, {});
    gtk_window_present(host->window());
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
    // The key is the inverse of GTK's setting: animations on reads as false here. This start value
    // makes the change below meaningful.
    EXPECT_FALSE(host->graph().environment().get<AccessibilityReduceMotionKey>());
    g_object_set(settings_, "gtk-enable-animations", FALSE, nullptr);
    // The new value is waited for while the main loop turns, so it need not be there as soon as
    // the property is set.
    EXPECT_TRUE(runMainLoopUntil([&] { return host->graph().environment().get<AccessibilityReduceMotionKey>(); }, 5));
    // Switching back shows that the content follows the setting both ways and does not just latch
    // the first change.
    g_object_set(settings_, "gtk-enable-animations", TRUE, nullptr);
    EXPECT_TRUE(runMainLoopUntil([&] { return !host->graph().environment().get<AccessibilityReduceMotionKey>(); }, 5));
    host.reset();
}

// A plain test without the fixture, since it only turns one string into another and needs no
// display.
TEST(GtkThemeAppearanceTests, TheScopedThemeLimitsEveryRuleAndKeepsNoGlobalNames) {
    // Each input line stands for one case: a comment and a named colour, keyframes, a rule on the
    // window itself, a selector list, a universal selector and a relative asset path.
    const std::string css = "/* c */\n@define-color theme_fg_color #eeeeec;\n"
                            "@keyframes spin { to { transform: rotate(1turn); } }\n"
                            "window.csd > .titlebar:not(headerbar) { padding: 0; }\n"
                            "headerbar button, .background:dir(ltr) { color: white; }\n"
                            "*:selected link { color: red; }\n"
                            "check { -gtk-icon-source: -gtk-recolor(url(\"assets/check-symbolic.svg\")); }\n";
    // The comment, the colour and the keyframes disappear. A window selector takes the class
    // itself, and other selectors become descendants of it. Those that could also match the window
    // get a second form: ".background:dir(ltr)" yields ".s .background:dir(ltr)" and
    // ".s.background:dir(ltr)". The relative asset path becomes a full resource path, as text
    // loaded from memory has no folder to resolve it against.
    EXPECT_EQ(GtkThemeAppearance::scopedTheme(css, "s"),
              "window.s.csd > .titlebar:not(headerbar) { padding: 0; }\n"
              ".s headerbar button, .s .background:dir(ltr), .s.background:dir(ltr) { color: white; }\n"
              ".s *:selected link, *.s:selected link { color: red; }\n"
              ".s check { -gtk-icon-source: -gtk-recolor(url(\"resource:///org/gtk/libgtk/theme/Default/assets/"
              "check-symbolic.svg\")); }\n");
}

TEST_F(GtkAppearanceTest, GtksOwnThemeVariantsLoadScopedWithoutErrors) {
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        const char* path = scheme == ColorScheme::dark ? "/org/gtk/libgtk/theme/Default/Default-dark.css"
                                                       : "/org/gtk/libgtk/theme/Default/Default-light.css";
        // Looks in the resources built into the GTK library itself. A missing one skips the test,
        // because there is then nothing to scope.
        GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        if (!bytes) GTEST_SKIP() << "this GTK has no built-in " << path;
        gsize size = 0;
        // The data belongs to bytes and carries its length separately, so it is copied into a
        // string with that length before bytes is released.
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        const std::string scoped =
            GtkThemeAppearance::scopedTheme(std::string(data, size), GtkThemeAppearance::windowClass(scheme));
        g_bytes_unref(bytes);
        GtkCssProvider* provider = gtk_css_provider_new();
        int errors = 0;
        // The plus sign turns the lambda into a plain function pointer, which the callback cast
        // needs. Errors are reported during the load call, so a pointer to the local counter stays
        // valid long enough.
        g_signal_connect(provider, "parsing-error",
                         G_CALLBACK(+[](GtkCssProvider*, GtkCssSection*, GError*, gpointer n) { ++*static_cast<int*>(n); }),
                         &errors);
        gtk_css_provider_load_from_data(provider, scoped.data(), static_cast<gssize>(scoped.size()));
        // The provider is never added to a display; it exists only to parse the text, so no widget
        // is restyled.
        g_object_unref(provider);
        EXPECT_EQ(errors, 0) << name(scheme);
        // An empty result would parse without errors too, so more than half the bytes must
        // survive: of 100000 bytes, at least 50001.
        EXPECT_GT(scoped.size(), size / 2) << name(scheme) << ": rules went missing";
    }
}

}  // namespace nvk::ui::gtk_appearance_tests
