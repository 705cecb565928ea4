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
#include "nvk/ui/Color.h"
#include "nvk/ui/Menu.h"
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
        std::string fontFamily = "DejaVu Sans";
        std::optional<Color> background = Color::windowBackground;
        // The window's unsafe area (a title bar's height at the top, say).
        EdgeInsets safeAreaInsets{};
    };

    explicit HeadlessHost(View root, Options options);
    explicit HeadlessHost(View root) : HeadlessHost(std::move(root), Options{}) {}

    ViewGraph& graph() { return graph_; }
    // Evaluates invalidated views and lays out until stable.
    void update();
    // The window size of the last layout.
    Size size() const { return size_; }
    std::shared_ptr<Bitmap> render();
    void writePNG(const std::string& path);

    void pointerMoved(Point p);
    void pointerDown(Point p);
    void pointerUp(Point p);
    void click(Point p);
    // A secondary (context) click.
    void secondaryClick(Point p);
    // Clicks the centre of the element with this accessibility identifier;
    // false when there is none.
    bool click(const std::string& identifier);

    std::optional<AccessibilityElement> element(const std::string& identifier);

    // The menus the content opened (Menu, contextMenu, menu pickers).
    HeadlessMenuPresenter& menus() { return *menus_; }
    // The URLs that reached the system's open-URL action, in order.
    const std::vector<std::string>& openedURLs() const { return *openedURLs_; }
    // The frame of an element; throws std::out_of_range when missing.
    Rect frame(const std::string& identifier);

private:
    Options options_;
    std::shared_ptr<HeadlessMenuPresenter> menus_ = std::make_shared<HeadlessMenuPresenter>();
    std::shared_ptr<std::vector<std::string>> openedURLs_ = std::make_shared<std::vector<std::string>>();
    ViewGraph graph_;
    Size size_;
};

}  // namespace nvk::ui
