#include "CodingInternals.h"

namespace nvk {

namespace {

// The parser recurses once per nesting level; count levels first so that
// outside input cannot run the stack out.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

nlohmann::json JSONDecoder::parse(std::string_view text) {
    if (nestsDeeperThan(text, kMaxNestingDepth)) {
        throw DecodingError::dataCorrupted({{}, "The given data was not valid JSON.",
                                            std::make_shared<Error>(std::string(kCocoaErrorDomain), 3840,
                                                                    "Too many nested arrays or dictionaries.")});
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError::dataCorrupted(
            {{}, "The given data was not valid JSON.",
             std::make_shared<Error>(std::string(kCocoaErrorDomain), 3840, error.what())});
    }
}

void JSONDecoder::run(std::string_view text, const std::function<void(Decoder&)>& body) const {
    runTree(parse(text), body);
}

void JSONDecoder::runTree(const nlohmann::json& tree, const std::function<void(Decoder&)>& body) const {
    const detail::DecodingContext context{*this};
    Decoder decoder(tree, context, nullptr, std::nullopt);
    body(decoder);
}

}  // namespace nvk
