/*
 * Derives a response's expected length and media type from its HTTP header fields and finds fields
 * by name without regard to case. Both values are worked out once, while the HTTP response is
 * constructed, and handed to the base class; later lookups read the stored fields. An absent or
 * malformed length becomes -1, an absent type nullopt.
 */
#include "nvk/URLResponse.h"

#include <algorithm>
#include <cctype>

namespace nvk {

URLResponse::URLResponse(URL url, std::int64_t expectedContentLength, std::optional<std::string> mimeType)
    : url_(std::move(url)), expectedContentLength_(expectedContentLength), mimeType_(std::move(mimeType)) {}

URLResponse::~URLResponse() = default;

const HTTPURLResponse* URLResponse::asHTTP() const noexcept { return dynamic_cast<const HTTPURLResponse*>(this); }

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::int64_t contentLength(const HTTPURLResponse::HeaderFields& fields) {
    for (const auto& [name, value] : fields) {
        if (!equalsIgnoringCase(name, "Content-Length")) continue;
        if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return -1;
        }
        // The largest 64-bit value has 19 digits, so any 18 digits fit and stoll cannot throw for
        // range.
        if (value.size() > 18) return -1;
        return std::stoll(value);
    }
    return -1;
}

std::optional<std::string> mediaType(const HTTPURLResponse::HeaderFields& fields) {
    for (const auto& [name, value] : fields) {
        if (!equalsIgnoringCase(name, "Content-Type")) continue;
        // "Text/HTML ; charset=utf-8" ends as "text/html": cut at the semicolon, trimmed at the
        // end, then lowered.
        std::string type = value.substr(0, value.find(';'));
        while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (type.empty()) return std::nullopt;
        return type;
    }
    return std::nullopt;
}

}  // namespace

// The base is initialised before the members, so both helpers read headerFields before the last
// initialiser moves it away.
HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, HeaderFields headerFields)
    : URLResponse(std::move(url), contentLength(headerFields), mediaType(headerFields)),
      statusCode_(statusCode),
      headerFields_(std::move(headerFields)) {}

// Repeated fields are joined in stored order, "a" and "b" giving "a, b"; an empty field still
// counts as present.
std::optional<std::string> HTTPURLResponse::value(std::string_view headerField) const {
    std::optional<std::string> result;
    for (const auto& [name, value] : headerFields_) {
        if (!equalsIgnoringCase(name, headerField)) continue;
        if (result) {
            *result += ", ";
            *result += value;
        } else {
            result = value;
        }
    }
    return result;
}

}  // namespace nvk
