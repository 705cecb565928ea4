#include "nvk/ui/HeadlessHost.h"

#include <cairo.h>

#include <stdexcept>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/OpenURL.h"
#include "nvk/ui/Renderer.h"

namespace nvk::ui {

namespace {
EnvironmentValues hostEnvironment(const HeadlessHost::Options& o, std::shared_ptr<MenuPresenter> menus,
                                  std::shared_ptr<std::vector<std::string>> opened) {
    EnvironmentValues env;
    env.set<MenuPresenterKey>(std::move(menus));
    env.set<OpenURLKey>(OpenURLAction([opened](const std::string& url) {
        opened->push_back(url);
        return OpenURLAction::Result::handled;
    }));
    env.set<ColorSchemeKey>(o.colorScheme);
    env.set<FontFamilyKey>(o.fontFamily);
    env.set<DisplayScaleKey>(o.scale);
    return env;
}
// Layout may report geometry changes that invalidate views again.
constexpr int kMaxLayoutRounds = 8;
}  // namespace

HeadlessHost::HeadlessHost(View root, Options options)
    : options_(std::move(options)), graph_(std::move(root), hostEnvironment(options_, menus_, openedURLs_)) {
    graph_.setSafeAreaInsets(options_.safeAreaInsets);
    update();
}

void HeadlessHost::update() {
    for (int i = 0; i < kMaxLayoutRounds; ++i) {
        graph_.update();
        Size size = options_.sizeToFit ? graph_.sizeThatFits(ProposedViewSize::unspecified()) : options_.size;
        if (!graph_.needsLayout() && size == size_) break;
        size_ = size;
        graph_.layout(size_);
        if (!graph_.needsUpdate()) break;
    }
}

std::shared_ptr<Bitmap> HeadlessHost::render() {
    update();
    auto bitmap = Bitmap::create(static_cast<int>(std::ceil(size_.width * options_.scale)),
                                 static_cast<int>(std::ceil(size_.height * options_.scale)), options_.scale);
    cairo_t* cr = cairo_create(bitmap->surface());
    cairo_scale(cr, options_.scale, options_.scale);
    if (options_.background) {
        RGBA bg = options_.background->resolve(options_.colorScheme);
        cairo_set_source_rgba(cr, bg.red, bg.green, bg.blue, bg.alpha);
        cairo_paint(cr);
    }
    renderDisplayList(graph_.render(), cr);
    cairo_destroy(cr);
    cairo_surface_flush(bitmap->surface());
    return bitmap;
}

void HeadlessHost::writePNG(const std::string& path) { render()->writePNG(path); }

void HeadlessHost::pointerMoved(Point p) {
    graph_.pointerMoved(p);
    update();
}
void HeadlessHost::pointerDown(Point p) {
    graph_.pointerMoved(p);
    graph_.pointerDown(p);
    update();
}
void HeadlessHost::pointerUp(Point p) {
    graph_.pointerUp(p);
    update();
}
void HeadlessHost::click(Point p) {
    pointerDown(p);
    pointerUp(p);
}

void HeadlessHost::secondaryClick(Point p) {
    update();
    graph_.pointerMoved(p);
    graph_.secondaryClick(p);
    update();
}

bool HeadlessHost::click(const std::string& identifier) {
    auto e = element(identifier);
    if (!e) return false;
    click(e->frame.center());
    return true;
}

std::optional<AccessibilityElement> HeadlessHost::element(const std::string& identifier) {
    update();
    return graph_.element(identifier);
}

Rect HeadlessHost::frame(const std::string& identifier) {
    auto e = element(identifier);
    if (!e) throw std::out_of_range("no element " + identifier);
    return e->frame;
}

}  // namespace nvk::ui
