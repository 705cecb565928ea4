/*
 * Reads an image's format and pixel size from its header without decoding any pixels, so a caller
 * can turn away a huge image before memory is spent on it. The signature picks the format, the
 * format picks how the size is read, and the area is then compared with the limit.
 */
#include "nvk/ImageHeader.h"

#include <jpeglib.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

// libjpeg reports errors by longjmp. The function that calls setjmp holds
// only trivially destructible locals, so a jump skips no destructor.

namespace nvk {

namespace {

// The manager must stay the first member: jpegFail and readJPEGSize cast a pointer to it back to
// the whole struct.
struct JPEGErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit not return. The jump lands in readJPEGSize, which must still be
// running.
[[noreturn]] void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JPEGErrors*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr) {}

bool readJPEGSize(jpeg_decompress_struct& info, const std::uint8_t* data, std::size_t size, ImagePixelSize& out) {
    auto* errors = reinterpret_cast<JPEGErrors*>(info.err);
    // Set before the first libjpeg call, because creating the decompressor can fail too.
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    out = {static_cast<std::int64_t>(info.image_width), static_cast<std::int64_t>(info.image_height)};
    return true;
}

}  // namespace

ImageFormat imageFormat(std::span<const std::uint8_t> b) {
    // Nine bytes cover the checks below except the WebP one, which reads up to index 11 and tests
    // the size itself.
    if (b.size() <= 8) return ImageFormat::unknown;
    static constexpr std::uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(b.data(), png, sizeof png) == 0) return ImageFormat::png;
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::jpeg;
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return ImageFormat::gif;
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
        return ImageFormat::webp;
    return ImageFormat::unknown;
}

std::optional<ImagePixelSize> declaredPixelSize(std::span<const std::uint8_t> bytes) {
    switch (imageFormat(bytes)) {
    case ImageFormat::png: {
        // The first chunk is always IHDR: width and height, big-endian, in
        // its first eight bytes. libpng reads it again, checked, to decode.
        if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
        // Bytes 00 00 03 20 give 3 * 256 + 32 = 800. The first byte is widened before the shift,
        // so a set top bit does not turn the result negative.
        auto be32 = [&](std::size_t at) {
            return (std::int64_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        };
        return ImagePixelSize{be32(16), be32(20)};
    }
    case ImageFormat::jpeg: {
        if (bytes.size() > std::numeric_limits<unsigned long>::max()) return std::nullopt;
        // Both structs live outside readJPEGSize, so they outlast the jump and can still be
        // destroyed.
        jpeg_decompress_struct info{};
        JPEGErrors errors{};
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jpegFail;
        errors.manager.output_message = jpegQuiet;
        ImagePixelSize size{};
        bool ok = readJPEGSize(info, bytes.data(), bytes.size(), size);
        jpeg_destroy_decompress(&info);
        if (!ok) return std::nullopt;
        return size;
    }
    case ImageFormat::gif:
        // The logical screen, which every frame is drawn into.
        if (bytes.size() < 10) return std::nullopt;
        // Little-endian pairs: 20 03 gives 32 + 3 * 256 = 800.
        return ImagePixelSize{bytes[6] | (bytes[7] << 8), bytes[8] | (bytes[9] << 8)};
    case ImageFormat::webp: {
        int w = 0, h = 0;
        if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return std::nullopt;
        return ImagePixelSize{w, h};
    }
    case ImageFormat::unknown: break;
    }
    return std::nullopt;
}

// False also covers data whose size cannot be read.
bool exceedsMaximumPixelArea(std::span<const std::uint8_t> bytes) {
    auto size = declaredPixelSize(bytes);
    return size && size->area() > kMaximumPixelArea;
}

std::string ImageDataError::errorDescription() const {
    switch (reason) {
    case Reason::empty: return "The image data is empty.";
    case Reason::tooLarge:
        return "The image declares " + std::to_string(declared.width) + " x " + std::to_string(declared.height) +
               " pixels, more than the " + std::to_string(kMaximumPixelArea) + " an image may have.";
    case Reason::unreadable: return "The image data is not in a format that can be decoded.";
    }
    return {};
}

}  // namespace nvk
