/*
 * Enlarges a coarse colour grid to 32-bit pixels by bilinear interpolation, with SSE2 where
 * available. Column and row positions are worked out once. Output rows between the same two sample
 * rows form a band: both sample rows are widened once per band, and each output row is then a
 * single blend of them. Working rows are kept per thread to save allocations.
 */
#include "nvk/MeshRasterUpscale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nvk {

namespace {

struct Tap {
    int index;    // the left (upper) sample
    float frac;   // weight of the next one
};

// Where each output pixel centre falls between two sample centres.
std::vector<Tap> taps(int count, int samples, double cell) {
    std::vector<Tap> out(static_cast<std::size_t>(count));
    for (int x = 0; x < count; ++x) {
        // The grid starts one margin cell before the output, so sample j is centred at pixel (j -
        // 0.5)·cell. With a cell of 12, pixel 5 gives 5.5/12 + 0.5 = 0.96, just before sample 1.
        double t = (x + 0.5) / cell + 0.5;
        t = std::clamp(t, 0.0, static_cast<double>(samples - 1));
        // Stops one short of the last sample because index + 1 is read too; the far edge becomes
        // samples - 2 with a weight of 1.
        int i = std::min(static_cast<int>(t), samples - 2);
        out[static_cast<std::size_t>(x)] = {i, static_cast<float>(t - i)};
    }
    return out;
}

// One sample row (4 floats a sample: B, G, R, 255 in 0...255) enlarged to
// the output width.
void enlargeRow(const float* row, const std::vector<Tap>& columns, float* out) {
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const float* a = row + 4 * columns[x].index;
        const float f = columns[x].frac;
#if defined(__SSE2__)
        const __m128 va = _mm_loadu_ps(a);
        // The aligned store needs an output row on a 16-byte boundary, which Row provides; the
        // samples carry no such promise, hence the unaligned loads.
        _mm_store_ps(out + 4 * x, _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(a + 4), va), _mm_set1_ps(f))));
#else
        for (int c = 0; c < 4; ++c) out[4 * x + c] = a[c] + (a[4 + c] - a[c]) * f;
#endif
    }
}

// dst = round(a + d·f), packed to bytes.
void blendRow(const float* a, const float* d, float f, std::uint32_t* dst, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128 vf = _mm_set1_ps(f);
    // Takes four pixels at a time and leaves up to three for the scalar loop: a width of 10 is 8 +
    // 2.
    for (; x + 4 <= width; x += 4) {
        const float* pa = a + 4 * x;
        const float* pd = d + 4 * x;
        // Rounds by the current rounding mode, as nearbyint does below, so both loops agree on a
        // pixel.
        __m128i p0 = _mm_cvtps_epi32(_mm_add_ps(_mm_load_ps(pa), _mm_mul_ps(_mm_load_ps(pd), vf)));
        __m128i p1 = _mm_cvtps_epi32(_mm_add_ps(_mm_load_ps(pa + 4), _mm_mul_ps(_mm_load_ps(pd + 4), vf)));
        __m128i p2 = _mm_cvtps_epi32(_mm_add_ps(_mm_load_ps(pa + 8), _mm_mul_ps(_mm_load_ps(pd + 8), vf)));
        __m128i p3 = _mm_cvtps_epi32(_mm_add_ps(_mm_load_ps(pa + 12), _mm_mul_ps(_mm_load_ps(pd + 12), vf)));
        // The saturating packs clamp to 0...255 and keep the pixel order, so no separate clamp is
        // needed.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), packed);
    }
#endif
    for (; x < width; ++x) {
        std::uint32_t px = 0;
        for (int c = 0; c < 4; ++c) {
            const float v = std::nearbyint(a[4 * x + c] + d[4 * x + c] * f);
            // Channel 0, blue, lands in the lowest byte and the constant 255 in the highest.
            px |= static_cast<std::uint32_t>(std::clamp(v, 0.0F, 255.0F)) << (8 * c);
        }
        dst[x] = px;
    }
}

// 16-byte aligned float rows.
struct Row {
    std::vector<float> storage;
    float* data = nullptr;
    void resize(int width) {
        // The four spare floats leave room to move the start forward to an aligned address. The
        // buffer may move here, so data is worked out again each time.
        storage.assign(static_cast<std::size_t>(width) * 4 + 4, 0.0F);
        auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        // An address 8 bytes past a boundary needs 8 more, so the start moves by two floats.
        data = storage.data() + ((16 - address % 16) % 16) / sizeof(float);
    }
};

}  // namespace

void upscaleMeshSamples(const std::vector<ui::RGBA>& samples, int columns, int rows, double cell, std::uint8_t* out,
                        int stride, int width, int height) {
    // Interpolation needs two samples each way. On unusable input the output is left untouched.
    if (columns < 2 || rows < 2 || width <= 0 || height <= 0 || !(cell > 0) ||
        samples.size() < static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows))
        return;
    const auto across = taps(width, columns, cell);
    const auto down = taps(height, rows, cell);
    // The samples as bytes-to-be, clamped once.
    thread_local std::vector<float> field;
    field.resize(samples.size() * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ui::RGBA& c = samples[i];
        auto level = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0) * 255.0); };
        field[4 * i + 0] = level(c.blue);
        field[4 * i + 1] = level(c.green);
        field[4 * i + 2] = level(c.red);
        field[4 * i + 3] = 255.0F;
    }
    auto sampleRow = [&](int j) { return field.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(columns) * 4; };
    thread_local Row upper, lower, delta;
    upper.resize(width);
    lower.resize(width);
    delta.resize(width);
    int band = -1;
    for (int y = 0; y < height; ++y) {
        const Tap& t = down[static_cast<std::size_t>(y)];
        if (t.index != band) {
            // The next band's upper row is this one's lower row.
            if (band >= 0 && t.index == band + 1) {
                // Swapping moves the vectors' buffers without copying, so each data pointer stays
                // valid for its row.
                std::swap(upper, lower);
            } else {
                // Taken for the first band, and when a cell smaller than a pixel makes the index
                // skip a band.
                enlargeRow(sampleRow(t.index), across, upper.data);
            }
            band = t.index;
            enlargeRow(sampleRow(band + 1), across, lower.data);
            // The difference is the same for the whole band, so each output row costs one multiply
            // and add per channel.
            for (int i = 0; i < 4 * width; ++i) delta.data[i] = lower.data[i] - upper.data[i];
        }
        // The stride counts bytes, so the row offset is applied before the cast to pixels.
        blendRow(upper.data, delta.data, t.frac, reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * stride),
                 width);
    }
}

}  // namespace nvk
