#pragma once
// The metadata of a response: the URL it came from and the announced body
// length; for HTTP, the status code and the header fields. Immutable once
// made and held as std::shared_ptr<const URLResponse>; safe to share across
// threads. HTTPURLResponse is told apart with dynamic_cast (or asHTTP()).

#include "nvk/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvk {

class HTTPURLResponse;

class URLResponse {
public:
    // expectedContentLength is -1 when the length is unknown.
    URLResponse(URL url, std::int64_t expectedContentLength, std::optional<std::string> mimeType = std::nullopt);
    virtual ~URLResponse();
    URLResponse(const URLResponse&) = default;
    URLResponse& operator=(const URLResponse&) = default;

    const URL& url() const noexcept { return url_; }
    std::int64_t expectedContentLength() const noexcept { return expectedContentLength_; }
    // The media type without parameters ("text/html"), when announced.
    const std::optional<std::string>& mimeType() const noexcept { return mimeType_; }

    const HTTPURLResponse* asHTTP() const noexcept;

private:
    URL url_;
    std::int64_t expectedContentLength_;
    std::optional<std::string> mimeType_;
};

class HTTPURLResponse final : public URLResponse {
public:
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    // Header fields in arrival order; a name given twice keeps both.
    HTTPURLResponse(URL url, int statusCode, HeaderFields headerFields);

    int statusCode() const noexcept { return statusCode_; }
    const HeaderFields& allHeaderFields() const noexcept { return headerFields_; }
    // The value of a header field, the name compared without letter case;
    // the values of a repeated field are joined with ", ".
    std::optional<std::string> value(std::string_view headerField) const;

private:
    int statusCode_;
    HeaderFields headerFields_;
};

}  // namespace nvk
