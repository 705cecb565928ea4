#pragma once
// Symbol images by name, from the project's own SVG symbols (24 × 24
// units). Each symbol has up to three layers, groups with the ids
// "primary", "secondary" and "tertiary"; a layer marked
// data-knockout="true" is cut out of the layers below it when the symbol
// is drawn in one colour. Layers are rasterised with librsvg into their own
// surfaces (the coverage is the alpha; the colours are the file's own, used
// by the multicolour form), square, `pointSize` points at `scale`.
//
// rasterizeSymbol parses and draws every time; SymbolCache keeps rasters by
// name, pixel size and scale (thread-safe).

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace nvk {

class SymbolRaster {
public:
    struct Layer {
        std::string id;
        bool knockout = false;
        cairo_surface_t* surface = nullptr;  // ARGB32, owned
    };

    SymbolRaster(int pixelSize, double scale) : pixelSize_(pixelSize), scale_(scale) {}
    ~SymbolRaster();
    SymbolRaster(const SymbolRaster&) = delete;
    SymbolRaster& operator=(const SymbolRaster&) = delete;

    int pixelSize() const { return pixelSize_; }
    double scale() const { return scale_; }
    // Bottom layer first.
    const std::vector<Layer>& layers() const { return layers_; }
    // The whole symbol in its own colours.
    cairo_surface_t* full() const { return full_; }

private:
    friend std::shared_ptr<const SymbolRaster> rasterizeSymbol(std::string_view, double, double);
    int pixelSize_;
    double scale_;
    std::vector<Layer> layers_;
    cairo_surface_t* full_ = nullptr;
};

// The SVG text of a symbol; none for a name the set does not have.
std::optional<std::string_view> symbolSVG(std::string_view name);
std::vector<std::string_view> symbolNames();
// None for an unknown name or an SVG librsvg cannot read.
std::shared_ptr<const SymbolRaster> rasterizeSymbol(std::string_view name, double pointSize, double scale);

class SymbolCache {
public:
    static SymbolCache& shared();
    std::shared_ptr<const SymbolRaster> raster(std::string_view name, double pointSize, double scale);
    std::size_t count() const;
    void removeAll();

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const SymbolRaster>> rasters_;
};

}  // namespace nvk
