/*
 * Blurs, shadows, colour filters and tinted backdrops, recorded as a bracketed pair of display
 * list items and carried out when the list is replayed. At replay the opening item either paints
 * at once or redirects the content into a cairo group; the closing item pops that group, processes
 * its pixels and paints the result. Each opening call therefore needs its closing call with the
 * same frame and context. Blurred shadow outlines are reused on two levels, a cache held by the
 * recorded item and a shared list behind a mutex, and both may hold references to the same
 * surface.
 */
#include "nvk/ui/Effects.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "Blur.h"
#include "DisplayListAnalysis.h"
#include "EffectRendering.h"
#include "SurfaceCopy.h"
#include "nvk/ui/DescSupport.h"
#include "nvk/ui/EnvironmentKeys.h"

namespace nvk::ui {

// The blurred alpha of a shadow, in device pixels, for one device scale
// and sub-pixel position of the content.
class EffectCache {
public:
    ~EffectCache() {
        if (alpha) cairo_surface_destroy(alpha);
    }
    // One owned cairo reference, or null while nothing is cached. ShadowMasks may hold the same
    // surface, so its pixels must not change once it is stored here.
    cairo_surface_t* alpha = nullptr;
    double scale = 0;
    double fracX = 0, fracY = 0;
    int width = 0, height = 0;
    detail::VisiblePart visible{};
};

std::shared_ptr<EffectCache> makeEffectCache() { return std::make_shared<EffectCache>(); }

namespace {

// Length of the x unit vector after the transform, so a rotation does not change it: xx 0 and yx 2
// give 2.
double ctmScale(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return std::hypot(m.xx, m.yx);
}

// The device-space rectangle (whole pixels) covering user-space `r`.
void deviceBounds(cairo_t* cr, const Rect& r, double& x0, double& y0, int& w, int& h) {
    // All four corners are transformed because under a rotation any of them can be the extreme
    // one. Rounding goes outward: device edges 10.3 and 20.2 give x0 10 and a width of 21 - 10 =
    // 11.
    double xs[4] = {r.minX(), r.maxX(), r.minX(), r.maxX()}, ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_user_to_device(cr, &x, &y);
        minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
    x0 = std::floor(minX);
    y0 = std::floor(minY);
    w = std::max(0, static_cast<int>(std::ceil(maxX) - x0));
    h = std::max(0, static_cast<int>(std::ceil(maxY) - y0));
}

// The pattern (in cr's user space) drawn into a new device-pixel image.
cairo_surface_t* rasterize(cairo_t* cr, cairo_pattern_t* pattern, double x0, double y0, int w, int h,
                           cairo_format_t format) {
    // At least one pixel each way, so empty bounds still give a usable image. The caller owns the
    // returned surface.
    cairo_surface_t* img = cairo_image_surface_create(format, std::max(1, w), std::max(1, h));
    cairo_t* c2 = cairo_create(img);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Shifts the transform so that device pixel (x0, y0) lands on pixel (0, 0) of the image. It
    // has to be set before the source, because cairo fixes a pattern to the user space in force
    // when it is set.
    m.x0 -= x0;
    m.y0 -= y0;
    cairo_set_matrix(c2, &m);
    cairo_set_source(c2, pattern);
    cairo_paint(c2);
    cairo_destroy(c2);
    cairo_surface_flush(img);
    return img;
}

void paintDevice(cairo_t* cr, cairo_surface_t* img, double x, double y) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, img, x, y);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Works directly on premultiplied ARGB32 words, so cairo must have been flushed before (rasterize
// does this) and is told afterwards that the pixels changed. Fully transparent pixels are skipped,
// as they hold no colour to filter.
void filterPixels(cairo_surface_t* img, const PixelEffect& e) {
    int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
    int stride = cairo_image_surface_get_stride(img);
    std::uint8_t* data = cairo_image_surface_get_data(img);
    if (!data) return;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = row[x];
            double a = (p >> 24) & 0xFF;
            if (a == 0) continue;
            double c[3] = {static_cast<double>((p >> 16) & 0xFF), static_cast<double>((p >> 8) & 0xFF),
                           static_cast<double>(p & 0xFF)};
            if (e.kind == PixelEffect::Kind::brightness) {
                // The amount is scaled by alpha because the channels are premultiplied: at alpha
                // 128 an amount of 0.25 adds 32, not 64.
                for (double& v : c) v += e.amount * a;
            } else {
                double lum = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
                // Moves each channel along the line through its grey value: 0 gives grey, 1
                // changes nothing. For an opaque (200, 100, 50) the grey is 117.65, and an amount
                // of 0.5 gives (159, 109, 84).
                for (double& v : c) v = lum + (v - lum) * e.amount;
            }
            // A premultiplied channel may not exceed its alpha, so that is the upper limit rather
            // than 255.
            auto q = [&](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, a))); };
            row[x] = (static_cast<std::uint32_t>(a) << 24) | (q(c[0]) << 16) | (q(c[1]) << 8) | q(c[2]);
        }
    }
    cairo_surface_mark_dirty(img);
}

void paintShadow(cairo_t* cr, const PixelEffect& e, cairo_surface_t* alpha, double x0, double y0) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, e.color.red, e.color.green, e.color.blue, e.color.alpha);
    double dx = e.offset.x, dy = e.offset.y;
    // The offset must be converted before the identity matrix replaces the transform: at scale 2
    // an offset of (0, 4) moves the shadow 8 pixels. The outline itself is already in device
    // pixels and is only used as a mask for the colour.
    cairo_user_to_device_distance(cr, &dx, &dy);
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, alpha, x0 + dx, y0 + dy);
    cairo_restore(cr);
}

// Blurred outlines shared by every shadow over the same content at the
// same scale, sub-pixel position and size: a view recorded again with
// unchanged content (its body evaluated again, its parent recorded again)
// finds its outline instead of blurring it anew. Recorded paths are in
// window coordinates, so equal views at different places do not meet
// here. An entry keeps the items it was drawn from; a hit must draw the
// same (detail::itemsEqual).
class ShadowMasks {
public:
    using Key = detail::ShadowKey;

    // The outline and the part of it that was visible when it was drawn.
    std::pair<cairo_surface_t*, detail::VisiblePart> find(const Key& key, const detail::VisiblePart& needed,
                                                          const DisplayItem* content, std::size_t count) {
        // Cheap tests come first and the item by item comparison last, since equal hashes do not
        // prove equal content. A hit moves to the front, which keeps the list ordered by last use.
        // The surface gets its extra reference while the lock is held, so a concurrent store
        // cannot free it first; the caller must release it.
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!(it->key == key) || !detail::covers(it->visible, needed) || it->content.size() != count) continue;
            bool same = true;
            for (std::size_t i = 0; i < count && same; ++i) same = detail::itemsEqual(it->content[i], content[i]);
            if (!same) continue;
            entries_.splice(entries_.begin(), entries_, it);
            return {cairo_surface_reference(it->alpha), it->visible};
        }
        return {nullptr, {}};
    }

    void store(const Key& key, const detail::VisiblePart& visible, const DisplayItem* content, std::size_t count,
               cairo_surface_t* alpha) {
        std::lock_guard lock(mutex_);
        // The list takes its own reference and copies the items, so neither depends on the display
        // list living on. An older entry with the same key but a smaller visible part is not
        // replaced; it stays behind until it is evicted.
        entries_.push_front({key, visible, std::vector<DisplayItem>(content, content + count), cairo_surface_reference(alpha)});
        std::size_t bytes = 0, kept = 0;
        for (auto it = entries_.begin(); it != entries_.end();) {
            bytes += static_cast<std::size_t>(cairo_image_surface_get_stride(it->alpha)) *
                     static_cast<std::size_t>(cairo_image_surface_get_height(it->alpha));
            // Walks from the most recently used entry, so the oldest go first. Bytes of evicted
            // entries stay in the sum, so once the byte limit is passed everything older goes too:
            // with outlines of 5, 4 and 1 MiB only the first is kept. An outline larger than the
            // limit evicts itself, which leaves the caller's own reference untouched.
            if (++kept > kMaxEntries || bytes > kMaxBytes) {
                cairo_surface_destroy(it->alpha);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    struct Entry {
        Key key;
        detail::VisiblePart visible;
        std::vector<DisplayItem> content;
        cairo_surface_t* alpha;
    };
    static constexpr std::size_t kMaxEntries = 128;
    static constexpr std::size_t kMaxBytes = 8u << 20;
    std::mutex mutex_;
    std::list<Entry> entries_;
};

ShadowMasks& shadowMasks() {
    static auto* masks = new ShadowMasks;  // outlives hosts destroyed at exit
    return *masks;
}

// The part of the device rectangle inside the current clip's extents,
// from the rectangle's corner.
detail::VisiblePart visiblePart(cairo_t* cr, double x0, double y0, int w, int h) {
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(cr);
    auto at = [](double v, double origin, int size) {
        // Clamped as a double before the cast, so a huge clip cannot overflow the int. With origin
        // 100 and size 50, a clip from 120 to 400 gives 20 to 50; a clip wholly outside gives two
        // equal edges, which covers() treats as nothing needed.
        return static_cast<int>(std::clamp(v - origin, 0.0, static_cast<double>(size)));
    };
    return {at(std::floor(cx0), x0, w), at(std::floor(cy0), y0, h), at(std::ceil(cx1), x0, w), at(std::ceil(cy1), y0, h)};
}

// The content of the effect opened at items[index], up to its EndEffect;
// empty when the list does not close it.
std::pair<const DisplayItem*, std::size_t> effectContent(const std::vector<DisplayItem>& items, std::size_t index) {
    // Depth starts at 1 for the effect itself, so nested effects stay inside the span. For Begin,
    // A, Begin, B, End, End opened at index 0, the match is at 5 and the span holds 4 items. The
    // pointer refers into `items`, which must not change until the effect has ended.
    for (std::size_t i = index + 1, depth = 1; i < items.size(); ++i) {
        if (std::holds_alternative<draw::BeginEffect>(items[i])) ++depth;
        if (std::holds_alternative<draw::EndEffect>(items[i]) && --depth == 0) return {items.data() + index + 1, i - index - 1};
    }
    return {nullptr, 0};
}

// Only the kind of each item and the summary hash of a sublist enter the hash. Lists that differ
// just in, say, a colour outside a sublist collide, and ShadowMasks::find tells them apart with
// itemsEqual.
std::uint64_t contentHash(const DisplayItem* content, std::size_t count) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t v = content[i].index();
        if (auto* sub = std::get_if<draw::Sublist>(&content[i]); sub && sub->list) v ^= sub->list->summary().hash;
        h = (h ^ v) * 0x100000001B3ull;
    }
    return h;
}

// The pixels of `target` from device point (x, y), `width` x `height`
// blocks of `factor` pixels, each averaged into one pixel of a new image.
// An image target is read in place; any other is copied first.
cairo_surface_t* readShrunk(cairo_surface_t* target, double x, double y, int width, int height, int factor) {
    cairo_surface_flush(target);
    double sx = 0, sy = 0, ox = 0, oy = 0;
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_get_device_offset(target, &ox, &oy);
    // Reading in place requires that a device point plus the surface offset is exactly a pixel
    // index, hence unit scale and whole offsets. Groups usually carry such an offset: with ox -40,
    // device x 50 is pixel 10.
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32 && sx == 1 && sy == 1 && ox == std::floor(ox) &&
        oy == std::floor(oy) && cairo_image_surface_get_data(target)) {
        return detail::shrinkImage(cairo_image_surface_get_data(target), cairo_image_surface_get_width(target),
                                   cairo_image_surface_get_height(target), cairo_image_surface_get_stride(target),
                                   static_cast<int>(x + ox), static_cast<int>(y + oy), width, height, factor);
    }
    cairo_surface_t* copy = detail::argb32Copy(target, x, y, width * factor, height * factor);
    cairo_surface_t* small =
        detail::shrinkImage(cairo_image_surface_get_data(copy), width * factor, height * factor,
                            cairo_image_surface_get_stride(copy), 0, 0, width, height, factor);
    cairo_surface_destroy(copy);
    return small;
}

// The content under `bounds` blurred by `radius` points, clipped to the
// shape (the bounds when empty) and tinted with `tint`. Only the part
// inside the current clip is read and blurred, and a wide blur runs on a
// shrunken copy (see blurReduction) that is enlarged bilinearly. The
// blocks are aligned to device pixels and the margin read holds the blur's
// reach, so what is drawn under a clip does not depend on the clip.
void paintBackdrop(cairo_t* cr, const Rect& bounds, double radius, const RGBA& tint, const Path& shape) {
    double x0 = 0, y0 = 0;
    int w = 0, h = 0;
    deviceBounds(cr, bounds, x0, y0, w, h);
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(cr);
    const double left = std::max(x0, std::floor(cx0)), top = std::max(y0, std::floor(cy0));
    const double right = std::min(x0 + w, std::ceil(cx1)), bottom = std::min(y0 + h, std::ceil(cy1));
    if (!(right > left) || !(bottom > top)) return;
    // A radius of 20 at scale 2 gives a sigma of 20 device pixels and a margin of 60.
    const double sigma = radius / 2 * ctmScale(cr);
    const int factor = detail::blurReduction(sigma);
    // Read a margin around the bounds so the blur draws in what lies beside.
    const int margin = static_cast<int>(std::ceil(3 * sigma));
    // Both edges snap outward to multiples of the factor. With factor 4, margin 30, left 103 and
    // right 200, the read starts at 72 and is 160 wide, reaching 232, so it includes the 230 that
    // is needed.
    const double rx0 = std::floor((left - margin) / factor) * factor, ry0 = std::floor((top - margin) / factor) * factor;
    const int rw = static_cast<int>(std::ceil((right + margin - rx0) / factor)) * factor;
    const int rh = static_cast<int>(std::ceil((bottom + margin - ry0) / factor)) * factor;
    // Inside a group this is the group's own surface, so the backdrop is what has been drawn in
    // that group so far and not what lies beneath it.
    cairo_surface_t* target = cairo_get_group_target(cr);
    cairo_surface_t* img = readShrunk(target, rx0, ry0, rw / factor, rh / factor, factor);
    cairo_surface_t* blurred = detail::blurredBackdrop(img, rx0, ry0, detail::reducedSigma(sigma, factor), tint);
    cairo_surface_destroy(img);
    cairo_save(cr);
    // cairo_save does not cover the path, so a leftover path would otherwise become part of the
    // clip. The clip is set under the caller's transform, before the switch to device pixels.
    cairo_new_path(cr);
    if (!shape.isEmpty()) {
        detail::appendEffectPath(cr, shape);
    } else {
        cairo_rectangle(cr, bounds.minX(), bounds.minY(), bounds.width(), bounds.height());
    }
    cairo_clip(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, rx0, ry0);
    cairo_scale(cr, factor, factor);
    cairo_set_source_surface(cr, blurred, 0, 0);
    // Without a reduction the pixels map one to one and need no smoothing. Padding keeps the
    // enlarged edge from being interpolated with transparent pixels.
    cairo_pattern_set_filter(cairo_get_source(cr), factor > 1 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(blurred);
}

void paintMaterial(cairo_t* cr, const draw::BeginEffect& item) {
    paintBackdrop(cr, item.bounds, item.effect.radius, item.effect.color, item.effect.shape);
}

// Materials lean towards the window background of the appearance.
RGBA materialTint(double opacity, bool dark) {
    return dark ? RGBA{0.12, 0.12, 0.12, opacity} : RGBA{1, 1, 1, opacity};
}

}  // namespace

namespace detail {

bool covers(const VisiblePart& kept, const VisiblePart& needed) {
    // Nothing needed is covered by anything; otherwise the kept part holds it.
    if (needed[0] >= needed[2] || needed[1] >= needed[3]) return true;
    return kept[0] <= needed[0] && kept[1] <= needed[1] && kept[2] >= needed[2] && kept[3] >= needed[3];
}

// Ends in one of three ways: a material is painted at once, a shadow with a known outline is
// painted at once, or a group is opened. In the first two the content then draws straight to the
// target, and `grouped` stays false to tell endEffect that there is nothing to pop. The frame
// keeps a pointer to `item`, which must live until then.
void beginEffect(cairo_t* cr, const draw::BeginEffect& item, EffectFrame& frame, const std::vector<DisplayItem>& items,
                 std::size_t index) {
    frame.item = &item;
    frame.grouped = false;
    frame.keep = false;
    const auto& e = item.effect;
    if (e.kind == PixelEffect::Kind::material) {
        paintMaterial(cr, item);
        return;
    }
    deviceBounds(cr, item.bounds, frame.x0, frame.y0, frame.width, frame.height);
    if (e.kind == PixelEffect::Kind::shadow && item.cache) {
        auto& c = *item.cache;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // Only the fraction of the position matters, as outlines are stored relative to their
        // corner: moving from 12.25 to 40.25 keeps 0.25 and can reuse the outline. Through floor,
        // -3.25 gives 0.75.
        const double fx = m.x0 - std::floor(m.x0), fy = m.y0 - std::floor(m.y0), scale = ctmScale(cr);
        frame.visible = visiblePart(cr, frame.x0, frame.y0, frame.width, frame.height);
        if (c.alpha && c.scale == scale && c.width == frame.width && c.height == frame.height && c.fracX == fx &&
            c.fracY == fy && covers(c.visible, frame.visible)) {
            // Warm: the outline is known, so the content draws directly.
            paintShadow(cr, e, c.alpha, frame.x0, frame.y0);
            return;
        }
        const auto [content, count] = effectContent(items, index);
        frame.keep = content != nullptr;
        if (frame.keep) {
            frame.content = content;
            frame.contentCount = count;
            // Colour and offset are not in the key because paintShadow applies them at drawing
            // time, so shadows that differ only in those share an outline.
            frame.key = ShadowKey{contentHash(content, count), item.bounds, e.radius, m.xx, m.yx, m.xy, m.yy, fx, fy,
                                  frame.width, frame.height};
            if (auto [shared, visible] = shadowMasks().find(frame.key, frame.visible, content, count); shared) {
                if (c.alpha) cairo_surface_destroy(c.alpha);
                // Takes over the reference that find() added, so no further one is made here.
                c.alpha = shared;
                c.scale = scale;
                c.width = frame.width;
                c.height = frame.height;
                c.fracX = fx;
                c.fracY = fy;
                c.visible = visible;
                paintShadow(cr, e, c.alpha, frame.x0, frame.y0);
                return;
            }
        }
    }
    // This save is undone at the end of endEffect. The clip limits the group to the effect's
    // whole-pixel rectangle, and the transform is put back before the group opens so that the
    // content replays where it would have without the effect.
    cairo_save(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, frame.x0, frame.y0, frame.width, frame.height);
    cairo_clip(cr);
    cairo_set_matrix(cr, &m);
    cairo_push_group(cr);
    frame.grouped = true;
}

void endEffect(cairo_t* cr, EffectFrame& frame) {
    if (!frame.grouped || !frame.item) return;
    const auto& item = *frame.item;
    const auto& e = item.effect;
    // Popping the group also restores the transform from when it was pushed, so the scale computed
    // next belongs to the effect and not to its content.
    cairo_pattern_t* content = cairo_pop_group(cr);
    double s = ctmScale(cr);
    switch (e.kind) {
        case PixelEffect::Kind::shadow: {
            cairo_surface_t* alpha = rasterize(cr, content, frame.x0, frame.y0, frame.width, frame.height, CAIRO_FORMAT_A8);
            detail::boxBlur(alpha, e.radius / 2 * s, false);
            // The shadow is painted before the content, so the content ends up on top of it.
            paintShadow(cr, e, alpha, frame.x0, frame.y0);
            if (frame.keep && item.cache) {
                auto& c = *item.cache;
                if (c.alpha) cairo_surface_destroy(c.alpha);
                // Cache and shared list each take their own reference, so the local one can be
                // released below. The visible part is kept with the outline because content
                // outside the clip may be missing from it.
                c.alpha = cairo_surface_reference(alpha);
                c.scale = s;
                c.width = frame.width;
                c.height = frame.height;
                c.fracX = frame.key.fx;
                c.fracY = frame.key.fy;
                c.visible = frame.visible;
                shadowMasks().store(frame.key, frame.visible, frame.content, frame.contentCount, alpha);
            }
            cairo_surface_destroy(alpha);
            cairo_set_source(cr, content);
            cairo_paint(cr);
            break;
        }
        case PixelEffect::Kind::blur:
        case PixelEffect::Kind::brightness:
        case PixelEffect::Kind::saturation: {
            cairo_surface_t* img = rasterize(cr, content, frame.x0, frame.y0, frame.width, frame.height, CAIRO_FORMAT_ARGB32);
            if (e.kind == PixelEffect::Kind::blur) {
                detail::boxBlur(img, e.radius / 2 * s, e.opaque);
                if (e.opaque) {
                    cairo_t* c2 = cairo_create(img);
                    // Fills in black beneath whatever the blur left partly transparent, so the
                    // result is fully opaque.
                    cairo_set_operator(c2, CAIRO_OPERATOR_DEST_OVER);
                    cairo_set_source_rgba(c2, 0, 0, 0, 1);
                    cairo_paint(c2);
                    cairo_destroy(c2);
                }
            } else {
                filterPixels(img, e);
            }
            paintDevice(cr, img, frame.x0, frame.y0);
            cairo_surface_destroy(img);
            break;
        }
        // Not reached in practice, since beginEffect opens no group for materials and the check at
        // the top returns first.
        case PixelEffect::Kind::material:
            break;
    }
    cairo_pattern_destroy(content);
    cairo_restore(cr);
}

}  // namespace detail

MaterialStyle materialStyle(Material material) {
    switch (material) {
        case Material::ultraThin: return {12, 0.35};
        case Material::thin: return {16, 0.5};
        case Material::regular: return {20, 0.65};
        case Material::thick: return {26, 0.8};
        case Material::headerView: return {20, 0.85};
    }
    // Reached only for a value outside the enumerators; it matches the regular material.
    return {20, 0.65};
}

namespace {

class EffectDesc final : public detail::TransparentDesc {
public:
    EffectDesc(View child, PixelEffect effect, Color color)
        : TransparentDesc(std::move(child)), effect_(std::move(effect)), color_(color) {}
    bool sameParameters(const ViewDesc& o) const override {
        auto& other = static_cast<const EffectDesc&>(o);
        // Shapes are not compared, so a description that has one counts as changed each time.
        return !shape_ && !other.shape_ && other.effect_ == effect_ && other.color_ == color_;
    }
    void render(const Node& node, RenderContext& ctx) const override {
        PixelEffect e = effect_;
        e.color = color_.resolve(node.env.get<ColorSchemeKey>());
        Rect bounds = node.frame;
        if (e.kind == PixelEffect::Kind::material) {
            e.shape = shape_ ? shape_->path(node.frame) : Path();
            // The pair is closed before the children are recorded: the backdrop is painted when
            // the pair opens, and the children then draw over it without a group.
            ctx.list().add(draw::BeginEffect{e, bounds, nullptr});
            ctx.list().add(draw::EndEffect{});
            return ctx.renderChildren(node);
        }
        if (e.kind == PixelEffect::Kind::shadow || (e.kind == PixelEffect::Kind::blur && !e.opaque)) {
            // Three box passes reach about 1.5 sigma each side; the content's
            // own shadows and blurs reach past its frame too, and the effect
            // clips to its bounds, so their reach is added.
            double inner = descendantReach(node);
            bounds = Rect(bounds.minX() - inner, bounds.minY() - inner, bounds.width() + 2 * inner,
                          bounds.height() + 2 * inner);
            double reach = ownReach(e);
            // The offset widens only the side it points to. For a 100 wide frame, radius 10 and no
            // inner reach, the own reach is 16: an x offset of 4 starts 16 left of the frame, one
            // of -4 starts 20 left, and both are 136 wide.
            bounds = Rect(bounds.minX() - reach + std::min(0.0, e.offset.x), bounds.minY() - reach + std::min(0.0, e.offset.y),
                          bounds.width() + 2 * reach + std::abs(e.offset.x), bounds.height() + 2 * reach + std::abs(e.offset.y));
        }
        // Recording makes a fresh, empty cache, so after a new recording an outline can only be
        // found again through ShadowMasks.
        ctx.list().add(draw::BeginEffect{e, bounds, e.kind == PixelEffect::Kind::shadow ? makeEffectCache() : nullptr});
        ctx.renderChildren(node);
        ctx.list().add(draw::EndEffect{});
    }
    void setShape(AnyShape shape) { shape_ = std::move(shape); }

    static double ownReach(const PixelEffect& e) { return std::ceil(1.5 * e.radius) + 1; }
    // The farthest any shadow or blur below the node draws past its frame.
    static double descendantReach(const Node& node) {
        double reach = 0;
        for (const auto& child : node.children) {
            if (!child) continue;
            double r = descendantReach(*child);
            if (auto* effect = dynamic_cast<const EffectDesc*>(child->desc.get())) {
                const auto& e = effect->effect_;
                if (e.kind == PixelEffect::Kind::shadow || (e.kind == PixelEffect::Kind::blur && !e.opaque))
                    r += ownReach(e) + std::max(std::abs(e.offset.x), std::abs(e.offset.y));
            }
            reach = std::max(reach, r);
        }
        return reach;
    }

private:
    PixelEffect effect_;
    Color color_;
    std::optional<AnyShape> shape_{};
};

View effectView(View content, PixelEffect effect, Color color = Color::clear) {
    return View(detail::makeDesc<EffectDesc>(std::move(content), std::move(effect), color));
}

}  // namespace

View shadowed(View content, Color color, double radius, double x, double y) {
    PixelEffect e;
    e.kind = PixelEffect::Kind::shadow;
    e.radius = radius;
    e.offset = {x, y};
    return effectView(std::move(content), e, color);
}

// An opaque blur keeps its bounds at the view's frame, while any other is given room to fade out
// past it.
View blurred(View content, double radius, bool opaque) {
    PixelEffect e;
    e.kind = PixelEffect::Kind::blur;
    e.radius = radius;
    e.opaque = opaque;
    return effectView(std::move(content), e);
}

View brightened(View content, double amount) {
    PixelEffect e;
    e.kind = PixelEffect::Kind::brightness;
    e.amount = amount;
    return effectView(std::move(content), e);
}

View saturated(View content, double amount) {
    PixelEffect e;
    e.kind = PixelEffect::Kind::saturation;
    e.amount = amount;
    return effectView(std::move(content), e);
}

View withMaterial(View content, Material material, AnyShape shape) {
    auto style = materialStyle(material);
    PixelEffect e;
    e.kind = PixelEffect::Kind::material;
    e.radius = style.blurRadius;
    Color tint = Color(materialTint(style.tintOpacity, false), materialTint(style.tintOpacity, true));
    // Built by hand instead of through effectView because the shape has to be set before the
    // description is handed over. The tint holds a light and a dark variant, and render picks one
    // from the colour scheme.
    auto desc = std::make_unique<EffectDesc>(std::move(content), e, tint);
    desc->setShape(std::move(shape));
    return View(detail::adoptDesc(desc.release()));
}

// Paints straight to a cairo context without a display list. The empty path makes the whole of
// `bounds`, in the context's user space, the shape.
void paintMaterialBackdrop(cairo_t* cr, Rect bounds, Material material, bool dark) {
    auto style = materialStyle(material);
    paintBackdrop(cr, bounds, style.blurRadius, materialTint(style.tintOpacity, dark), Path());
}

}  // namespace nvk::ui
