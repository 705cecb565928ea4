#include "PNGScaledDecoding.h"

#include "nvk/ImageDecoding.h"

#include <cairo.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

// libpng reports errors by longjmp. Every function that calls
// setjmp below holds only trivially destructible locals and calls nothing
// that owns resources, so a jump skips no destructor; buffers are made by
// the caller before and freed after.

namespace nvk::png_scaled_decoding {

namespace {

// --- PNG -----------------------------------------------------------------

struct PNGInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* in = static_cast<PNGInput*>(png_get_io_ptr(png));
    if (length > in->size - in->offset) png_error(png, "truncated");
    std::memcpy(out, in->data + in->offset, length);
    in->offset += length;
}

[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarn(png_structp, png_const_charp) {}

// Owns libpng's two structures.
struct PNGReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PNGInput input;

    explicit PNGReader(std::span<const std::uint8_t> bytes) : input{bytes.data(), bytes.size(), 0} {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
        if (png) info = png_create_info_struct(png);
        if (info) {
            png_set_read_fn(png, &input, pngRead);
            // Ancillary chunks before the pixels (profiles, text) are not
            // used; bound what one may cost.
            png_set_chunk_malloc_max(png, 8u << 20);
        }
    }
    ~PNGReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PNGReader(const PNGReader&) = delete;
    PNGReader& operator=(const PNGReader&) = delete;
    bool valid() const { return info != nullptr; }
};

struct PNGHeader {
    png_uint_32 width = 0, height = 0;
    int interlace = 0;
    // The filtered rows' bytes before compression, at least.
    std::uint64_t rawBytes = 0;
};

// Deflate gives at most 1032 bytes for one it stores (a run coded in two
// bits per 258 bytes).
constexpr std::uint64_t kMaximumDeflateRatio = 1040;

// The bytes the image's IDAT chunks hold, as their lengths say.
std::uint64_t storedPixelBytes(std::span<const std::uint8_t> bytes) {
    std::uint64_t total = 0;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::uint64_t length = std::uint64_t{bytes[at]} << 24 | std::uint64_t{bytes[at + 1]} << 16 |
                                     std::uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) total += length;
        if (length > bytes.size() - at - 8) break;
        at += static_cast<std::size_t>(length) + 12;
    }
    return total;
}

// Reads up to the first pixel data and sets the transforms that make every
// row 8-bit RGBA, straight (not premultiplied).
bool readPNGHeader(PNGReader& r, PNGHeader& header) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_info(r.png, r.info);
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(r.png, r.info, &header.width, &header.height, &bitDepth, &colorType, &header.interlace, nullptr, nullptr);
    const std::uint64_t bits = std::uint64_t{png_get_channels(r.png, r.info)} * static_cast<std::uint64_t>(bitDepth);
    header.rawBytes = std::uint64_t{header.height} * ((std::uint64_t{header.width} * bits + 7) / 8 + 1);
    png_set_expand(r.png);
    png_set_scale_16(r.png);
    png_set_gray_to_rgb(r.png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(r.png, r.info, PNG_INFO_tRNS))
        png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(r.png, r.info);
    return png_get_rowbytes(r.png, r.info) == static_cast<png_size_t>(header.width) * 4;
}

// Where decoded pixels go. Source (x, y) adds into the target pixel
// (x * tw / w, y * th / h); `rowsHeld` target rows from `firstRow` have
// sums (four premultiplied channels and a count per pixel).
struct PNGSink {
    std::uint32_t w, h, tw, th;
    bool direct;  // same size: pixels go straight to the surface
    unsigned char* surface;
    int surfaceStride;
    std::uint32_t* sums;
    std::uint32_t rowsHeld;
    std::uint32_t firstRow;
    std::uint32_t step;  // every step-th pixel a side is sampled, so sums cannot overflow
};

inline std::uint32_t premultiplied(std::uint32_t c, std::uint32_t a) { return (c * a + 127) / 255; }

void flushRows(PNGSink& s, std::uint32_t count) {
    for (std::uint32_t row = 0; row < count; ++row) {
        auto* out = reinterpret_cast<std::uint32_t*>(s.surface + static_cast<std::ptrdiff_t>(s.firstRow + row) * s.surfaceStride);
        std::uint32_t* acc = s.sums + static_cast<std::size_t>(row) * s.tw * 5;
        for (std::uint32_t x = 0; x < s.tw; ++x, acc += 5) {
            std::uint32_t n = acc[4] ? acc[4] : 1;
            auto avg = [n](std::uint32_t v) { return (v + n / 2) / n; };
            out[x] = (avg(acc[3]) << 24) | (avg(acc[0]) << 16) | (avg(acc[1]) << 8) | avg(acc[2]);
            std::memset(acc, 0, 5 * sizeof *acc);
        }
    }
}

// Pixels of source row y at columns x0, x0 + dx, ...
void addRow(PNGSink& s, std::uint32_t y, std::uint32_t x0, std::uint32_t dx, const png_byte* in, std::uint32_t count) {
    if (s.direct) {
        auto* out = reinterpret_cast<std::uint32_t*>(s.surface + static_cast<std::ptrdiff_t>(y) * s.surfaceStride);
        for (std::uint32_t i = 0; i < count; ++i, in += 4) {
            std::uint32_t a = in[3];
            out[x0 + i * dx] = (a << 24) | (premultiplied(in[0], a) << 16) | (premultiplied(in[1], a) << 8) | premultiplied(in[2], a);
        }
        return;
    }
    if (y % s.step) return;
    auto ty = static_cast<std::uint32_t>(static_cast<std::uint64_t>(y) * s.th / s.h);
    if (s.rowsHeld == 1 && ty != s.firstRow) {
        flushRows(s, 1);
        s.firstRow = ty;
    }
    std::uint32_t* row = s.sums + static_cast<std::size_t>(ty - (s.rowsHeld == 1 ? s.firstRow : 0)) * s.tw * 5;
    for (std::uint32_t i = 0; i < count; ++i, in += 4) {
        std::uint32_t x = x0 + i * dx;
        if (x % s.step) continue;
        std::uint32_t* acc = row + static_cast<std::size_t>(static_cast<std::uint64_t>(x) * s.tw / s.w) * 5;
        std::uint32_t a = in[3];
        acc[0] += premultiplied(in[0], a);
        acc[1] += premultiplied(in[1], a);
        acc[2] += premultiplied(in[2], a);
        acc[3] += a;
        acc[4] += 1;
    }
}

bool readPNGRows(PNGReader& r, const PNGHeader& header, PNGSink& sink, png_byte* row) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    if (header.interlace == PNG_INTERLACE_NONE) {
        for (std::uint32_t y = 0; y < header.height; ++y) {
            png_read_row(r.png, row, nullptr);
            addRow(sink, y, 0, 1, row, header.width);
        }
        return true;
    }
    // Adam7 without libpng's de-interlacing (which needs the whole image):
    // each pass's rows are a small image whose pixels map back to the full
    // grid. libpng skips passes that are empty for this size.
    for (int pass = 0; pass < 7; ++pass) {
        std::uint32_t cols = PNG_PASS_COLS(header.width, pass), rows = PNG_PASS_ROWS(header.height, pass);
        if (cols == 0 || rows == 0) continue;
        for (std::uint32_t py = 0; py < rows; ++py) {
            png_read_row(r.png, row, nullptr);
            addRow(sink, PNG_ROW_FROM_PASS_ROW(py, pass), PNG_PASS_START_COL(pass), 1u << PNG_PASS_COL_SHIFT(pass), row, cols);
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<NSImage> decodePNG(std::span<const std::uint8_t> bytes, int targetWidth, int targetHeight) {
    PNGReader reader(bytes);
    PNGHeader header;
    if (!reader.valid() || !readPNGHeader(reader, header)) return nullptr;
    if (targetWidth < 1 || targetHeight < 1 || static_cast<std::uint32_t>(targetWidth) > header.width ||
        static_cast<std::uint32_t>(targetHeight) > header.height)
        return nullptr;
    // What the decode holds: the result, the sums of the target rows held
    // (every row for an interlaced image, whose passes each cover all
    // rows) and one source row. More than the pixel budget decodes to is
    // refused before any of it exists.
    const bool direct = static_cast<std::uint32_t>(targetWidth) == header.width &&
                        static_cast<std::uint32_t>(targetHeight) == header.height;
    const std::uint64_t target = static_cast<std::uint64_t>(targetWidth) * static_cast<std::uint64_t>(targetHeight);
    const std::uint64_t heldRows = header.interlace == PNG_INTERLACE_NONE ? 1 : static_cast<std::uint64_t>(targetHeight);
    const std::uint64_t held = target * 4 + (direct ? 0 : heldRows * static_cast<std::uint64_t>(targetWidth) * 5 * 4) +
                               static_cast<std::uint64_t>(header.width) * 4;
    if (held > kMaximumDecodedBytes) return nullptr;
    // Pixel data far too short for the size declared ends in an error at
    // its first rows; refused before the buffers exist.
    if (storedPixelBytes(bytes) * kMaximumDeflateRatio < header.rawBytes) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, targetWidth, targetHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    PNGSink sink{};
    sink.w = header.width;
    sink.h = header.height;
    sink.tw = static_cast<std::uint32_t>(targetWidth);
    sink.th = static_cast<std::uint32_t>(targetHeight);
    sink.direct = sink.tw == sink.w && sink.th == sink.h;
    sink.surface = cairo_image_surface_get_data(surface);
    sink.surfaceStride = cairo_image_surface_get_stride(surface);
    sink.step = 1;
    // A box holds at most ceil(w / tw) x ceil(h / th) pixels of up to 255.
    const std::uint64_t boxW = (sink.w + sink.tw - 1) / sink.tw, boxH = (sink.h + sink.th - 1) / sink.th;
    while ((boxW / sink.step + 1) * (boxH / sink.step + 1) * 255 > std::numeric_limits<std::uint32_t>::max()) ++sink.step;
    std::vector<std::uint32_t> sums;
    if (!sink.direct) {
        sink.rowsHeld = header.interlace == PNG_INTERLACE_NONE ? 1 : sink.th;
        sums.assign(static_cast<std::size_t>(sink.rowsHeld) * sink.tw * 5, 0);
        sink.sums = sums.data();
    }
    std::vector<png_byte> row(static_cast<std::size_t>(header.width) * 4);
    bool ok = readPNGRows(reader, header, sink, row.data());
    if (ok && !sink.direct) flushRows(sink, sink.rowsHeld);
    if (!ok) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_mark_dirty(surface);
    auto image = NSImage::withSurface(surface, Size{static_cast<double>(targetWidth), static_cast<double>(targetHeight)});
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace nvk::png_scaled_decoding
