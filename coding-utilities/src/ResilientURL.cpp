/*
 * Sorts a string into a usable URL or kept text with an error. The constructor decides once,
 * setting either url_ or both string_ and error_, and the other methods read that state;
 * description, encoding and hashing share the string that text() picks.
 */
#include "nvk/ResilientURL.h"

#include <algorithm>
#include <functional>

namespace nvk {

namespace {

std::string lowercasedScheme(const URL& url) {
    std::string scheme = url.scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return scheme;
}

}  // namespace

ResilientURL::ResilientURL(std::string_view string) {
    auto parsed = URL::parse(string);
    // An empty host counts as no host, so such a URL must pass the scheme check below to be valid.
    if (parsed && parsed->host() && !parsed->host()->empty()) {
        url_ = std::move(parsed);
        return;
    }
    // Telephone and text-message links have no host.
    if (parsed) {
        const std::string scheme = lowercasedScheme(*parsed);
        if (scheme == "tel" || scheme == "sms") {
            url_ = std::move(parsed);
            return;
        }
    }
    // Set before the error is built, because the message reads string_.
    string_ = std::string(string);
    error_ = std::make_shared<Error>(std::string(kCocoaErrorDomain), 2048,
                                     "Cannot parse \"" + string_ + "\" as a URL with a scheme and a host.");
}

const URL& ResilientURL::get() const {
    // error_ is set whenever url_ is empty. raise must not return here, since the next line
    // dereferences url_.
    if (!url_) error_->raise();
    return *url_;
}

std::string ResilientURL::description() const { return text(); }

std::string ResilientURL::debugDescription() const {
    if (url_) return "ResilientURL.valid(" + url_->absoluteString() + ")";
    return "ResilientURL.invalid(" + string_ + ", " + error_->description() + ")";
}

ResilientURL ResilientURL::decode(Decoder& decoder) {
    return ResilientURL(decoder.singleValueContainer().decodeString());
}

void ResilientURL::encode(Encoder& encoder) const { encoder.singleValueContainer().encodeString(text()); }

std::size_t ResilientURL::hashValue() const { return std::hash<std::string>{}(text()); }

}  // namespace nvk
