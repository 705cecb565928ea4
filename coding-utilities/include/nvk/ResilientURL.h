#pragma once
// A URL from a server that never fails to decode: a string with a scheme
// and a host (or a tel/sms link, which has no host) is valid; anything else
// is kept as invalid(string, parse error) and written back unchanged.
// Equality and hashing ignore the error. A plain value.

#include "nvk/Codable.h"
#include "nvk/Error.h"
#include "nvk/URL.h"

#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class ResilientURL {
public:
    explicit ResilientURL(std::string_view string);  // init(string:)

    bool isValid() const noexcept { return url_.has_value(); }
    const std::optional<URL>& url() const noexcept { return url_; }
    // The URL, or throws the stored parse error.
    const URL& get() const;
    const ErrorPtr& error() const noexcept { return error_; }

    std::string description() const;
    std::string debugDescription() const;

    static ResilientURL decode(Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const ResilientURL& a, const ResilientURL& b) {
        return a.url_.has_value() == b.url_.has_value() && a.text() == b.text();
    }
    std::size_t hashValue() const;

private:
    const std::string& text() const { return url_ ? url_->absoluteString() : string_; }
    std::optional<URL> url_;
    std::string string_;  // as received, when invalid
    ErrorPtr error_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::ResilientURL> {
    std::size_t operator()(const nvk::ResilientURL& value) const { return value.hashValue(); }
};
