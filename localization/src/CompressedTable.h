#pragma once
// The body of SmallStrings::loadCache once the file is read: decodes a table
// file (lzfse::decodeTable, as SmallStrings::decompress) and parses it as a
// JSON object whose values are all strings. Pure and reentrant; depends only
// on the decoder and the JSON library, so the fuzz target drives it alone.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace nvk {

struct StringTableHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Key to translated text, looked up by string_view. A duplicate key in the
// file keeps its last value.
using StringTable = std::unordered_map<std::string, std::string, StringTableHash, std::equal_to<>>;

struct StringTableFailure {
    enum class Kind {
        failedParsingJSON,   // not a JSON document with an object or array at the top
        invalidJSONContent,  // JSON, but not an object whose values are all strings
    };
    Kind kind;
    std::string message;  // the JSON reader's, for failedParsingJSON; at most 512 bytes
};

// Throws only std::bad_alloc.
std::variant<StringTable, StringTableFailure> parseCompressedTable(std::span<const std::uint8_t> file);

}  // namespace nvk
