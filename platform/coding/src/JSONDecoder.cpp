#include "CodingInternals.h"
#include "JSONTreeBuilder.h"
#include "JSONTreeReader.h"

#include <cstring>

namespace nvk {

namespace {

// Walking and copying the tree recurse once per nesting level; count levels
// first so that outside input cannot run the stack out.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        const char c = *at++;
        if (c == '"') {
            // To the quote that no odd run of backslashes escapes; most of
            // a body is inside strings.
            const char* const start = at;
            while (true) {
                const auto* quote = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
                if (!quote) return false;
                std::size_t backslashes = 0;
                for (const char* p = quote; p > start && p[-1] == '\\'; --p) ++backslashes;
                at = quote + 1;
                if (backslashes % 2 == 0) break;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

DecodingError notValidJSON(std::string reason) {
    return DecodingError::dataCorrupted(
        {{}, "The given data was not valid JSON.",
         std::make_shared<Error>(std::string(kCocoaErrorDomain), 3840, std::move(reason))});
}

// Where the parser stopped: the byte offset (1-based, the last byte read)
// with its line and column. Never the text read, which may be a secret
// (a token answer) and goes into errors that are logged.
std::string positionOf(std::string_view text, std::size_t byte) {
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "byte " + std::to_string(byte) + " (line " + std::to_string(line) + ", column " +
           std::to_string(byte - lineStart) + ")";
}

}  // namespace

nlohmann::json JSONDecoder::parse(std::string_view text, std::size_t maxNestingDepth) {
    // nlohmann's lexer takes a NUL for the end of the input and would accept
    // what comes before it; JSON allows no raw NUL anywhere, strings included.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        throw notValidJSON("Unexpected NUL byte at offset " + std::to_string(nul) + ".");
    }
    if (nestsDeeperThan(text, maxNestingDepth)) throw notValidJSON("Too many nested arrays or dictionaries.");
    nlohmann::json root;
    if (detail::readJSONTree(text, root)) return root;
    root = nlohmann::json();
    detail::JSONTreeBuilder builder(root);
    try {
        nlohmann::json::sax_parse(text, &builder);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's own message quotes what it read last.
        throw notValidJSON("Unexpected input at " + positionOf(text, error.byte) + ".");
    } catch (const nlohmann::json::exception& error) {
        throw notValidJSON("Unreadable JSON (parser error " + std::to_string(error.id) + ").");
    }
    return root;
}

void JSONDecoder::run(std::string_view text, const std::function<void(Decoder&)>& body) const {
    runTree(parse(text), body);
}

void JSONDecoder::runTree(const nlohmann::json& tree, const std::function<void(Decoder&)>& body) const {
    const detail::DecodingContext context(*this);
    Decoder decoder(tree, context, nullptr, {});
    body(decoder);
}

}  // namespace nvk
