#include "CompressedTable.h"

#include "nvk/LZFSETable.h"

#include "nvk/JSON.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace nvk {
namespace {

using json = nlohmann::json;

// The reader's message quotes the token it stopped in, which can be the
// rest of the text (an unclosed string); the message ends up in logs.
constexpr std::size_t kMaxMessageSize = 512;

std::string boundedMessage(const char* message) {
    std::string text(message);
    if (text.size() <= kMaxMessageSize) return text;
    std::size_t cut = kMaxMessageSize;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 sequence
    text.resize(cut);
    return text;
}

// Builds the table straight from the parser's events instead of a document
// tree: a tree costs tens of bytes per nested value, so a few kilobytes of
// stream that expand to 256 MiB of "[[[[" would need gigabytes, while this
// holds only the top-level strings and one bit per open container (inside
// the parser). The outcome is the tree's: the whole text is checked as JSON
// first, then the top level must be an object or an array, then an object
// whose values, after duplicate keys kept their last value, are all strings.
//
// Nesting is bounded as the platform's JSON reader bounds it: the parser
// keeps state per open container, so 200 MiB of "[" would otherwise cost
// hundreds of megabytes before the text is found wanting. A string table
// never nests at all.
class TableBuilder final : public nlohmann::json_sax<json> {
public:
    static constexpr std::size_t kMaxNestingDepth = 512;

    enum class TopLevel { none, scalar, array, object };

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool string(string_t& value) override {
        if (depth_ == 0) top_ = TopLevel::scalar;
        if (depth_ != 1 || top_ != TopLevel::object) return true;
        invalidKeys_.erase(key_);
        strings_.insert_or_assign(std::move(key_), std::move(value));
        return true;
    }

    bool start_object(std::size_t) override { return open(TopLevel::object); }
    bool start_array(std::size_t) override { return open(TopLevel::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& value) override {
        if (depth_ == 1) key_ = std::move(value);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        parseError_ = boundedMessage(error.what());
        return false;
    }

    TopLevel topLevel() const { return top_; }
    bool allValuesAreStrings() const { return invalidKeys_.empty(); }
    StringTable takeStrings() { return std::move(strings_); }
    std::string takeParseError() { return std::move(parseError_); }

private:
    bool scalar() {
        if (depth_ == 0) top_ = TopLevel::scalar;
        nonString();
        return true;
    }

    bool open(TopLevel kind) {
        if (depth_ == 0) top_ = kind;
        nonString();
        if (depth_ >= kMaxNestingDepth) {
            parseError_ = "Too many nested arrays or dictionaries";
            return false;
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    // A member value at the top level of an object that is not a string.
    void nonString() {
        if (depth_ != 1 || top_ != TopLevel::object) return;
        strings_.erase(key_);
        invalidKeys_.insert(std::move(key_));
    }

    std::size_t depth_ = 0;
    TopLevel top_ = TopLevel::none;
    std::string key_;
    StringTable strings_;
    std::unordered_set<std::string> invalidKeys_;
    std::string parseError_;
};

}  // namespace

std::variant<StringTable, StringTableFailure> parseCompressedTable(std::span<const std::uint8_t> file) {
    using Kind = StringTableFailure::Kind;
    const lzfse::TableBytes text = lzfse::decodeTable(file);

    TableBuilder builder;
    if (!json::sax_parse(text, &builder)) return StringTableFailure{Kind::failedParsingJSON, builder.takeParseError()};
    // Like the platform's JSON reader with default options: the top level
    // must be an object or an array.
    if (builder.topLevel() == TableBuilder::TopLevel::scalar) {
        return StringTableFailure{Kind::failedParsingJSON, "JSON text did not start with array or object"};
    }
    if (builder.topLevel() != TableBuilder::TopLevel::object || !builder.allValuesAreStrings()) {
        return StringTableFailure{Kind::invalidJSONContent, {}};
    }
    return builder.takeStrings();
}

}  // namespace nvk
