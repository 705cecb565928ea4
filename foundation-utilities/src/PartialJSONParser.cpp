/*
 * Reads JSON that may stop at any point and returns the members read so far instead of an error.
 * parse first makes the input well-formed UTF-8, then a single-use Reader walks it by character,
 * with readValue, readObject and readArray calling one another for nested values. A value that
 * can't be read ends the container around it, but that container still counts as read and keeps
 * its earlier entries. With attribute syntax allowed, a bare list such as a=1 b='x' is read too.
 * Separately, isComplete judges by its braces whether a text is finished, without building values.
 */
#include "nvk/PartialJSONParser.h"

#include "JSONText.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace nvk {

namespace partial_json_detail {

// Why a read stopped. The reasons never leave the parser; they only decide
// how far each container reads.
enum class Failure {
    invalidCharacter,
    invalidNumber,
    invalidLiteral,
    unexpectedEndOfInput,
    partialCompletionsNotSupported,
    unknownError,
    nestingTooDeep,
};

// The leading byte carries the length mark and the high bits, each further byte six bits: U+20AC
// becomes E2 82 AC. Surrogates must not be passed in, as their bytes would be ill-formed UTF-8;
// readString filters them out first.
void appendScalar(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

// Four characters read as an unsigned 16-bit hexadecimal number (an
// optional "+" sign allowed, as the platform's integer reader does).
std::optional<std::uint16_t> hexValue(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint16_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops at the first character that isn't a hex digit, so the end pointer is
    // checked too: 12G4 would otherwise pass as 0x12.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

class Reader {
public:
    Reader(std::string_view input, const PartialJSONParser::PartialStringPolicy& strings, bool attributes)
        : input_(input), bounds_(json_text::characterBoundaries(input)), strings_(strings),
          attributes_(attributes) {}

    // The first character after any whitespace picks the syntax. readObject stores an object
    // whatever happens, so the dereference below holds. Without attribute syntax, input that
    // doesn't open with a brace, such as [1], gives an empty object.
    JSONValue::Object readTopLevel() {
        skipWhitespace();
        if (is('{')) {
            JSONValue value;
            readObject(value);
            return *value.object();
        }
        if (attributes_) return readAttributeList();
        return {};
    }

private:
    // The bounds hold one offset more than there are characters, the last being the end of the
    // text: ab gives 0, 1, 2 and a count of 2. position_ indexes characters, not bytes.
    std::size_t count() const { return bounds_.size() - 1; }
    bool atEnd() const { return position_ >= count(); }
    std::string_view character(std::size_t at) const {
        return input_.substr(bounds_[at], bounds_[at + 1] - bounds_[at]);
    }
    std::string_view current() const { return character(position_); }
    bool is(char c) const {
        if (atEnd()) return false;
        const auto text = current();
        return text.size() == 1 && text[0] == c;
    }
    void skipWhitespace() {
        while (!atEnd() && json_text::isWhiteSpace(json_text::firstScalar(current()))) ++position_;
    }
    void optional(char c) {
        if (is(c)) ++position_;
    }
    bool match(char c) {
        if (!is(c)) return false;
        ++position_;
        return true;
    }
    bool fail(Failure failure) {
        failure_ = failure;
        return false;
    }

    bool readValue(JSONValue& out) {
        if (atEnd()) return fail(Failure::unexpectedEndOfInput);
        if (is('{') || is('[')) {
            // Nesting is recursion on the call stack, so this check bounds the stack depth. It
            // counts the containers already open around the value.
            if (depth_ >= JSONValue::kMaximumDepth) return fail(Failure::nestingTooDeep);
            if (is('{')) {
                readObject(out);
            } else {
                readArray(out);
            }
            return true;
        }
        if (is('"') || is('\'')) {
            if (is('\'') && !attributes_) return fail(Failure::invalidCharacter);
            std::string text;
            if (!readString(text, false, current()[0])) return false;
            out = std::move(text);
            return true;
        }
        if (is('t')) return readLiteral("true", true, out);
        if (is('f')) return readLiteral("false", false, out);
        if (is('n')) return readLiteral("null", nullptr, out);
        if (is('-') || (current().size() == 1 && current()[0] >= '0' && current()[0] <= '9')) {
            return readNumber(out);
        }
        return fail(Failure::invalidCharacter);
    }

    bool readLiteral(std::string_view word, JSONValue value, JSONValue& out) {
        // A literal has to be there in full, so a cut-off tru is dropped. The subtraction can't
        // wrap, because the caller has seen a character at position_.
        if (count() - position_ < word.size()) return fail(Failure::invalidLiteral);
        for (std::size_t i = 0; i < word.size(); ++i) {
            const auto text = character(position_ + i);
            if (text.size() != 1 || text[0] != word[i]) return fail(Failure::invalidLiteral);
        }
        position_ += word.size();
        out = std::move(value);
        return true;
    }

    // Ends with what was read; never fails once it is called.
    void readObject(JSONValue& out) {
        optional('{');
        skipWhitespace();
        JSONValue::Object members;
        if (match('}')) {
            out = std::move(members);
            return;
        }
        // Every way out of the loop is a break, so the decrement after it always runs and depth_
        // stays balanced; the empty object above returns before the increment.
        ++depth_;
        while (true) {
            skipWhitespace();
            std::string key;
            if (!attributes_) {
                if (!readString(key, true, '"')) break;
                skipWhitespace();
                optional(':');
            } else {
                if (!readAttributeKey(key)) break;
                skipWhitespace();
                if (atEnd() || !(is(':') || is('='))) break;
                ++position_;
            }
            skipWhitespace();
            JSONValue value;
            // The key is copied onto the path so that a cut-off string inside the value can be
            // judged by where it stands. It is popped before the result is tested, which keeps the
            // path right on failure too.
            keyPath_.push_back(key);
            const bool read = readValue(value);
            keyPath_.pop_back();
            if (!read) break;
            // A repeated key keeps its last value: {"a":1,"a":2} gives 2. A member whose value
            // failed never gets here.
            members.insert_or_assign(std::move(key), std::move(value));
            skipWhitespace();
            if (match('}')) break;
            optional(',');
        }
        --depth_;
        out = std::move(members);
    }

    void readArray(JSONValue& out) {
        optional('[');
        skipWhitespace();
        JSONValue::Array elements;
        if (match(']')) {
            out = std::move(elements);
            return;
        }
        ++depth_;
        while (true) {
            JSONValue value;
            // Elements add nothing to the key path, so strings in an array are judged by the keys
            // around it. Input that ends after a comma stops here with the elements read so far:
            // [1,2, gives 1 and 2.
            if (!readValue(value)) break;
            elements.push_back(std::move(value));
            skipWhitespace();
            if (match(']')) break;
            optional(',');
            skipWhitespace();
        }
        --depth_;
        out = std::move(elements);
    }

    JSONValue::Object readAttributeList() {
        JSONValue::Object members;
        // The list is the result's outermost container, as an object's
        // braces would be.
        depth_ = 1;
        while (true) {
            skipWhitespace();
            if (atEnd()) break;
            if (match('}')) continue;
            std::string key;
            if (!readAttributeKey(key)) break;
            skipWhitespace();
            if (atEnd() || !(is(':') || is('='))) break;
            ++position_;
            skipWhitespace();
            JSONValue value;
            // Assigning replaces the whole path, so the entry of the previous pair goes without a
            // pop; nested objects push and pop above this one.
            keyPath_.assign(1, key);
            if (!readValue(value)) break;
            members.insert_or_assign(std::move(key), std::move(value));
            skipWhitespace();
            match(',');
        }
        return members;
    }

    bool readAttributeKey(std::string& key) {
        if (atEnd()) return fail(Failure::unexpectedEndOfInput);
        if (is('"') || is('\'')) return readString(key, true, current()[0]);
        while (!atEnd()) {
            const char32_t scalar = json_text::firstScalar(current());
            // A character is judged by its first scalar but taken whole. For data-id=5 the key is
            // data-id, and the equals sign is left for the caller.
            if (!(json_text::isAlphabetic(scalar) || json_text::isNumeric(scalar) || is('_') || is('-'))) break;
            key += current();
            ++position_;
        }
        if (key.empty()) return fail(Failure::invalidCharacter);
        return true;
    }

    // A string closed by quote (the opening quote optional for double
    // quotes). A cut-off string, or one ended by an invalid escape, is kept
    // only as a value and only as the policy allows.
    bool readString(std::string& text, bool isKey, char quote) {
        if (quote == '\'' && !is('\'')) return fail(Failure::invalidCharacter);
        optional(quote);
        while (!atEnd()) {
            const auto character = current();
            ++position_;
            if (character.size() != 1) {
                text += character;
                continue;
            }
            if (character[0] == quote) return true;
            if (character[0] != '\\') {
                text += character;
                continue;
            }
            // A backslash that ends the input is dropped, and the text before it goes to cutOff.
            if (atEnd()) break;
            const auto escape = current();
            ++position_;
            if (escape.size() != 1) break;
            const char e = escape[0];
            if (quote == '\'' && e == '\'') {
                text.push_back('\'');
                continue;
            }
            if (e == '"' || e == '\\' || e == '/') {
                text.push_back(e);
            } else if (e == 'b') {
                text.push_back('\b');
            } else if (e == 'f') {
                text.push_back('\f');
            } else if (e == 'n') {
                text.push_back('\n');
            } else if (e == 'r') {
                text.push_back('\r');
            } else if (e == 't') {
                text.push_back('\t');
            } else if (e == 'u') {
                // Input that ends inside the four digits is a cut string
                // like any other: the digits are taken with it, so that no
                // container reads them as a value the text never held.
                if (count() - position_ < 4) break;
                const auto digits = input_.substr(bounds_[position_], bounds_[position_ + 4] - bounds_[position_]);
                const std::uint16_t value = hexValue(digits).value_or(0);
                if (value >= 0xDC00 && value <= 0xDFFF) break;
                if (value >= 0xD800 && value <= 0xDBFF) {
                    // Characters beyond the Basic Multilingual Plane arrive
                    // as a pair of escapes; a high half not followed by its
                    // low half is invalid (or cut, when the input ends).
                    const auto low = lowSurrogateAfter(position_ + 4);
                    if (!low) break;
                    // Each half carries ten bits above the offset 0x10000: for D83D DE00 that is
                    // 0x10000 + 0xF400 + 0x200 = 0x1F600. The 10 characters then skipped are the
                    // four digits of the high half and the six of the second escape.
                    appendScalar(text, 0x10000 + ((char32_t(value) - 0xD800) << 10) + (*low - 0xDC00));
                    position_ += 10;
                    continue;
                }
                appendScalar(text, value);
                position_ += 4;
            } else {
                break;
            }
        }
        // Cut off, or ended by an invalid escape: read as the input cut
        // there, so nothing after it is read (what follows a bad escape
        // would otherwise be taken for keys and values the text never
        // held, such as the digits after "\x").
        position_ = count();
        return cutOff(text, isKey);
    }

    // The low half of a surrogate pair escaped at `at` ("\uDC00" to
    // "\uDFFF"), if that is what stands there.
    std::optional<char32_t> lowSurrogateAfter(std::size_t at) const {
        // The subtraction would wrap if at passed count(); the caller prevents this by checking
        // for its own four digits first. Six characters are needed, two for the escape mark and
        // four digits.
        if (count() - at < 6 || input_.substr(bounds_[at], bounds_[at + 2] - bounds_[at]) != "\\u") return std::nullopt;
        const auto value = hexValue(input_.substr(bounds_[at + 2], bounds_[at + 6] - bounds_[at + 2]));
        if (!value || *value < 0xDC00 || *value > 0xDFFF) return std::nullopt;
        return *value;
    }

    // Decides whether an unfinished string survives. A key never does, as its member would sit
    // under a name that may be incomplete. For {"a":"he the policy Allow gives a the value he,
    // while a refusal gives an empty object. Conditional asks its predicate with the key path and
    // the text, and a missing predicate refuses.
    bool cutOff(const std::string& text, bool isKey) {
        if (isKey) return fail(Failure::partialCompletionsNotSupported);
        if (std::holds_alternative<PartialJSONParser::PartialStringPolicy::Allow>(strings_.cases)) return true;
        if (const auto* conditional = std::get_if<PartialJSONParser::PartialStringPolicy::Conditional>(&strings_.cases)) {
            if (conditional->predicate && conditional->predicate(keyPath_, text)) return true;
        }
        return fail(Failure::partialCompletionsNotSupported);
    }

    // Collects characters loosely and leaves the real check to from_chars, which must consume the
    // whole slice. So 1e or a lone minus fails, as does a value outside the range of double, such
    // as 1e999. A number has no closing mark, so input cut inside 123 can give 12.
    bool readNumber(JSONValue& out) {
        const std::size_t start = position_;
        optional('-');
        bool seenDot = false;
        bool seenExponent = false;
        while (!atEnd()) {
            if (json_text::isNumeric(json_text::firstScalar(current()))) {
                ++position_;
            } else if (is('.')) {
                if (seenDot) break;
                seenDot = true;
                ++position_;
            } else if (is('e') || is('E')) {
                if (seenExponent) break;
                seenExponent = true;
                ++position_;
                if (is('+') || is('-')) ++position_;
            } else {
                break;
            }
        }
        const auto text = input_.substr(bounds_[start], bounds_[position_] - bounds_[start]);
        double value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return fail(Failure::invalidNumber);
        out = value;
        return true;
    }

    std::string_view input_;
    std::vector<std::size_t> bounds_;
    const PartialJSONParser::PartialStringPolicy& strings_;
    bool attributes_;
    std::size_t position_ = 0;
    std::size_t depth_ = 0;
    std::vector<std::string> keyPath_;
    Failure failure_ = Failure::unknownError;
};

}  // namespace partial_json_detail

JSONValue::Object PartialJSONParser::parse(std::string_view input, const PartialStringPolicy& partialStringPolicy,
                                           AttributeSyntaxPolicy attributeSyntaxPolicy) {
    // Declared before the reader, since the view it gets may refer to this buffer and must stay
    // valid while it reads.
    std::string repaired;
    partial_json_detail::Reader reader(json_text::wellFormedUTF8(input, repaired), partialStringPolicy,
                                       attributeSyntaxPolicy == AttributeSyntaxPolicy::allow);
    return reader.readTopLevel();
}

// Counts braces outside strings, so {"a":"}"} is complete: depth goes to 1 and back to 0, and the
// quoted brace is passed over. Text that is empty after trimming is not complete.
bool PartialJSONValidator::isComplete(std::string_view text) {
    // Trim whitespace and line breaks, scalar by scalar, from both ends.
    std::size_t begin = 0;
    std::size_t length = 0;
    while (begin < text.size() && json_text::isWhiteSpaceScalarAt(text, begin, length)) begin += length;
    std::size_t end = text.size();
    while (end > begin) {
        // Step back over UTF-8 continuation bytes to the scalar's first byte: for trailing bytes
        // C2 A0, start moves from A0 to C2. The scalar must then reach exactly to end before it is
        // trimmed.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!json_text::isWhiteSpaceScalarAt(text, start, length) || start + length != end) break;
        end = start;
    }
    const auto trimmed = text.substr(begin, end - begin);
    if (trimmed.empty()) return false;

    const auto bounds = json_text::characterBoundaries(trimmed);
    std::int64_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const auto character = trimmed.substr(bounds[i], bounds[i + 1] - bounds[i]);
        // Multi-byte characters become a NUL, which matches none of the tests below yet still uses
        // up a pending escape.
        const char c = character.size() == 1 ? character[0] : '\0';
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '"') {
                inString = false;
            } else if (c == '\\') {
                escaped = true;
            }
            continue;
        }
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // A closing brace without an open one raises instead of returning false: {}} takes
            // depth to 1, 0 and then -1.
            if (--depth < 0) raise(Error{});
        } else if (c == '"') {
            inString = true;
        }
    }
    return depth == 0;
}

}  // namespace nvk
