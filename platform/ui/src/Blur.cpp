#include "Blur.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nvk::ui::detail {

std::array<int, 3> boxSizes(double sigma) {
    double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    int wu = wl + 2;
    double mIdeal = (12 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9) / (-4.0 * wl - 4);
    int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) sizes[static_cast<std::size_t>(i)] = std::max(1, i < m ? wl : wu);
    return sizes;
}

namespace {

// Four lanes of 32-bit sums (one a channel of a pixel); GCC and Clang
// turn the arithmetic on them into SIMD instructions.
typedef std::int32_t Lanes __attribute__((vector_size(16)));
typedef float FloatLanes __attribute__((vector_size(16)));
typedef std::uint8_t Bytes __attribute__((vector_size(4)));

// Byte widening and narrowing have no SSE2 form the compilers find for
// four-lane vectors, so they are spelled out there.
Lanes loadPixel(const std::uint8_t* p) {
#if defined(__SSE2__)
    int v;
    std::memcpy(&v, p, sizeof v);
    const __m128i zero = _mm_setzero_si128();
    return reinterpret_cast<Lanes>(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
#else
    Bytes b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, Lanes);
#endif
}

void storePixel(Lanes v, std::uint8_t* out) {
#if defined(__SSE2__)
    __m128i i = reinterpret_cast<__m128i>(v);
    i = _mm_packus_epi16(_mm_packs_epi32(i, i), i);
    const int packed = _mm_cvtsi128_si32(i);
    std::memcpy(out, &packed, sizeof packed);
#else
    const Bytes b = __builtin_convertvector(v, Bytes);
    std::memcpy(out, &b, sizeof b);
#endif
}

// Rounded division by the window, (sum + window / 2) / window, as a
// multiplication by a reciprocal raised by 2^-20: the product never falls
// below a whole quotient and, for windows under 2048 and sums of bytes,
// never reaches the next one, so the result is the integer division's.
struct WindowAverage {
    explicit WindowAverage(int window)
        : half(window / 2), reciprocal(static_cast<float>((1 + 0x1p-20) / window)) {}
    std::uint8_t operator()(std::int32_t sum) const {
        return static_cast<std::uint8_t>(static_cast<std::int32_t>(static_cast<float>(sum + half) * reciprocal));
    }
    void store(Lanes sum, std::uint8_t* out) const {
        const FloatLanes q = __builtin_convertvector(sum + half, FloatLanes) * reciprocal;
        storePixel(__builtin_convertvector(q, Lanes), out);
    }
    std::int32_t half;
    float reciprocal;
};
constexpr int kMaxWindow = 2047;

// One running average along every row. A row is first copied with `radius`
// pixels of zero or edge on either side, so the running sum needs no tests.
void rowsPass4(std::uint8_t* data, int width, int height, int stride, int radius, bool clampEdges,
               std::vector<std::uint8_t>& padded) {
    const WindowAverage average(2 * radius + 1);
    const std::size_t w = static_cast<std::size_t>(width), r = static_cast<std::size_t>(radius);
    // One pixel more than the last step reads; that sum is never used.
    padded.assign((w + 2 * r + 1) * 4, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        std::memcpy(padded.data() + r * 4, row, w * 4);
        if (clampEdges) {
            for (std::size_t i = 0; i < r; ++i) {
                std::memcpy(padded.data() + i * 4, row, 4);
                std::memcpy(padded.data() + (r + w + i) * 4, row + (w - 1) * 4, 4);
            }
        }
        const std::uint8_t* p = padded.data();
        Lanes sum = {0, 0, 0, 0};
        for (std::size_t k = 0; k <= 2 * r; ++k) sum += loadPixel(p + k * 4);
        for (std::size_t i = 0; i < w; ++i) {
            average.store(sum, row + i * 4);
            sum += loadPixel(p + (i + 2 * r + 1) * 4) - loadPixel(p + i * 4);
        }
    }
}

void rowsPass1(std::uint8_t* data, int width, int height, int stride, int radius, bool clampEdges,
               std::vector<std::uint8_t>& padded) {
    const WindowAverage average(2 * radius + 1);
    const std::size_t w = static_cast<std::size_t>(width), r = static_cast<std::size_t>(radius);
    padded.assign(w + 2 * r + 1, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        std::memcpy(padded.data() + r, row, w);
        if (clampEdges) {
            std::memset(padded.data(), row[0], r);
            std::memset(padded.data() + r + w, row[w - 1], r);
        }
        const std::uint8_t* p = padded.data();
        std::int32_t sum = 0;
        for (std::size_t k = 0; k <= 2 * r; ++k) sum += p[k];
        for (std::size_t i = 0; i < w; ++i) {
            row[i] = average(sum);
            sum += p[i + 2 * r + 1] - p[i];
        }
    }
}

// One running average down every column, all columns of a row at a time,
// so that memory is read row by row. `source` is a copy of the image: the
// rows leaving the window have been overwritten in place.
void columnsPass(std::uint8_t* data, int width, int height, int stride, int channels, int radius, bool clampEdges,
                 std::vector<std::uint8_t>& source, std::vector<std::int32_t>& sums) {
    const WindowAverage average(2 * radius + 1);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    source.resize(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(source.data() + rowBytes * static_cast<std::size_t>(y), data + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
    auto rowAt = [&](int y) -> const std::uint8_t* {
        if (y < 0) y = clampEdges ? 0 : -1;
        if (y >= height) y = clampEdges ? height - 1 : -1;
        return y < 0 ? nullptr : source.data() + rowBytes * static_cast<std::size_t>(y);
    };
    // Whole pixels of four bytes at a time, as SIMD lanes.
    const std::size_t lanes = rowBytes / 4 * 4;
    sums.assign(rowBytes, 0);
    std::int32_t* s = sums.data();
    for (int y = -radius; y <= radius; ++y)
        if (const std::uint8_t* row = rowAt(y))
            for (std::size_t j = 0; j < rowBytes; ++j) s[j] += row[j];
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = data + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* entering = rowAt(y + radius + 1);
        const std::uint8_t* leaving = rowAt(y - radius);
        std::size_t j = 0;
        for (; j < lanes; j += 4) {
            Lanes sum;
            std::memcpy(&sum, s + j, sizeof sum);
            average.store(sum, out + j);
            if (entering) sum += loadPixel(entering + j);
            if (leaving) sum -= loadPixel(leaving + j);
            std::memcpy(s + j, &sum, sizeof sum);
        }
        for (; j < rowBytes; ++j) {
            out[j] = average(s[j]);
            if (entering) s[j] += entering[j];
            if (leaving) s[j] -= leaving[j];
        }
    }
}

}  // namespace

void boxBlur(std::uint8_t* data, int width, int height, int stride, int channels, double sigma, bool clampEdges) {
    if (!(sigma > 0) || !data || width <= 0 || height <= 0 || (channels != 1 && channels != 4)) return;
    std::vector<std::uint8_t> scratch;
    std::vector<std::int32_t> sums;
    for (int size : boxSizes(sigma)) {
        const int r = std::min((size - 1) / 2, kMaxWindow / 2);
        if (r <= 0) continue;
        if (channels == 4)
            rowsPass4(data, width, height, stride, r, clampEdges, scratch);
        else
            rowsPass1(data, width, height, stride, r, clampEdges, scratch);
        columnsPass(data, width, height, stride, channels, r, clampEdges, scratch, sums);
    }
}

void boxBlur(cairo_surface_t* surface, double sigma, bool clampEdges) {
    if (sigma <= 0) return;
    cairo_surface_flush(surface);
    std::uint8_t* data = cairo_image_surface_get_data(surface);
    if (!data) return;
    boxBlur(data, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
            cairo_image_surface_get_stride(surface), cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8 ? 1 : 4, sigma,
            clampEdges);
    cairo_surface_mark_dirty(surface);
}

int blurReduction(double sigma) {
    int factor = 1;
    while (factor < 4 && sigma / (2 * factor) >= 4) factor *= 2;
    return factor;
}

double reducedSigma(double sigma, int factor) {
    // A box of `factor` pixels and a bilinear tent of `factor` pixels add
    // about factor^2 / 4 to the variance.
    if (factor <= 1) return sigma;
    const double f = factor;
    return std::sqrt(std::max(sigma * sigma - f * f / 4, 0.25)) / f;
}

namespace {

// Adds source row `row` (pixels [x, x + outWidth * F), zero outside
// [0, width)) into the block sums of one output row (16 bits a channel:
// at most 16 bytes a sum).
template <int F>
void addRow(const std::uint8_t* row, int width, int x, int outWidth, std::uint16_t* sums) {
    // Blocks wholly inside the row, then the few that straddle an edge.
    const int first = std::clamp((-x + F - 1) / F, 0, outWidth);
    const int last = std::clamp((width - x) / F, first, outWidth);
    int i = first;
#if defined(__SSE2__)
    if constexpr (F == 4) {
        // Four pixels a load: bytes widened, the two halves and then the
        // two pairs added leave the block's four channel sums.
        const __m128i zero = _mm_setzero_si128();
        for (; i < last; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<std::ptrdiff_t>(x + i * 4) * 4));
            __m128i sum = _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero));
            sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
            auto* at = reinterpret_cast<__m128i*>(sums + static_cast<std::ptrdiff_t>(i) * 4);
            _mm_storel_epi64(at, _mm_add_epi16(_mm_loadl_epi64(at), sum));
        }
    }
#endif
    for (; i < last; ++i) {
        const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x + i * F) * 4;
        std::uint16_t* s = sums + static_cast<std::ptrdiff_t>(i) * 4;
        for (int d = 0; d < F; ++d)
            for (int c = 0; c < 4; ++c) s[c] = static_cast<std::uint16_t>(s[c] + p[d * 4 + c]);
    }
    auto partial = [&](int block) {
        for (int d = 0; d < F; ++d) {
            const int sx = x + block * F + d;
            if (sx < 0 || sx >= width) continue;
            for (int c = 0; c < 4; ++c)
                sums[block * 4 + c] = static_cast<std::uint16_t>(sums[block * 4 + c] + row[static_cast<std::ptrdiff_t>(sx) * 4 + c]);
        }
    };
    for (int block = 0; block < first; ++block) partial(block);
    for (int block = last; block < outWidth; ++block) partial(block);
}

template <int F>
void shrink(const std::uint8_t* data, int width, int height, int stride, int x, int y, int outWidth, int outHeight,
            std::uint8_t* out, int outStride) {
    std::vector<std::uint16_t> sums(static_cast<std::size_t>(outWidth) * 4);
    constexpr int shift = F == 1 ? 0 : F == 2 ? 2 : 4;
    constexpr int round = (1 << shift) >> 1;
    for (int j = 0; j < outHeight; ++j) {
        std::fill(sums.begin(), sums.end(), std::uint16_t{0});
        for (int d = 0; d < F; ++d) {
            const int sy = y + j * F + d;
            if (sy >= 0 && sy < height) addRow<F>(data + static_cast<std::ptrdiff_t>(sy) * stride, width, x, outWidth, sums.data());
        }
        std::uint8_t* o = out + static_cast<std::ptrdiff_t>(j) * outStride;
        for (std::size_t k = 0; k < sums.size(); ++k) o[k] = static_cast<std::uint8_t>((sums[k] + round) >> shift);
    }
}

}  // namespace

cairo_surface_t* shrinkImage(const std::uint8_t* data, int width, int height, int stride, int x, int y, int outWidth,
                             int outHeight, int factor) {
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, outWidth), std::max(1, outHeight));
    std::uint8_t* out = cairo_image_surface_get_data(small);
    if (!out || !data || outWidth <= 0 || outHeight <= 0) return small;
    const int outStride = cairo_image_surface_get_stride(small);
    switch (factor) {
    case 1: shrink<1>(data, width, height, stride, x, y, outWidth, outHeight, out, outStride); break;
    case 2: shrink<2>(data, width, height, stride, x, y, outWidth, outHeight, out, outStride); break;
    default: shrink<4>(data, width, height, stride, x, y, outWidth, outHeight, out, outStride); break;
    }
    cairo_surface_mark_dirty(small);
    return small;
}

namespace {

class BackdropCache {
public:
    struct Key {
        double x, y, sigma;
        RGBA tint;
        int width, height;
        bool operator==(const Key&) const = default;
    };

    cairo_surface_t* blurred(cairo_surface_t* small, const Key& key) {
        cairo_surface_flush(small);
        const std::uint8_t* pixels = cairo_image_surface_get_data(small);
        const std::size_t bytes =
            static_cast<std::size_t>(cairo_image_surface_get_stride(small)) * static_cast<std::size_t>(key.height);
        {
            std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (!(it->key == key) || it->source.size() != bytes || std::memcmp(it->source.data(), pixels, bytes) != 0)
                    continue;
                entries_.splice(entries_.begin(), entries_, it);
                return cairo_surface_reference(it->result);
            }
        }
        Entry entry{key, std::vector<std::uint8_t>(pixels, pixels + bytes), nullptr};
        cairo_surface_t* result = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, key.width, key.height);
        cairo_t* cr = cairo_create(result);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, small, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        boxBlur(result, key.sigma, true);
        // The tint goes over the small image: tint over the blurred
        // backdrop over the window is the same sum either way round, and
        // enlarging is linear, so a pass over the window's pixels is saved.
        cr = cairo_create(result);
        cairo_set_source_rgba(cr, key.tint.red, key.tint.green, key.tint.blue, key.tint.alpha);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(result);
        entry.result = cairo_surface_reference(result);
        std::lock_guard lock(mutex_);
        entries_.push_front(std::move(entry));
        std::size_t total = 0;
        for (auto it = entries_.begin(); it != entries_.end();) {
            total += it->source.size() * 2;
            if (total > kMaxBytes || std::distance(entries_.begin(), it) >= kMaxEntries) {
                cairo_surface_destroy(it->result);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        return result;
    }

private:
    struct Entry {
        Key key;
        std::vector<std::uint8_t> source;
        cairo_surface_t* result;
    };
    // A window's materials at a quarter of their size each way.
    static constexpr std::size_t kMaxBytes = 16u << 20;
    static constexpr long kMaxEntries = 32;
    std::mutex mutex_;
    std::list<Entry> entries_;
};

}  // namespace

cairo_surface_t* blurredBackdrop(cairo_surface_t* small, double x, double y, double sigma, const RGBA& tint) {
    static auto* cache = new BackdropCache;  // outlives hosts destroyed at exit
    return cache->blurred(small, {x, y, sigma, tint, cairo_image_surface_get_width(small), cairo_image_surface_get_height(small)});
}

}  // namespace nvk::ui::detail
