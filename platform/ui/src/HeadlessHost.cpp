/*
 * Runs a view graph without a window, feeding it input and time and painting it into Cairo
 * bitmaps. Input methods hand an event to the graph and then call update(), which repeats updating
 * and layout until the graph settles. draw() compares the new display list with the previous one
 * and repaints just what differs, so lastList_, lastBitmap_ and lastBackground_ must describe the
 * same frame. Time has two separate counters: clock_ for pointer events and the graph's own
 * animation time.
 */
#include "nvk/ui/HeadlessHost.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/OpenURL.h"
#include "nvk/ui/Presentation.h"
#include "nvk/ui/Renderer.h"

#include "DisplayListAnalysis.h"

namespace nvk::ui {

namespace {
// The presenters, cursor and scale are the host's own and replace inherited values. The closures
// hold shared pointers, so they stay valid in environment copies that outlive this call.
EnvironmentValues hostEnvironment(const HeadlessHost::Options& o, std::shared_ptr<MenuPresenter> menus,
                                  std::shared_ptr<PresentationPresenter> presentations,
                                  std::shared_ptr<std::vector<std::string>> opened, std::shared_ptr<std::string> cursor) {
    EnvironmentValues env = o.inheritedEnvironment.value_or(EnvironmentValues{});
    env.set<PresentationPresenterKey>(std::move(presentations));
    env.set<CursorKey>([cursor](const std::string& name) { *cursor = name; });
    env.set<MenuPresenterKey>(std::move(menus));
    env.set<DisplayScaleKey>(o.scale);
    // An inherited environment keeps its own URL action, colour scheme, font family and layout
    // direction; the matching options are ignored.
    if (o.inheritedEnvironment) return env;
    env.set<OpenURLKey>(OpenURLAction([opened](const std::string& url) {
        opened->push_back(url);
        return OpenURLAction::Result::handled;
    }));
    env.set<ColorSchemeKey>(o.colorScheme);
    env.set<FontFamilyKey>(o.fontFamily);
    env.set<LayoutDirectionKey>(o.layoutDirection.value_or(systemLayoutDirection()));
    return env;
}
// Layout may report geometry changes that invalidate views again.
constexpr int kMaxLayoutRounds = 8;
}  // namespace

// The initialiser of graph_ reads options_, the presenters, openedURLs_ and cursor_. Members are
// initialised in declaration order, so these must be declared before graph_.
HeadlessHost::HeadlessHost(View root, Options options)
    : options_(std::move(options)), graph_(std::move(root), hostEnvironment(options_, menus_, presentations_, openedURLs_, cursor_)) {
    graph_.setSafeAreaInsets(options_.safeAreaInsets);
    // The lambda shares the clock's storage, so later additions to *clock_ reach the graph without
    // setting the clock again.
    graph_.setClock([clock = clock_] { return *clock; });
    update();
}

void HeadlessHost::setInheritedEnvironment(EnvironmentValues environment) {
    options_.inheritedEnvironment = std::move(environment);
    graph_.setEnvironment(hostEnvironment(options_, menus_, presentations_, openedURLs_, cursor_));
    update();
}

void HeadlessHost::update() {
    // The limit stops views that invalidate each other forever; after the last round the graph may
    // still want an update.
    for (int i = 0; i < kMaxLayoutRounds; ++i) {
        graph_.update();
        // Measured again each round, since an update can change the content's ideal size.
        Size size = options_.sizeToFit ? graph_.sizeThatFits(ProposedViewSize::unspecified()) : options_.size;
        if (!graph_.needsLayout() && size == size_) break;
        size_ = size;
        graph_.layout(size_);
        if (!graph_.needsUpdate()) break;
    }
}

// Moves animation time but not clock_; advance() does the opposite. The result is what the graph
// reports for the new time.
bool HeadlessHost::advanceTime(double seconds) {
    // Changes made since the last update start at the time they were made.
    update();
    bool animated = graph_.setAnimationTime(graph_.animationTime() + seconds);
    update();
    return animated;
}

namespace {

// An ARGB32 bitmap whose pixels are left as the allocator gives them; the
// buffer lives as long as the surface (which others may reference).
std::shared_ptr<Bitmap> uncleared(int w, int h, double scale) {
    // Cairo identifies user data by the key's address, so its contents do not matter.
    static const cairo_user_data_key_t bufferKey{};
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    auto* data = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h)));
    if (!data) return Bitmap::create(w, h, scale);
    cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &bufferKey, data, std::free) != CAIRO_STATUS_SUCCESS) {
        // The surface goes first because it still points at the buffer. The free callback was not
        // attached on this path, so the buffer is freed by hand.
        cairo_surface_destroy(s);
        std::free(data);
        return Bitmap::create(w, h, scale);
    }
    auto bitmap = Bitmap::wrap(s, scale);
    // Drops the creation reference; the bitmap's own one now keeps the surface, and with it the
    // buffer, alive.
    cairo_surface_destroy(s);
    return bitmap;
}

}  // namespace

std::shared_ptr<Bitmap> HeadlessHost::render() { return draw(false); }
std::shared_ptr<Bitmap> HeadlessHost::renderAll() { return draw(true); }

// Chooses the damaged pixels, then a bitmap to paint them on, then replays the whole display list
// clipped to them. With `all`, or after a change of pixel size or background, the damage is the
// full bitmap.
std::shared_ptr<Bitmap> HeadlessHost::draw(bool all) {
    update();
    // Rounded up so a partly covered pixel is kept: 100.2 points at scale 2 give 201 pixels. The
    // minimum of 1 keeps an empty view drawable.
    const int w = std::max(1, static_cast<int>(std::ceil(size_.width * options_.scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(size_.height * options_.scale)));
    std::optional<RGBA> bg;
    if (options_.background) bg = options_.background->resolve(graph_.environment().get<ColorSchemeKey>());
    DisplayList list = graph_.render();

    // Where this frame differs from the last, in device pixels.
    detail::Damage damage;
    const bool sameWindow = lastBitmap_ && lastBitmap_->pixelWidth() == w && lastBitmap_->pixelHeight() == h &&
                            lastBackground_ == bg;
    if (all || !sameWindow) {
        damage.full = true;
    } else {
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, options_.scale, options_.scale);
        detail::collectDamage(lastList_, list, m, damage);
    }
    damage_.clear();
    std::vector<cairo_rectangle_int_t> rects;
    if (damage.full) {
        rects.push_back({0, 0, w, h});
    } else {
        // Cut to the bitmap: x = -3 with width 10 becomes x = 0 with width 7. Rectangles wholly
        // outside are dropped.
        for (auto r : damage.rects) {
            const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
            const int x1 = std::min(w, r.x + r.width), y1 = std::min(h, r.y + r.height);
            if (x1 > x0 && y1 > y0) rects.push_back({x0, y0, x1 - x0, y1 - y0});
        }
    }
    // Damage is published in points, while `rects` stays in pixels for the clip below.
    for (const auto& r : rects)
        damage_.push_back(Rect(r.x / options_.scale, r.y / options_.scale, r.width / options_.scale, r.height / options_.scale));

    // An opaque background covers every pixel, so a new bitmap need not be
    // cleared first (a frame of the page is megabytes).
    const bool opaque = bg && bg->alpha >= 1;
    std::shared_ptr<Bitmap> bitmap;
    if (damage.full) {
        bitmap = opaque ? uncleared(w, h, options_.scale) : Bitmap::create(w, h, options_.scale);
    } else if (lastBitmap_.use_count() == 1) {
        // Only the host holds this bitmap, so painting over it changes nobody's frame.
        bitmap = lastBitmap_;
    } else {
        // Someone holds the last frame: it stays as it was.
        bitmap = uncleared(w, h, options_.scale);
        cairo_surface_t* from = lastBitmap_->surface();
        cairo_surface_t* to = bitmap->surface();
        // Cairo must finish pending drawing before the pixels are read or written directly, and be
        // told afterwards that they changed.
        cairo_surface_flush(from);
        cairo_surface_flush(to);
        const int stride = cairo_image_surface_get_stride(from);
        if (stride == cairo_image_surface_get_stride(to) && cairo_image_surface_get_data(from) && cairo_image_surface_get_data(to))
            std::memcpy(cairo_image_surface_get_data(to), cairo_image_surface_get_data(from),
                        static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
        cairo_surface_mark_dirty(to);
    }

    // With no damage the bitmap already shows this frame and painting is skipped.
    if (!rects.empty()) {
        cairo_t* cr = cairo_create(bitmap->surface());
        if (!damage.full) {
            // The rectangles are in device pixels, so the clip has to be set before the scale
            // below.
            for (const auto& r : rects) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            cairo_clip(cr);
            // What was there is replaced, not drawn over.
            if (!opaque) {
                // A translucent or absent background would let the old pixels show through, so
                // they are erased first.
                cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                cairo_paint(cr);
                cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            }
        }
        cairo_scale(cr, options_.scale, options_.scale);
        if (bg) {
            cairo_set_source_rgba(cr, bg->red, bg->green, bg->blue, bg->alpha);
            // SOURCE overwrites instead of blending, which matters on a bitmap whose memory was
            // never cleared.
            if (opaque) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        }
        renderDisplayList(list, cr, options_.tiles);
        cairo_destroy(cr);
        cairo_surface_flush(bitmap->surface());
    }
    // Moved only now, since the list was still needed for painting.
    lastList_ = std::move(list);
    lastBitmap_ = bitmap;
    lastBackground_ = bg;
    return bitmap;
}

void HeadlessHost::writePNG(const std::string& path) { render()->writePNG(path); }

void HeadlessHost::pointerMoved(Point p) {
    graph_.pointerMoved(p);
    update();
}
// The move comes first so that the graph knows the pointer's position before the press.
void HeadlessHost::pointerDown(Point p) {
    graph_.pointerMoved(p);
    graph_.pointerDown(p);
    update();
}
void HeadlessHost::pointerUp(Point p) {
    graph_.pointerUp(p);
    update();
}
void HeadlessHost::pointerCancelled() {
    graph_.pointerCancelled();
    update();
}
// The leading update lets the event meet the current layout, not one that is out of date.
void HeadlessHost::scroll(Point p, double dx, double dy, ScrollPhase phase) {
    update();
    graph_.scroll(p, ScrollEvent{dx, dy, phase});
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

// Clicks the centre of the element's frame as a pointer would, without addressing the element
// itself. An unknown identifier sends no input.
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

// Unlike element(), throws std::out_of_range for an unknown identifier.
Rect HeadlessHost::frame(const std::string& identifier) {
    auto e = element(identifier);
    if (!e) throw std::out_of_range("no element " + identifier);
    return e->frame;
}

}  // namespace nvk::ui

namespace nvk::ui {

// The clock moves before the tick, so a gesture that waits for time to pass sees the new time.
void HeadlessHost::advance(double seconds) {
    *clock_ += seconds;
    graph_.pointerTick();
    update();
}

// Spreads the distance and the time evenly: 0 to 100 in 4 steps over 1 second moves to 25, 50, 75
// and 100, with 0.25 seconds before each. At least one step is made, which also avoids dividing by
// zero. Without `release` the press stays down for further input.
void HeadlessHost::drag(Point from, Point to, int steps, double seconds, bool release) {
    pointerDown(from);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        *clock_ += seconds / steps;
        double t = static_cast<double>(i) / steps;
        pointerMoved({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    if (release) pointerUp(to);
}

bool HeadlessHost::keyDown(const KeyPressEvent& key) {
    update();
    bool handled = graph_.keyDown(key);
    update();
    return handled;
}

}  // namespace nvk::ui
