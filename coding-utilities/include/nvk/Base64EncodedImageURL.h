#pragma once
// Images carried inline as base64 data URLs ("data:image/<subtype>;base64,"
// then standard base64), for SVG (kept as text), PNG and WebP.
//
// Base64EncodedImageURL is strict: any other text fails to decode with a
// data-corrupted error at the value. ResilientBase64EncodedImageURL never
// fails on the text: a readable data URL is encoded(image), an https URL
// remote(url), anything else unknown(text, error), and each writes back
// what it read. Plain values.

#include "nvk/Codable.h"
#include "nvk/Error.h"
#include "nvk/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nvk {

class Base64EncodedImageURL {
public:
    enum class Kind { svg, png, webp };

    static Base64EncodedImageURL svg(std::string text) { return {Kind::svg, {}, std::move(text)}; }
    static Base64EncodedImageURL png(std::vector<std::uint8_t> bytes) { return {Kind::png, std::move(bytes), {}}; }
    static Base64EncodedImageURL webp(std::vector<std::uint8_t> bytes) { return {Kind::webp, std::move(bytes), {}}; }

    Kind kind() const noexcept { return kind_; }
    const std::string& svgText() const noexcept { return svg_; }
    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

    // The format's prefix and the base64 of the bytes (SVG as UTF-8).
    std::string dataURL() const;
    // Reads a data URL; throws the data-corrupted DecodingError at path.
    static Base64EncodedImageURL parse(std::string_view text, const CodingPath& path);
    // svg("<svg>"), png(3 bytes)
    std::string description() const;

    static Base64EncodedImageURL decode(Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const Base64EncodedImageURL&, const Base64EncodedImageURL&) = default;
    // The case number (svg 0, png 1, webp 2), then the payload.
    std::size_t hashValue() const;

private:
    Base64EncodedImageURL(Kind kind, std::vector<std::uint8_t> bytes, std::string svg)
        : kind_(kind), bytes_(std::move(bytes)), svg_(std::move(svg)) {}
    Kind kind_;
    std::vector<std::uint8_t> bytes_;
    std::string svg_;
};

class ResilientBase64EncodedImageURL {
public:
    struct Unknown {
        std::string text;
        ErrorPtr error;  // diagnostics only: not compared, not hashed
    };

    static ResilientBase64EncodedImageURL encoded(Base64EncodedImageURL image) { return {std::move(image)}; }
    static ResilientBase64EncodedImageURL remote(URL url) { return {std::move(url)}; }
    static ResilientBase64EncodedImageURL unknown(std::string text, ErrorPtr error) {
        return {Unknown{std::move(text), std::move(error)}};
    }
    // Classifies a text; never fails.
    static ResilientBase64EncodedImageURL classify(std::string_view text, const CodingPath& path);

    const Base64EncodedImageURL* encodedImage() const noexcept { return std::get_if<0>(&value_); }
    const URL* remoteURL() const noexcept { return std::get_if<1>(&value_); }
    const Unknown* unknownValue() const noexcept { return std::get_if<2>(&value_); }

    std::string description() const;
    std::string debugDescription() const;

    static ResilientBase64EncodedImageURL decode(Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const ResilientBase64EncodedImageURL& a, const ResilientBase64EncodedImageURL& b);
    std::size_t hashValue() const;

private:
    using Cases = std::variant<Base64EncodedImageURL, URL, Unknown>;
    ResilientBase64EncodedImageURL(Cases value) : value_(std::move(value)) {}  // NOLINT
    Cases value_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::Base64EncodedImageURL> {
    std::size_t operator()(const nvk::Base64EncodedImageURL& value) const { return value.hashValue(); }
};
template <>
struct std::hash<nvk::ResilientBase64EncodedImageURL> {
    std::size_t operator()(const nvk::ResilientBase64EncodedImageURL& value) const { return value.hashValue(); }
};
