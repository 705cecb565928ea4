#include "JSONTreeReader.h"

#include "JSONTreeBuilder.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace nvk::detail {

namespace {

// UTF-8 of U+D800...U+DFFF: RapidJSON writes a lone "\uDC00" escape out
// as these bytes, where nlohmann refuses the text.
bool holdsSurrogate(const char* text, std::size_t length) {
    const char* at = text;
    const char* const end = text + length;
    while ((at = static_cast<const char*>(std::memchr(at, '\xED', static_cast<std::size_t>(end - at))))) {
        if (++at < end && static_cast<unsigned char>(*at) >= 0xA0) return true;
    }
    return false;
}

class Handler {
public:
    explicit Handler(nlohmann::json& root) : builder_(root) {}

    bool Null() { return builder_.null(); }
    bool Bool(bool value) { return builder_.boolean(value); }
    // Numbers come as text (kParseNumbersAsStringsFlag) and are typed as
    // nlohmann types them: an integer literal is unsigned, or signed when it
    // has a minus sign, when it fits; anything else is a double.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const char* const end = text + length;
        if (std::string_view(text, length).find_first_of(".eE") == std::string_view::npos) {
            if (*text == '-') {
                std::int64_t value = 0;
                if (std::from_chars(text, end, value).ec == std::errc()) return builder_.number_integer(value);
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(text, end, value).ec == std::errc()) return builder_.number_unsigned(value);
            }
        }
        double value = 0;
        // Out of range either way (nlohmann refuses an overflow and reads an
        // underflow as strtod does): declined.
        const auto [stop, error] = std::from_chars(text, end, value);
        if (error != std::errc() || stop != end || !std::isfinite(value)) return false;
        return builder_.number_float(value, empty_);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (holdsSurrogate(text, length)) return false;
        std::string value(text, length);
        return builder_.string(value);
    }
    bool StartObject() { return builder_.start_object(0); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (holdsSurrogate(text, length)) return false;
        std::string key(text, length);
        return builder_.key(key);
    }
    bool EndObject(rapidjson::SizeType) { return builder_.end_object(); }
    bool StartArray() { return builder_.start_array(0); }
    bool EndArray(rapidjson::SizeType) { return builder_.end_array(); }

private:
    JSONTreeBuilder builder_;
    const std::string empty_;
};

}  // namespace

bool readJSONTree(std::string_view text, nlohmann::json& root) {
    constexpr unsigned kFlags =
        rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
    rapidjson::MemoryStream stream(text.data(), text.size());
    Handler handler(root);
    rapidjson::Reader reader;
    return !reader.Parse<kFlags>(stream, handler).IsError();
}

}  // namespace nvk::detail
