#pragma once
// A window without a display: lays a view out at a fixed size (or its own
// size), renders it to a bitmap at a scale, and takes pointer input, so
// tests can measure, probe pixels and click. Text uses the family named in
// the options ("DejaVu Sans" by default), never the machine's default.
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/ui/Bitmap.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Presentation.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/ViewGraph.h"

namespace nvk::ui {

class HeadlessHost {
public:
    struct Options {
        Size size{550, 400};
        // Size the window to the content's ideal size (content-size windows).
        bool sizeToFit = false;
        double scale = 2;
        ColorScheme colorScheme = ColorScheme::light;
        // Absent: the user-interface language's (systemLayoutDirection).
        std::optional<LayoutDirection> layoutDirection{};
        std::string fontFamily = "DejaVu Sans";
        std::optional<Color> background = Color::windowBackground;
        // The window's unsafe area (a title bar's height at the top, say).
        EdgeInsets safeAreaInsets{};
        // Composite repeated subtrees from cached tiles, as the GTK host
        // does (see renderDisplayList): faster, but then pixels may differ
        // by rounding with what was drawn before.
        bool tiles = false;
        // A presented root's: the presenting view's environment, under
        // this host's own presenters, cursor and scale.
        std::optional<EnvironmentValues> inheritedEnvironment{};
    };

    explicit HeadlessHost(View root, Options options);
    explicit HeadlessHost(View root) : HeadlessHost(std::move(root), Options{}) {}

    ViewGraph& graph() { return graph_; }
    // Replaces the inherited environment (see Options) and updates.
    void setInheritedEnvironment(EnvironmentValues environment);
    // Evaluates invalidated views and lays out until stable.
    void update();
    // Sizes the window anew (as a user's resize does) and updates.
    void resize(Size size) {
        options_.size = size;
        update();
    }
    // The window's background from the next frame on.
    void setBackground(std::optional<Color> background) { options_.background = background; }
    // The window size of the last layout.
    Size size() const { return size_; }
    // The window's pixels. Only what changed since the last frame is drawn
    // again (the union of the old and new bounds of what differs); the rest
    // is kept from the last frame. The bitmap of the last frame is drawn
    // into when nobody else holds it, otherwise copied first.
    std::shared_ptr<Bitmap> render();
    // Draws every pixel again.
    std::shared_ptr<Bitmap> renderAll();
    // The rectangles the last render drew, in window points (the whole
    // window when it drew everything).
    const std::vector<Rect>& lastDamage() const { return damage_; }

    // The virtual animation clock: moves it on by `seconds` and updates.
    // True when something animated, i.e. a window would draw again.
    bool advanceTime(double seconds);
    double time() const { return graph_.animationTime(); }
    void writePNG(const std::string& path);

    void pointerMoved(Point p);
    void pointerDown(Point p);
    void pointerUp(Point p);
    // The window lost the press (ViewGraph::pointerCancelled).
    void pointerCancelled();
    void click(Point p);
    // A secondary (context) click.
    void secondaryClick(Point p);
    // Injected scroll input: a wheel click (no phase) or one step of a
    // touchpad gesture; positive dy scrolls down (moves the content up).
    void scroll(Point p, double dx, double dy, ScrollPhase phase = ScrollPhase::none);
    // Clicks the centre of the element with this accessibility identifier;
    // false when there is none.
    bool click(const std::string& identifier);

    std::optional<AccessibilityElement> element(const std::string& identifier);

    // Input runs on a virtual clock: it stands still until advanced, and
    // advancing it lets timed gestures (long press) recognise.
    void advance(double seconds);
    double now() const { return *clock_; }
    // Presses at `from`, moves in `steps` even steps over `seconds` to
    // `to`, and releases there unless `release` is false.
    void drag(Point from, Point to, int steps = 4, double seconds = 0.2, bool release = true);
    bool keyDown(const KeyPressEvent& key);
    // The cursor the content asked for last ("default" at first).
    const std::string& cursorName() const { return *cursor_; }

    // The menus the content opened (Menu, contextMenu, menu pickers).
    HeadlessMenuPresenter& menus() { return *menus_; }
    // The sheets and popovers the content presented, each a root of its own.
    HeadlessPresentationPresenter& presentations() { return *presentations_; }
    // The URLs that reached the system's open-URL action, in order.
    const std::vector<std::string>& openedURLs() const { return *openedURLs_; }
    // The frame of an element; throws std::out_of_range when missing.
    Rect frame(const std::string& identifier);

private:
    Options options_;
    std::shared_ptr<HeadlessMenuPresenter> menus_ = std::make_shared<HeadlessMenuPresenter>();
    std::shared_ptr<HeadlessPresentationPresenter> presentations_ = std::make_shared<HeadlessPresentationPresenter>();
    std::shared_ptr<std::vector<std::string>> openedURLs_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<double> clock_ = std::make_shared<double>(0);
    std::shared_ptr<std::string> cursor_ = std::make_shared<std::string>("default");
    ViewGraph graph_;
    Size size_;
    // The last frame: what it drew and its pixels.
    DisplayList lastList_;
    std::shared_ptr<Bitmap> lastBitmap_;
    std::optional<RGBA> lastBackground_;
    std::vector<Rect> damage_;
    std::shared_ptr<Bitmap> draw(bool all);
};

}  // namespace nvk::ui
