/*
 * Turns base64 image data URLs into typed values and back. Base64EncodedImageURL::parse matches
 * the text against a fixed table of prefixes, decodes the payload, and keeps SVG as text and the
 * other kinds as bytes; dataURL rebuilds the string from the same table.
 * ResilientBase64EncodedImageURL::classify wraps parse so that a string it refuses becomes a
 * remote https URL or, failing that, the raw text together with the parse error.
 */
#include "nvk/Base64EncodedImageURL.h"
#include "nvk/CodingBase64.h"
#include "nvk/CodingError.h"

#include <array>
#include <functional>
#include <string_view>

namespace nvk {

namespace {

struct ImageFormat {
    Base64EncodedImageURL::Kind kind;
    std::string_view name;
    // Runs through the comma, so that what follows it in a matching text is payload alone.
    // Matching is exact, including case.
    std::string_view prefix;
};

// Tried in this order.
constexpr std::array<ImageFormat, 3> kImageFormats{{
    {Base64EncodedImageURL::Kind::svg, "svg", "data:image/svg+xml;base64,"},
    {Base64EncodedImageURL::Kind::png, "png", "data:image/png;base64,"},
    {Base64EncodedImageURL::Kind::webp, "webp", "data:image/webp;base64,"},
}};

// Uses the enumerator's number as the row index, so the table rows must stay in the numeric order
// of Kind, starting at 0.
const ImageFormat& imageFormat(Base64EncodedImageURL::Kind kind) { return kImageFormats[static_cast<std::size_t>(kind)]; }

// Invalid sequences become U+FFFD, one per maximal bad subpart.
std::string utf8Repaired(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b = bytes[i];
        std::size_t length = 0;
        // These bounds apply to the second byte only; later bytes may be anything from 0x80 to
        // 0xBF.
        std::uint8_t low = 0x80, high = 0xBF;
        if (b < 0x80) length = 1;
        else if (b >= 0xC2 && b <= 0xDF) length = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            // The narrowed second-byte ranges refuse overlong forms (after E0 and F0), surrogates
            // (after ED) and code points above U+10FFFF (after F4).
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        // A byte that cannot start a sequence, such as a stray continuation byte, C0, C1 or F5 and
        // up, is replaced on its own.
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // Counts the bytes that fit so far. For E2 82 41 the lead wants three bytes, 82 fits and
        // 41 does not, so good ends at 2: one U+FFFD stands for E2 82, and 41 is read next as the
        // letter A.
        std::size_t good = 1;
        while (good < length && i + good < n) {
            const std::uint8_t c = bytes[i + good];
            const std::uint8_t lo = good == 1 ? low : 0x80, hi = good == 1 ? high : 0xBF;
            if (c < lo || c > hi) break;
            ++good;
        }
        if (good == length) text.append(reinterpret_cast<const char*>(&bytes[i]), length);
        else text += "\xEF\xBF\xBD";
        // good is at least 1, so the loop moves on each time, and the byte that broke a sequence
        // is not consumed but gets its own turn as a lead byte.
        i += good;
    }
    return text;
}

}  // namespace

Base64EncodedImageURL Base64EncodedImageURL::parse(std::string_view text, const CodingPath& path) {
    for (const auto& format : kImageFormats) {
        if (!text.starts_with(format.prefix)) continue;
        auto bytes = strictBase64Decoded(text.substr(format.prefix.size()));
        // Once a prefix has matched, a bad payload is final: the remaining formats are not tried.
        if (!bytes) {
            throw DecodingError::dataCorrupted(
                {path, "Failed to decode base64 " + std::string(format.name) + " data URL", nullptr});
        }
        // Repair replaces bad bytes, so an SVG that was not valid UTF-8 does not encode back to
        // the payload it came from.
        if (format.kind == Kind::svg) return svg(utf8Repaired(*bytes));
        return {format.kind, std::move(*bytes), {}};
    }
    // Quotes only the part before the first comma, which keeps a long payload out of the message.
    // Without a comma, find returns npos and the whole text is quoted.
    const std::string_view found = text.substr(0, text.find(','));
    throw DecodingError::dataCorrupted(
        {path, "Unsupported or missing image format in data URL. Found prefix: \"" + std::string(found) + "\"",
         nullptr});
}

std::string Base64EncodedImageURL::dataURL() const {
    const auto& format = imageFormat(kind_);
    std::string text(format.prefix);
    if (kind_ == Kind::svg) {
        text += base64EncodedString({reinterpret_cast<const std::uint8_t*>(svg_.data()), svg_.size()});
    } else {
        text += base64EncodedString(bytes_);
    }
    return text;
}

std::string Base64EncodedImageURL::description() const {
    const std::string name(imageFormat(kind_).name);
    if (kind_ == Kind::svg) return name + "(\"" + svg_ + "\")";
    return name + "(" + std::to_string(bytes_.size()) + " bytes)";
}

Base64EncodedImageURL Base64EncodedImageURL::decode(Decoder& decoder) {
    const auto container = decoder.singleValueContainer();
    return parse(container.decodeString(), container.codingPath());
}

void Base64EncodedImageURL::encode(Encoder& encoder) const { encoder.singleValueContainer().encodeString(dataURL()); }

// Starts from the kind, so that the same payload under two kinds tends to hash differently, then
// mixes in the hash of whichever payload member that kind uses.
std::size_t Base64EncodedImageURL::hashValue() const {
    std::size_t seed = static_cast<std::size_t>(kind_);
    const std::size_t payload =
        kind_ == Kind::svg ? std::hash<std::string>{}(svg_)
                           : std::hash<std::string_view>{}({reinterpret_cast<const char*>(bytes_.data()), bytes_.size()});
    seed ^= payload + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

ResilientBase64EncodedImageURL ResilientBase64EncodedImageURL::classify(std::string_view text, const CodingPath& path) {
    try {
        return encoded(Base64EncodedImageURL::parse(text, path));
    } catch (const DecodingError& error) {
        // A URL is tried only after the image parse has failed, so a well-formed image data URL
        // does not reach this point.
        if (auto url = URL::parse(text)) {
            std::string scheme = url->scheme();
            // Lowercases ASCII letters in a copy of the scheme, so "HTTPS" is accepted too while
            // the URL itself is passed on as parsed.
            for (auto& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            if (scheme == "https") return remote(std::move(*url));
        }
        // The caught error is only a reference that ends with the handler, so the unknown case
        // stores a clone.
        return unknown(std::string(text), error.clone());
    }
}

std::string ResilientBase64EncodedImageURL::description() const {
    if (const auto* image = encodedImage()) return image->description();
    if (const auto* url = remoteURL()) return url->absoluteString();
    return unknownValue()->text;
}

std::string ResilientBase64EncodedImageURL::debugDescription() const {
    if (const auto* image = encodedImage()) return "ResilientBase64EncodedImageURL.encoded(" + image->description() + ")";
    if (const auto* url = remoteURL()) return "ResilientBase64EncodedImageURL.remote(" + url->absoluteString() + ")";
    const auto* unknownCase = unknownValue();
    return "ResilientBase64EncodedImageURL.unknown(" + unknownCase->text + ", " + unknownCase->error->description() + ")";
}

ResilientBase64EncodedImageURL ResilientBase64EncodedImageURL::decode(Decoder& decoder) {
    const auto container = decoder.singleValueContainer();
    // The string is read before classify and its try block, so a value that is not a string still
    // fails to decode; only the content of a string is handled leniently.
    return classify(container.decodeString(), container.codingPath());
}

void ResilientBase64EncodedImageURL::encode(Encoder& encoder) const {
    const auto container = encoder.singleValueContainer();
    if (const auto* image = encodedImage()) container.encodeString(image->dataURL());
    else if (const auto* url = remoteURL()) container.encodeString(url->absoluteString());
    else container.encodeString(unknownValue()->text);
}

bool operator==(const ResilientBase64EncodedImageURL& a, const ResilientBase64EncodedImageURL& b) {
    // With equal indexes both sides hold the same alternative, which is what makes the
    // dereferences of b below valid.
    if (a.value_.index() != b.value_.index()) return false;
    if (const auto* image = a.encodedImage()) return *image == *b.encodedImage();
    if (const auto* url = a.remoteURL()) return *url == *b.remoteURL();
    // The stored error takes no part in equality, and hashValue leaves it out as well, so equal
    // values hash alike.
    return a.unknownValue()->text == b.unknownValue()->text;
}

std::size_t ResilientBase64EncodedImageURL::hashValue() const {
    if (const auto* image = encodedImage()) return image->hashValue();
    if (const auto* url = remoteURL()) return std::hash<URL>{}(*url);
    return std::hash<std::string>{}(unknownValue()->text);
}

}  // namespace nvk
