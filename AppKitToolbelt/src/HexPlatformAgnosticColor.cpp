/*
 * Converts between NSColor, hex text and a stored colour made of integer red, green and blue plus
 * a floating-point opacity. Text is trimmed, stripped of number signs, scanned as one hex number
 * and split by its length into six-digit or eight-digit form. Encoding and decoding use the same
 * text form, with nil for no colour. Hashing works on the stored components.
 */
#include "nvk/HexPlatformAgnosticColor.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "nvk/StringHelpers.h"

namespace nvk {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Moves i past one whole white space character, of one to three bytes, and leaves it alone when
// the answer is false. The caller must ensure that i is inside the text.
bool isScannerSkipped(std::string_view text, std::size_t& i) {
    // White space and line breaks: ASCII, NEL, NBSP and the general spaces.
    auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        ++i;
        return true;
    }
    if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) == 0x85 ||
                                             static_cast<unsigned char>(text[i + 1]) == 0xA0)) {
        i += 2;
        return true;
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        auto c3 = static_cast<unsigned char>(text[i + 2]);
        if ((c3 >= 0x80 && c3 <= 0x8A) || c3 == 0xA8 || c3 == 0xA9 || c3 == 0xAF) {
            i += 3;
            return true;
        }
    }
    return false;
}

// Counts user-perceived characters, not bytes; pure ASCII skips ICU. On an ICU failure it gives
// -1, which parseHexString rejects like any other wrong length.
std::int64_t characterCount(const std::string& text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return static_cast<std::int64_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return -1;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    it->setText(u);
    std::int64_t n = 0;
    for (it->first(); it->next() != icu::BreakIterator::DONE;) ++n;
    return n;
}

// Truncates instead of rounding, so 0.5 gives 127. Nothing is clamped: 1.5 gives 382, which prints
// as three hex digits.
std::int64_t byteOf(double component) { return static_cast<std::int64_t>(std::trunc(component * 255)); }

std::string formatHex(const HexPlatformAgnosticColor::RGBAComponents& c, bool omitOpaqueAlpha) {
    std::int64_t alphaByte = byteOf(c.opacity);
    auto ll = [](std::int64_t v) { return static_cast<long long>(v); };
    // Each value can take up to 16 hex digits when negative, so four of them with the sign and
    // terminator need 66 characters.
    char buf[96];
    if (omitOpaqueAlpha && alphaByte > 254)
        std::snprintf(buf, sizeof buf, "#%02llX%02llX%02llX", ll(c.red), ll(c.green), ll(c.blue));
    else
        std::snprintf(buf, sizeof buf, "#%02llX%02llX%02llX%02llX", ll(c.red), ll(c.green), ll(c.blue), ll(alphaByte));
    return buf;
}

}  // namespace

std::optional<std::uint64_t> scanHexLongLong(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isScannerSkipped(text, i)) {
    }
    // The prefix is skipped only when a hex digit follows. A bare "0x" is read as the digit 0,
    // with the scan stopping at the x.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigit(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    bool any = false, overflow = false;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        any = true;
        // Tested before the shift: if the top four bits are in use, another digit would push them
        // out. Scanning goes on to the last digit and the result is then the largest 64-bit value.
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
        value = (value << 4) | static_cast<std::uint64_t>(hexDigit(text[i]));
    }
    if (!any) return std::nullopt;
    return overflow ? std::numeric_limits<std::uint64_t>::max() : value;
}

// Falls back to the colour's own components when it can't be converted to sRGB. Two components are
// read as grey and alpha, with the grey repeated; a count of one or three gives no answer.
std::optional<SRGBAComponents> sRGBAComponents(const NSColor& color) {
    auto converted = color.usingColorSpace(NSColor::ColorSpace::sRGB);
    std::vector<double> k = converted ? converted->cgColorComponents() : color.cgColorComponents();
    if (k.size() == 2) return SRGBAComponents{k[0], k[0], k[0], k[1]};
    if (k.size() >= 4) return SRGBAComponents{k[0], k[1], k[2], k[3]};
    return std::nullopt;
}

// Reads the low 24 bits only, so 0xFF8000 gives red 1, green about 0.5 and blue 0. Alpha comes
// solely from the argument.
NSColor nsColorFromHex(std::uint64_t hex, double alpha) {
    return NSColor::sRGB(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha);
}

std::optional<NSColor> nsColorFromHexString(std::string_view text) {
    auto parsed = HexPlatformAgnosticColor::parseHexString(text);
    if (!parsed) return std::nullopt;
    return nsColorFromHex(parsed->rgb, parsed->opacity);
}

std::optional<HexPlatformAgnosticColor::RGBAComponents> HexPlatformAgnosticColor::RGBAComponents::make(
    const NSColor& color) {
    auto c = sRGBAComponents(color);
    if (!c) return std::nullopt;
    return RGBAComponents{byteOf(c->red), byteOf(c->green), byteOf(c->blue), c->alpha};
}

// Text that fails validation becomes empty, has no digits and gives no colour. "#FF800080" becomes
// eight characters: the upper 24 bits, FF8000, are the colour and the last byte, 80, gives opacity
// 128/255, about 0.5. Six characters mean full opacity.
std::optional<HexPlatformAgnosticColor::Parsed> HexPlatformAgnosticColor::parseHexString(std::string_view text) {
    auto trimmed = validatedTrimmed(text, [](char32_t) { return true; }, true);
    std::string cleaned;
    for (char c : trimmed.value_or(std::string())) {
        if (c != '#') cleaned.push_back(c);
    }
    auto value = scanHexLongLong(cleaned);
    if (!value) return std::nullopt;
    switch (characterCount(cleaned)) {
    case 8: return Parsed{static_cast<std::uint32_t>(*value >> 8), static_cast<double>(*value & 0xFF) / 255};
    case 6: return Parsed{static_cast<std::uint32_t>(*value), 1.0};
    default: return std::nullopt;
    }
}

std::optional<std::string> HexPlatformAgnosticColor::hexString(const NSColor& color, bool omitOpaqueAlpha) {
    auto c = RGBAComponents::make(color);
    if (!c) return std::nullopt;
    return formatHex(*c, omitOpaqueAlpha);
}

namespace {
std::optional<HexPlatformAgnosticColor::RGBAComponents> fromParsed(
    const std::optional<HexPlatformAgnosticColor::Parsed>& p) {
    if (!p) return std::nullopt;
    return HexPlatformAgnosticColor::RGBAComponents{(p->rgb >> 16) & 0xFF, (p->rgb >> 8) & 0xFF, p->rgb & 0xFF,
                                                    p->opacity};
}
}  // namespace

// Goes through hex text, so opacity is cut to a step of 1/255: 0.5 is stored as 127/255.
// Components beyond the byte range can make the text the wrong length, and the value then holds no
// colour.
HexPlatformAgnosticColor::HexPlatformAgnosticColor(const std::optional<NSColor>& color) {
    if (!color) return;
    auto text = hexString(*color, true);
    if (!text) return;
    color_ = fromParsed(parseHexString(*text));
}

std::optional<NSColor> HexPlatformAgnosticColor::platformColor() const {
    if (!color_) return std::nullopt;
    return NSColor::sRGB(static_cast<double>(color_->red) / 255, static_cast<double>(color_->green) / 255,
                         static_cast<double>(color_->blue) / 255, color_->opacity);
}

// Unlike the constructor this skips the text form, so an opacity of 0.5 stays exactly 0.5.
void HexPlatformAgnosticColor::setPlatformColor(const std::optional<NSColor>& color) {
    color_ = color ? RGBAComponents::make(*color) : std::nullopt;
}

HexPlatformAgnosticColor HexPlatformAgnosticColor::decode(Decoder& decoder) {
    auto container = decoder.singleValueContainer();
    HexPlatformAgnosticColor value;
    if (container.decodeNil()) return value;
    // Text that can't be parsed gives a value without a colour, just as nil does.
    value.color_ = fromParsed(parseHexString(container.decodeString()));
    return value;
}

void HexPlatformAgnosticColor::encode(Encoder& encoder) const {
    auto container = encoder.singleValueContainer();
    if (!color_) return container.encodeNil();
    // The stored components, not a float round trip of them.
    container.encodeString(formatHex(*color_, true));
}

}  // namespace nvk

std::size_t std::hash<nvk::HexPlatformAgnosticColor::RGBAComponents>::operator()(
    const nvk::HexPlatformAgnosticColor::RGBAComponents& c) const noexcept {
    std::size_t h = std::hash<std::int64_t>()(c.red);
    // Each step depends on the hash so far, so the order of components matters and swapping red
    // and green normally changes the result.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>()(c.green));
    mix(std::hash<std::int64_t>()(c.blue));
    // Zero and negative zero compare equal but may hash differently, so both are hashed as 0.0.
    mix(std::hash<double>()(c.opacity == 0 ? 0.0 : c.opacity));
    return h;
}

std::size_t std::hash<nvk::HexPlatformAgnosticColor>::operator()(const nvk::HexPlatformAgnosticColor& c) const noexcept {
    if (!c.color()) return 0;
    // The shift clears the lowest bit and the 1 sets it, so a present colour never hashes to 0,
    // the value for no colour.
    return 1 ^ (std::hash<nvk::HexPlatformAgnosticColor::RGBAComponents>()(*c.color()) << 1);
}
