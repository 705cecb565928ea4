#pragma once
// The body of a failed response, parsed at most once for every shape the
// API client tries on it (the region block, the edge network's error, the
// detail errors, the API's error envelope): a body of some kilobytes costs
// far more to parse than to read into any one shape. The text is parsed
// with JSONDecoder::parse on the first decoded() call; a body that is no
// JSON decodes as no shape. Not thread-safe; one per response. The bytes
// must outlive it.

#include "nvk/APICoding.h"
#include "nvk/CodingError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace nvk {

class ParsedErrorBody {
public:
    explicit ParsedErrorBody(std::span<const std::uint8_t> body);
    ~ParsedErrorBody();
    ParsedErrorBody(const ParsedErrorBody&) = delete;
    ParsedErrorBody& operator=(const ParsedErrorBody&) = delete;

    std::span<const std::uint8_t> bytes() const noexcept { return body_; }
    // The parsed tree, or null when the body is no JSON.
    const nlohmann::json* tree() const;

    // The body as T (APICoding::decoder()), or none when it is not of that
    // shape. Errors other than decoding errors propagate.
    template <class T>
    std::optional<T> decoded() const {
        const auto* parsed = tree();
        if (parsed == nullptr) return std::nullopt;
        try {
            return APICoding::decoder().decodeTree<T>(*parsed);
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    }

private:
    std::span<const std::uint8_t> body_;
    mutable bool parsed_ = false;
    mutable std::unique_ptr<nlohmann::json> tree_;
};

}  // namespace nvk
