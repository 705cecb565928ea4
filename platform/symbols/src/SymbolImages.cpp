/*
 * Turns a symbol name into cairo surfaces. symbolSVG finds the SVG text in the catalog,
 * rasterizeSymbol has librsvg draw each layer and the whole document into square surfaces of one
 * size, and SymbolCache keeps the finished rasters for later calls. A raster owns its surfaces and
 * is handed out as a shared pointer to const, so the cache and its callers can hold the same one.
 */
#include "nvk/SymbolImages.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nvk {

namespace detail {
extern const std::pair<std::string_view, std::string_view> kSymbolCatalog[];
extern const std::size_t kSymbolCatalogSize;
}  // namespace detail

namespace {

// The ids looked for; the order of the finished layers comes from the sort in rasterizeSymbol, not
// from this list.
constexpr const char* kLayerIds[] = {"tertiary", "secondary", "primary"};

// Searches the text without parsing it: from the id it goes back to "<" and on to ">", so
// data-knockout may stand on either side of the id within the same tag. Without a match knockout
// is left as it was.
bool hasLayer(std::string_view svg, std::string_view id, bool& knockout) {
    std::string needle = "id=\"" + std::string(id) + "\"";
    auto at = svg.find(needle);
    if (at == std::string_view::npos) return false;
    auto open = svg.rfind('<', at), close = svg.find('>', at);
    std::string_view tag = svg.substr(open, close - open);
    knockout = tag.find("data-knockout=\"true\"") != std::string_view::npos;
    return true;
}

cairo_surface_t* blank(int size) { return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size); }

}  // namespace

SymbolRaster::~SymbolRaster() {
    for (auto& l : layers_) cairo_surface_destroy(l.surface);
    if (full_) cairo_surface_destroy(full_);
}

std::optional<std::string_view> symbolSVG(std::string_view name) {
    for (std::size_t i = 0; i < detail::kSymbolCatalogSize; ++i)
        if (detail::kSymbolCatalog[i].first == name) return detail::kSymbolCatalog[i].second;
    return std::nullopt;
}

std::vector<std::string_view> symbolNames() {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < detail::kSymbolCatalogSize; ++i) out.push_back(detail::kSymbolCatalog[i].first);
    return out;
}

std::shared_ptr<const SymbolRaster> rasterizeSymbol(std::string_view name, double pointSize, double scale) {
    auto svg = symbolSVG(name);
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // sizes.
    if (!svg || !(pointSize > 0) || !(scale > 0)) return nullptr;
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg->data()), svg->size(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return nullptr;
    }
    // Part pixels round up: 17 points at 1.5 make 25.5, so 26. Taking off 1e-9 first keeps a
    // product a hair above 32 from becoming 33, and the lower bound gives tiny sizes one pixel.
    int px = std::max(1, static_cast<int>(std::ceil(pointSize * scale - 1e-9)));
    auto raster = std::make_shared<SymbolRaster>(px, scale);
    RsvgRectangle viewport{0, 0, static_cast<double>(px), static_cast<double>(px)};
    // Returns a surface even when drawing fails, and the caller owns it. The error is freed and
    // set back to null because the next librsvg call reuses the variable and must find it empty.
    auto render = [&](const char* id) {
        cairo_surface_t* s = blank(px);
        cairo_t* cr = cairo_create(s);
        gboolean ok = id ? rsvg_handle_render_layer(handle, cr, id, &viewport, &error)
                         : rsvg_handle_render_document(handle, cr, &viewport, &error);
        if (!ok && error) {
            g_error_free(error);
            error = nullptr;
        }
        cairo_destroy(cr);
        cairo_surface_flush(s);
        return s;
    };
    for (const char* id : kLayerIds) {
        bool knockout = false;
        if (!hasLayer(*svg, id, knockout)) continue;
        // librsvg takes a layer's id with a leading "#".
        std::string ref = std::string("#") + id;
        raster->layers_.push_back({id, knockout, render(ref.c_str())});
    }
    // Document order: a knockout layer lies over what it cuts.
    std::stable_sort(raster->layers_.begin(), raster->layers_.end(), [&](const auto& a, const auto& b) {
        return svg->find("id=\"" + a.id + "\"") < svg->find("id=\"" + b.id + "\"");
    });
    raster->full_ = render(nullptr);
    g_object_unref(handle);
    return raster;
}

SymbolCache& SymbolCache::shared() {
    // Allocated once and never destroyed, so code that runs during static destruction can still
    // use it.
    static auto* cache = new SymbolCache();
    return *cache;
}

std::shared_ptr<const SymbolRaster> SymbolCache::raster(std::string_view name, double pointSize, double scale) {
    int px = static_cast<int>(std::ceil(pointSize * scale - 1e-9));
    char key[64];
    // For example "xmark" at 16 points and scale 2 gets the key "xmark/32/2". Point sizes that
    // round to the same pixel size at one scale share a raster.
    std::snprintf(key, sizeof key, "/%d/%g", px, scale);
    std::string k = std::string(name) + key;
    {
        std::lock_guard lock(mutex_);
        if (auto it = rasters_.find(k); it != rasters_.end()) return it->second;
    }
    // Drawn without the lock, so a slow symbol does not hold up other threads. Two threads may
    // draw the same one; emplace keeps the first and both get that. Failures are not stored, so
    // they are tried again.
    auto r = rasterizeSymbol(name, pointSize, scale);
    if (!r) return nullptr;
    std::lock_guard lock(mutex_);
    return rasters_.emplace(std::move(k), std::move(r)).first->second;
}

std::size_t SymbolCache::count() const {
    std::lock_guard lock(mutex_);
    return rasters_.size();
}

// Drops only the cache's references; a raster a caller still holds stays alive.
void SymbolCache::removeAll() {
    std::lock_guard lock(mutex_);
    rasters_.clear();
}

}  // namespace nvk
