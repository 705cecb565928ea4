#pragma once
// Colours as hexadecimal text ("#RRGGBB" or "#RRGGBBAA") and their 8-bit
// sRGB components. Parsing never throws: malformed text is none. A value of
// HexPlatformAgnosticColor codes as one hex string (null without colour);
// an unparsable string decodes to a value without colour.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "nvk/Codable.h"
#include "nvk/NSColor.h"

namespace nvk {

struct SRGBAComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const SRGBAComponents&, const SRGBAComponents&) = default;
};

// The colour in sRGB (its own CGColor when the conversion fails): two
// components read as grey and alpha, four or more as red, green, blue and
// alpha; none for any other count.
std::optional<SRGBAComponents> sRGBAComponents(const NSColor& color);
// An sRGB colour from the low 24 bits (0xRRGGBB) and an alpha.
NSColor nsColorFromHex(std::uint64_t hex, double alpha = 1);
// parseHexString, then an sRGB colour; none when parsing fails.
std::optional<NSColor> nsColorFromHexString(std::string_view text);

// NSScanner's scanHexLongLong: skips leading white space and line breaks,
// takes an optional 0x or 0X, reads hex digits; none when no digit is read.
// A value beyond 64 bits reads as the largest one.
std::optional<std::uint64_t> scanHexLongLong(std::string_view text);

class HexPlatformAgnosticColor {
public:
    struct RGBAComponents {
        std::int64_t red = 0;
        std::int64_t green = 0;
        std::int64_t blue = 0;
        double opacity = 1;
        // Channels × 255 truncated toward zero; none when the colour has no
        // readable components.
        static std::optional<RGBAComponents> make(const NSColor& color);
        friend bool operator==(const RGBAComponents&, const RGBAComponents&) = default;
    };
    struct Parsed {
        std::uint32_t rgb = 0;
        double opacity = 1;
        friend bool operator==(const Parsed&, const Parsed&) = default;
    };

    HexPlatformAgnosticColor() = default;
    // Through the hex text (opaque alpha left out), so the stored colour is
    // exactly what its text says.
    explicit HexPlatformAgnosticColor(const std::optional<NSColor>& color);

    // Trims white space and line breaks, removes every "#", scans a hex
    // number; 8 characters left give rgb and an alpha byte, 6 give rgb with
    // opacity 1, any other count none.
    static std::optional<Parsed> parseHexString(std::string_view text);
    static std::optional<std::string> hexString(const NSColor& color, bool omitOpaqueAlpha);

    const std::optional<RGBAComponents>& color() const { return color_; }
    std::optional<NSColor> platformColor() const;
    // Stores the components directly: the opacity keeps full precision.
    void setPlatformColor(const std::optional<NSColor>& color);

    static HexPlatformAgnosticColor decode(Decoder& decoder);
    // A missing key reads as a value without colour.
    static HexPlatformAgnosticColor decodeAbsent() { return {}; }
    void encode(Encoder& encoder) const;

    friend bool operator==(const HexPlatformAgnosticColor&, const HexPlatformAgnosticColor&) = default;

private:
    std::optional<RGBAComponents> color_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::HexPlatformAgnosticColor::RGBAComponents> {
    std::size_t operator()(const nvk::HexPlatformAgnosticColor::RGBAComponents& c) const noexcept;
};
template <>
struct std::hash<nvk::HexPlatformAgnosticColor> {
    std::size_t operator()(const nvk::HexPlatformAgnosticColor& c) const noexcept;
};
