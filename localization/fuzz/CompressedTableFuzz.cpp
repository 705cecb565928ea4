// Fuzz target for the string table loader: table file bytes (size word and
// LZFSE stream) through decompression, JSON parsing and validation, exactly
// as SmallStrings loads a file. Besides memory safety (ASan/UBSan) it checks
// the parser's promises: the outcome equals that of parsing the decoded text
// into a JSON document and checking the document (for texts small enough to
// hold as a document), a JSON failure carries the reader's message, and a
// table it accepts holds only well-formed UTF-8, since its texts go to ICU
// and Pango unchecked.

#include "CompressedTable.h"
#include "nvk/LZFSETable.h"

#include "nvk/UTF8.h"

#include "nvk/JSON.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace compressed_table_fuzz {

// A document tree takes tens of bytes per nested value.
constexpr std::size_t kMaxDocumentText = 1u << 20;

void require(bool condition) {
    if (!condition) std::abort();
}

using nvk::StringTable;
using nvk::StringTableFailure;
using Outcome = std::variant<StringTable, StringTableFailure>;

// The same text checked as a whole document.
Outcome parseAsDocument(const nvk::lzfse::TableBytes& text) {
    using Kind = StringTableFailure::Kind;
    // The table parser stops at the 513th nested container, as the platform
    // reader does; the document check stops at the same event.
    struct TooDeep {};
    const auto limitNesting = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= 512) throw TooDeep{};
        return true;
    };
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text, limitNesting);
    } catch (const nlohmann::json::exception& error) {
        return StringTableFailure{Kind::failedParsingJSON, error.what()};
    } catch (const TooDeep&) {
        return StringTableFailure{Kind::failedParsingJSON, "Too many nested arrays or dictionaries"};
    }
    if (!document.is_object() && !document.is_array()) {
        return StringTableFailure{Kind::failedParsingJSON, "JSON text did not start with array or object"};
    }
    if (!document.is_object()) return StringTableFailure{Kind::invalidJSONContent, {}};
    StringTable strings;
    for (auto& [key, value] : document.items()) {
        if (!value.is_string()) return StringTableFailure{Kind::invalidJSONContent, {}};
        strings.emplace(key, value.get<std::string>());
    }
    return strings;
}

bool sameOutcome(const Outcome& a, const Outcome& b) {
    if (a.index() != b.index()) return false;
    if (const auto* table = std::get_if<StringTable>(&a)) return *table == std::get<StringTable>(b);
    const auto& failure = std::get<StringTableFailure>(a);
    const auto& other = std::get<StringTableFailure>(b);
    // The parser cuts long reader messages.
    return failure.kind == other.kind && failure.message.size() <= 512 && other.message.starts_with(failure.message);
}

}  // namespace compressed_table_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace compressed_table_fuzz;
    const std::span<const std::uint8_t> file(data, size);
    const Outcome parsed = nvk::parseCompressedTable(file);
    if (const auto* failure = std::get_if<StringTableFailure>(&parsed)) {
        require(failure->kind == StringTableFailure::Kind::invalidJSONContent || !failure->message.empty());
    } else {
        for (const auto& [key, value] : std::get<StringTable>(parsed)) require(nvk::isWellFormedUTF8(key) && nvk::isWellFormedUTF8(value));
    }
    if (const auto text = nvk::lzfse::decodeTable(file); text.size() <= kMaxDocumentText) {
        require(sameOutcome(parsed, parseAsDocument(text)));
    }
    return 0;
}
