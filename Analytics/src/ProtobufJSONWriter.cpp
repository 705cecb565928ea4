/*
 * Turns a protobuf message into proto3 JSON, as text or as a JSON value, with one reflective walk
 * for both. The walk decides names, order and the form of each value and sends the pieces to a
 * sink; one sink appends text, the other builds a tree, and the shared string routine escapes or
 * decodes to suit. A key has to be sent just before its value, and each begin needs its end.
 * Nesting depth and the treatment of NullValue are state of the walk, so each conversion makes a
 * new writer. Failures are thrown, and text already appended by then stays.
 */
#include "ProtobufJSONWriter.h"

#include "nvk/Error.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <google/protobuf/map_field.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/stubs/strutil.h>
#include "nvk/JSON.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace nvk::protobuf_json {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// The library's printer reports its failures as internal errors.
constexpr int kInternalStatusCode = 13;

// It never returns, so code after a failed check can rely on the condition, as packed does when it
// uses the type it looked up.
[[noreturn]] void fail(std::string message) {
    throw Error("google.protobuf.util.Status", kInternalStatusCode, std::move(message));
}

// ---------------------------------------------------------------------------
// Strings, escaped as the library escapes them: JSON's required escapes, "<"
// and ">", the C0 and C1 controls and DEL, and the invisible or bidirectional
// formatting characters browsers misinterpret. A byte sequence that is not
// UTF-8 is dropped together with the bytes read while decoding it, as the
// library's decoder does.

constexpr char kHexDigits[] = "0123456789abcdef";

void appendHex16(std::string& out, std::uint32_t unit) {
    out += "\\u";
    out += kHexDigits[(unit >> 12) & 0xf];
    out += kHexDigits[(unit >> 8) & 0xf];
    out += kHexDigits[(unit >> 4) & 0xf];
    out += kHexDigits[unit & 0xf];
}

bool needsEscape(std::uint32_t cp) {
    // This return settles all of ASCII and the C1 range, so the lists below are consulted only
    // from 0xa0 up.
    if (cp < 0xa0) return cp < 0x20 || cp >= 0x7f || cp == '"' || cp == '\\' || cp == '<' || cp == '>';
    switch (cp) {
        case 0xfeff:
        case 0xfff9:
        case 0xfffa:
        case 0xfffb:
        case 0x00ad:
        case 0x06dd:
        case 0x070f:
        case 0x17b4:
        case 0x17b5: return true;
        default: break;
    }
    return (cp >= 0x0600 && cp <= 0x0603) || (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x2028 && cp <= 0x202e) ||
           (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x206a && cp <= 0x206f) || cp == 0xe0001 ||
           (cp >= 0x1d173 && cp <= 0x1d17a) || (cp >= 0xe0020 && cp <= 0xe007f);
}

void appendEscapedCodePoint(std::string& out, std::uint32_t cp) {
    switch (cp) {
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        default: break;
    }
    if (cp >= 0x10000) {
        appendHex16(out, 0xd800 + ((cp - 0x10000) >> 10));
        appendHex16(out, 0xdc00 + ((cp - 0x10000) & 0x3ff));
        return;
    }
    appendHex16(out, cp);
}

// Writes the shortest encoding of a code point: 0xad becomes the bytes c2 ad. It does not test its
// input; appendString has already turned away surrogates and values above 0x10ffff.
void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// Appends the text as the printer writes it (escaped) or as a JSON parser
// reads that back (decoded). Decoding rejects what the printer would copy
// unchanged but a strict parser refuses (overlong forms).
template <bool Escaped>
void appendString(std::string& out, std::string_view in) {
    // Read as unsigned, because where char is signed the bytes from 0x80 up would compare as
    // negative.
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t size = in.size();
    // The leading run of printable ASCII that needs no escape is the same in both modes and is
    // copied in one piece. Plain identifiers and words never reach the decoder below.
    std::size_t plain = 0;
    while (plain < size && bytes[plain] >= 0x20 && bytes[plain] < 0x7f && bytes[plain] != '"' &&
           bytes[plain] != '\\' && bytes[plain] != '<' && bytes[plain] != '>') {
        ++plain;
    }
    out.append(in.data(), plain);
    std::size_t i = plain;
    while (i < size) {
        std::uint32_t cp = bytes[i];
        int left = 0;
        std::uint32_t minimum = 0;
        if (cp <= 0x7f) {
        } else if (cp <= 0xbf) {
            // A continuation byte with no lead byte before it is dropped alone, as is a byte above
            // 0xf7 further down, which starts no sequence.
            ++i;
            continue;
        } else if (cp <= 0xdf) {
            // The mask strips the length marker from the lead byte. left counts the continuation
            // bytes still due, and minimum is the smallest code point that needs this length, kept
            // to recognise overlong forms.
            cp &= 0x1f, left = 1, minimum = 0x80;
        } else if (cp <= 0xef) {
            cp &= 0x0f, left = 2, minimum = 0x800;
        } else if (cp <= 0xf7) {
            cp &= 0x07, left = 3, minimum = 0x10000;
        } else {
            ++i;
            continue;
        }
        std::size_t read = 1;
        bool valid = true;
        while (left > 0 && i + read < size) {
            const std::uint32_t next = bytes[i + read];
            // The byte is counted before it is tested, so one that breaks the sequence is dropped
            // with it: in the bytes c3 61 the lead byte and the letter "a" both go.
            --left, ++read;
            cp = (cp << 6) | (next & 0x3f);
            if (next < 0x80 || next > 0xbf) {
                valid = false;
                break;
            }
        }
        // Bytes still due while valid holds mean the text ran out, not that a byte was wrong.
        // Nothing is left to read, so the loop ends and the fragment is dropped.
        if (left > 0 && valid) break;  // cut short at the end
        // The mask matches the whole surrogate range, d800 to dfff. The upper limit is needed
        // because four bytes can spell values up to 0x1fffff.
        if (!valid || (cp & 0xfffff800) == 0xd800 || cp > 0x10ffff) {
            i += read;
            continue;
        }
        if (needsEscape(cp)) {
            if constexpr (Escaped) {
                appendEscapedCodePoint(out, cp);
            } else {
                // Text mode writes an escape here, which a parser turns back into the character.
                // Encoding the code point anew gives that same result, even when the input spelled
                // it in an overlong form.
                appendUTF8(out, cp);
            }
        } else {
            if constexpr (!Escaped) {
                // The bytes c1 81 spell "A" (0x41) in two bytes, below the minimum of 0x80. Text
                // mode copies them as they are, while decoding fails.
                if (cp < minimum) fail("The JSON text holds a string that is not UTF-8.");
            }
            // The original bytes are copied, not encoded again.
            out.append(in.data() + i, read);
        }
        i += read;
    }
}

// ---------------------------------------------------------------------------
// Numbers, formatted as the printer formats them.

std::string formatDouble(double value) {
    // A whole number comes out without a point, 1.0 as "1", which is why ValueSink has to inspect
    // the text to choose a number type.
    return google::protobuf::SimpleDtoa(value);
}

std::string formatFloat(float value) {
    // Kept apart from formatDouble because widening shows digits the float never had: 0.1f gives
    // "0.1" here, but 0.10000000149011612 as a double.
    return google::protobuf::SimpleFtoa(value);
}

// Call it only for values that are not finite; any other positive number would be named Infinity.
// A float can be passed, since widening keeps NaN and the infinities.
const char* nonFiniteName(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0 ? "Infinity" : "-Infinity";
}

// Uses three, six or nine digits, the fewest that lose nothing: 500000000 gives ".500", 1000 gives
// ".000001" and 1500 gives ".000001500". The argument should be positive and below one second;
// callers leave out a zero fraction altogether.
std::string nanosText(std::int32_t nanos) {
    char buffer[16];
    if (nanos % 1000000 == 0) {
        std::snprintf(buffer, sizeof buffer, ".%03d", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
        std::snprintf(buffer, sizeof buffer, ".%06d", nanos / 1000);
    } else {
        std::snprintf(buffer, sizeof buffer, ".%09d", nanos);
    }
    return buffer;
}

constexpr std::int64_t kTimestampMinSeconds = -62135596800;  // 0001-01-01T00:00:00Z
constexpr std::int64_t kTimestampMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z
constexpr std::int64_t kDurationMaxSeconds = 315576000000;
constexpr std::int32_t kNanosPerSecond = 1000000000;

std::string timestampText(std::int64_t seconds, std::int32_t nanos, std::string_view name) {
    // Checked before the calendar arithmetic. The limits keep the year between 1 and 9999, so it
    // fits the four digits of the format.
    if (seconds > kTimestampMaxSeconds || seconds < kTimestampMinSeconds) {
        fail("Timestamp seconds exceeds limit for field: " + std::string(name));
    }
    if (nanos < 0 || nanos >= kNanosPerSecond) fail("Timestamp nanos exceeds limit for field: " + std::string(name));
    using namespace std::chrono;
    // Rounds down, not towards zero, because seconds before 1970 are negative. For -1 the day is
    // 1969-12-31 and the time left over is 23:59:59; truncation would give 1970-01-01 and minus
    // one second.
    const auto days = floor<std::chrono::days>(sys_seconds(std::chrono::seconds(seconds)));
    const year_month_day date(days);
    const hh_mm_ss time(sys_seconds(std::chrono::seconds(seconds)) - days);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::string text = buffer;
    if (nanos != 0) text += nanosText(nanos);
    text += 'Z';
    return text;
}

std::string durationText(std::int64_t seconds, std::int32_t nanos, std::string_view name) {
    if (seconds > kDurationMaxSeconds || seconds < -kDurationMaxSeconds) {
        fail("Duration seconds exceeds limit for field: " + std::string(name));
    }
    if (nanos <= -kNanosPerSecond || nanos >= kNanosPerSecond) {
        fail("Duration nanos exceeds limit for field: " + std::string(name));
    }
    std::string text;
    if (seconds < 0) {
        // Both parts of a negative duration have to carry the sign, since the text has room for
        // only one.
        if (nanos > 0) fail("Duration nanos is non-negative, but seconds is negative for field: " + std::string(name));
        text += '-';
        // The sign is already written, so both parts become positive: -1 seconds and -500000000
        // nanos give "-1.500s". The range check above rules out an overflow in the negation.
        seconds = -seconds;
        nanos = -nanos;
    } else if (seconds == 0 && nanos < 0) {
        // Zero seconds cannot carry a sign, so it is taken from the nanos: 0 and -500000000 give
        // "-0.500s".
        text += '-';
        nanos = -nanos;
    }
    text += std::to_string(seconds);
    if (nanos != 0) text += nanosText(nanos);
    text += 's';
    return text;
}

// Converts one name between separators. Underscores go and the letter after them is raised, so
// "user_id" gives "userId". Capitals at the start are lowered until a new word begins, so
// "HTTPServer" gives "httpServer".
std::string camelCasedPathSegment(std::string_view input) {
    bool capitalizeNext = false;
    bool wasCap = true;
    bool isCap = false;
    bool firstWord = true;
    std::string result;
    result.reserve(input.size());
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto lower = [&](char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; };
    // wasCap is updated in the loop header so that it also moves on after the continue taken for
    // an underscore.
    for (std::size_t i = 0; i < input.size(); ++i, wasCap = isCap) {
        const char c = input[i];
        isCap = isUpper(c);
        if (c == '_') {
            capitalizeNext = true;
            // A leading underscore does not end the first word, so "_id" gives "id" and not "Id".
            if (!result.empty()) firstWord = false;
            continue;
        }
        if (firstWord) {
            // In the first word a capital starts a new word when it follows a character that is
            // not a capital, or when a lower-case letter comes next. In "HTTPServer" the S
            // qualifies by the second rule; the T and P before it do not.
            if (!result.empty() && isCap && (!wasCap || (i + 1 < input.size() && isLower(input[i + 1])))) {
                firstWord = false;
                result += c;
            } else {
                result += lower(c);
            }
        } else if (capitalizeNext) {
            // The request is used up by whatever character follows, even a digit: "a_1b" gives
            // "a1b", with the b left alone.
            capitalizeNext = false;
            result += isLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
        } else {
            result += lower(c);
        }
    }
    return result;
}

// A field mask path in lower camel case; quoted parts are kept as written.
std::string camelCasedPath(std::string_view path) {
    std::string result;
    bool quoted = false;
    bool escaping = false;
    std::size_t segmentStart = 0;
    // Runs one step past the end so that the last segment is converted by the same code as those
    // before it: "foo_bar.baz_id" gives "fooBar.bazId".
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (quoted) {
            // A quote that is never closed ends here; its text has already been copied.
            if (i == path.size()) break;
            result += path[i];
            if (escaping) {
                escaping = false;
            } else if (path[i] == '\\') {
                escaping = true;
            } else if (path[i] == '"') {
                // The next segment begins after the closing quote, so the quoted text is not
                // converted as well.
                segmentStart = i + 1;
                quoted = false;
            }
            continue;
        }
        if (i == path.size() || path[i] == '.' || path[i] == '(' || path[i] == ')' || path[i] == '"') {
            // An opening quote also closes a segment: in map_field["a_b"] the part before the
            // quote is converted and the key is kept, giving mapField["a_b"].
            result += camelCasedPathSegment(path.substr(segmentStart, i - segmentStart));
            if (i < path.size()) result += path[i];
            segmentStart = i + 1;
        }
        // Set only after the opening quote has been written; otherwise the quoted branch would
        // take that same quote for the closing one.
        if (i < path.size() && path[i] == '"') quoted = true;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Where the walk writes: JSON text, or the JSON value parsing that text gives.

class Sink {
public:
    virtual ~Sink() = default;
    virtual void beginObject() = 0;
    virtual void endObject() = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;
    // Exactly one value, object or array must follow. Neither sink checks this.
    virtual void key(std::string_view name) = 0;
    virtual void string(std::string_view value) = 0;
    virtual void boolean(bool value) = 0;
    virtual void null() = 0;
    virtual void signedNumber(std::int64_t value) = 0;
    virtual void unsignedNumber(std::uint64_t value) = 0;
    // A finite number as the printer formats it.
    virtual void formattedNumber(const std::string& text) = 0;
};

// Keeps no stack of open containers: the last character written tells whether a comma is due. It
// holds a reference to the caller's string, which must outlive it.
class TextSink final : public Sink {
public:
    explicit TextSink(std::string& out) : out_(out) {}

    void beginObject() override {
        separate();
        out_ += '{';
    }
    void endObject() override { out_ += '}'; }
    void beginArray() override {
        separate();
        out_ += '[';
    }
    void endArray() override { out_ += ']'; }
    void key(std::string_view name) override {
        separate();
        out_ += '"';
        appendString<true>(out_, name);
        // The closing colon is also the mark by which separate knows that the next value needs no
        // comma.
        out_ += "\":";
    }
    void string(std::string_view value) override {
        separate();
        out_ += '"';
        appendString<true>(out_, value);
        out_ += '"';
    }
    void boolean(bool value) override {
        separate();
        out_ += value ? "true" : "false";
    }
    void null() override {
        separate();
        out_ += "null";
    }
    void signedNumber(std::int64_t value) override { number(value); }
    void unsignedNumber(std::uint64_t value) override { number(value); }
    void formattedNumber(const std::string& text) override {
        separate();
        out_ += text;
    }

private:
    template <class T>
    void number(T value) {
        separate();
        // Large enough for every 64-bit integer, as the longest take 20 characters, so to_chars
        // cannot run out of room and its error code is not read.
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        out_.append(buffer, end);
    }
    // A comma before anything that follows a value in the same container.
    void separate() {
        // Text that was in the string before the sink was made does not count, so the first piece
        // never gets a comma.
        if (out_.size() > start_) {
            const char last = out_.back();
            // After an opening bracket or a colon no comma is due. A string value that ends in "{"
            // cannot mislead this test, because its closing quote is the last character.
            if (last != '{' && last != '[' && last != ':') out_ += ',';
        }
    }

    std::string& out_;
    std::size_t start_ = out_.size();
};

class ValueSink final : public Sink {
public:
    // Stays discarded if the walk writes nothing, which sets that case apart from a JSON null.
    nlohmann::json result = nlohmann::json(nlohmann::json::value_t::discarded);

    // The stack points at containers stored inside the tree. The pointers hold because only the
    // innermost open container grows; its parent takes no new element, and so moves none, until it
    // has been closed.
    void beginObject() override { stack_.push_back(&put(nlohmann::json::object())); }
    void endObject() override { stack_.pop_back(); }
    void beginArray() override { stack_.push_back(&put(nlohmann::json::array())); }
    void endArray() override { stack_.pop_back(); }
    void key(std::string_view name) override {
        // One pending key serves all depths, since put uses it before a nested object can send its
        // own.
        key_.clear();
        appendString<false>(key_, name);
    }
    void string(std::string_view value) override {
        std::string decoded;
        appendString<false>(decoded, value);
        put(std::move(decoded));
    }
    void boolean(bool value) override { put(value); }
    void null() override { put(nullptr); }
    // A parser reads a number without sign as unsigned.
    void signedNumber(std::int64_t value) override {
        if (value >= 0) {
            put(static_cast<std::uint64_t>(value));
        } else {
            put(value);
        }
    }
    void unsignedNumber(std::uint64_t value) override { put(value); }
    void formattedNumber(const std::string& text) override {
        // Picks the number type a parser would pick: "1.5" and "1e+20" become reals, "-2" a signed
        // integer and "3" an unsigned one. The formatter turns to an exponent for large values, so
        // text without one fits 64 bits.
        if (text.find_first_of(".eE") != std::string::npos) {
            put(std::strtod(text.c_str(), nullptr));
        } else if (text.front() == '-') {
            put(static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 10)));
        } else {
            put(static_cast<std::uint64_t>(std::strtoull(text.c_str(), nullptr, 10)));
        }
    }

private:
    nlohmann::json& put(nlohmann::json value) {
        // With no container open, the value is the whole document.
        if (stack_.empty()) {
            result = std::move(value);
            return result;
        }
        nlohmann::json& container = *stack_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return container.back();
        }
        // A name sent twice keeps its first slot and takes the later value.
        auto& slot = container[key_];
        slot = std::move(value);
        return slot;
    }

    std::vector<nlohmann::json*> stack_;
    std::string key_;
};

// ---------------------------------------------------------------------------
// The walk.

bool isSpecial(const Descriptor& descriptor) {
    return descriptor.well_known_type() != Descriptor::WELLKNOWNTYPE_UNSPECIFIED;
}

class Writer {
public:
    Writer(Sink& sink, ProtobufJSONOptions options) : sink_(sink), options_(options) {}

    // The message in its JSON form (an object, or a well-known type's own
    // form), named `name` in messages of failure.
    void message(const Message& message, std::string_view name) {
        // Taken before anything is written and given back when this message is finished, so depth_
        // is the number of messages now open.
        const Level level(*this);
        const auto* descriptor = message.GetDescriptor();
        // Once special returns true, the message is fully dealt with. For a Value with no kind
        // that means no output at all, so callers that write a key test writesNothing first.
        if (isSpecial(*descriptor) && special(message, *descriptor, name)) return;
        sink_.beginObject();
        fields(message);
        sink_.endObject();
    }

    // A google.protobuf.Value with no kind set writes nothing, not even its
    // name in the enclosing object.
    static bool writesNothing(const Message& message) {
        const auto* descriptor = message.GetDescriptor();
        if (descriptor->well_known_type() != Descriptor::WELLKNOWNTYPE_VALUE) return false;
        // The kind is the only oneof in a Value. One that was set to null does have a kind and is
        // written as null.
        return message.GetReflection()->GetOneofFieldDescriptor(message, descriptor->oneof_decl(0)) == nullptr;
    }

private:
    // One level of nesting, counted across packed messages too: the walk
    // recurses, and an Any may hold an Any thousands of levels deep in a few
    // bytes each.
    class Level {
    public:
        explicit Level(Writer& writer) : writer_(writer) {
            // The root message is level 1, so level 101 is the first to fail.
            if (++writer_.depth_ > kMaxDepth) {
                fail("Message nesting exceeds the limit of " + std::to_string(kMaxDepth) + " levels.");
            }
        }
        ~Level() { --writer_.depth_; }
        // A copy would give back the same level twice.
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        Writer& writer_;
    };

    void fields(const Message& message) {
        const Reflection* reflection = message.GetReflection();
        std::vector<const FieldDescriptor*> present;
        // Lists only fields that are present, ordered by field number. Empty lists and maps, and
        // proto3 scalars at their default without explicit presence, therefore do not appear in
        // the output.
        reflection->ListFields(message, &present);
        for (const auto* field : present) {
            if (field->is_extension()) continue;
            const std::string& name = options_.protoFieldNames ? field->name() : field->json_name();
            // Map fields count as repeated too, so testing in the other order would write a list
            // of key and value objects.
            if (field->is_map()) {
                sink_.key(name);
                map(message, *field);
            } else if (field->is_repeated()) {
                sink_.key(name);
                sink_.beginArray();
                const int count = reflection->FieldSize(message, field);
                for (int i = 0; i < count; ++i) {
                    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
                        const Message& element = reflection->GetRepeatedMessage(message, field, i);
                        // An unset Value leaves no gap: a list of three with an unset one in the
                        // middle is written with two elements.
                        if (!writesNothing(element)) this->message(element, name);
                    } else {
                        repeatedScalar(message, *field, i);
                    }
                }
                sink_.endArray();
            } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
                const Message& nested = reflection->GetMessage(message, field);
                // Has to be tested before the key is sent, because a sink cannot take a key back.
                if (writesNothing(nested)) continue;
                sink_.key(name);
                this->message(nested, name);
            } else {
                sink_.key(name);
                scalar(message, *field);
            }
        }
    }

    void doubleValue(double value) {
        if (std::isfinite(value)) {
            sink_.formattedNumber(formatDouble(value));
        } else {
            // JSON numbers cannot express NaN or the infinities, so these are written as strings.
            sink_.string(nonFiniteName(value));
        }
    }
    void floatValue(float value) {
        if (std::isfinite(value)) {
            sink_.formattedNumber(formatFloat(value));
        } else {
            sink_.string(nonFiniteName(value));
        }
    }
    void bytesValue(const std::string& value) {
        std::string encoded;
        // Standard base64 with padding: the single byte 01 gives "AQ==".
        google::protobuf::Base64Escape(value, &encoded);
        sink_.string(encoded);
    }
    void enumValue(const FieldDescriptor& field, int number) {
        // The printer recognises NullValue by its type URL under the
        // library's own prefix only: inside an Any packed under another
        // prefix it is an enumeration like any other.
        if (nullValueIsNull_ && field.enum_type()->full_name() == "google.protobuf.NullValue") {
            sink_.null();
            return;
        }
        // Proto3 enumerations are open, so a number without a name can occur and is written as it
        // is.
        if (const auto* value = field.enum_type()->FindValueByNumber(number)) {
            sink_.string(value->name());
        } else {
            sink_.signedNumber(number);
        }
    }

    void scalar(const Message& message, const FieldDescriptor& field) {
        const Reflection* r = message.GetReflection();
        switch (field.cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT32: sink_.signedNumber(r->GetInt32(message, &field)); break;
            case FieldDescriptor::CPPTYPE_UINT32: sink_.unsignedNumber(r->GetUInt32(message, &field)); break;
            // 64-bit integers are written as strings because many JSON readers hold numbers as
            // doubles, which are exact only up to 2^53: 9007199254740993 would be read as
            // 9007199254740992.
            case FieldDescriptor::CPPTYPE_INT64: sink_.string(std::to_string(r->GetInt64(message, &field))); break;
            case FieldDescriptor::CPPTYPE_UINT64: sink_.string(std::to_string(r->GetUInt64(message, &field))); break;
            case FieldDescriptor::CPPTYPE_DOUBLE: doubleValue(r->GetDouble(message, &field)); break;
            case FieldDescriptor::CPPTYPE_FLOAT: floatValue(r->GetFloat(message, &field)); break;
            case FieldDescriptor::CPPTYPE_BOOL: sink_.boolean(r->GetBool(message, &field)); break;
            case FieldDescriptor::CPPTYPE_ENUM: enumValue(field, r->GetEnumValue(message, &field)); break;
            case FieldDescriptor::CPPTYPE_STRING: {
                // The returned reference may point into scratch, so scratch has to live as long as
                // value is used.
                std::string scratch;
                const std::string& value = r->GetStringReference(message, &field, &scratch);
                // Bytes and strings share one C++ type; only the declared type tells them apart.
                if (field.type() == FieldDescriptor::TYPE_BYTES) {
                    bytesValue(value);
                } else {
                    sink_.string(value);
                }
                break;
            }
            // Not reached: callers send message fields to message instead.
            case FieldDescriptor::CPPTYPE_MESSAGE: break;
        }
    }

    // Gives the same forms as scalar, read by index. The two switches have to stay in step, or a
    // value would look different inside a list.
    void repeatedScalar(const Message& message, const FieldDescriptor& field, int i) {
        const Reflection* r = message.GetReflection();
        switch (field.cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT32: sink_.signedNumber(r->GetRepeatedInt32(message, &field, i)); break;
            case FieldDescriptor::CPPTYPE_UINT32: sink_.unsignedNumber(r->GetRepeatedUInt32(message, &field, i)); break;
            case FieldDescriptor::CPPTYPE_INT64:
                sink_.string(std::to_string(r->GetRepeatedInt64(message, &field, i)));
                break;
            case FieldDescriptor::CPPTYPE_UINT64:
                sink_.string(std::to_string(r->GetRepeatedUInt64(message, &field, i)));
                break;
            case FieldDescriptor::CPPTYPE_DOUBLE: doubleValue(r->GetRepeatedDouble(message, &field, i)); break;
            case FieldDescriptor::CPPTYPE_FLOAT: floatValue(r->GetRepeatedFloat(message, &field, i)); break;
            case FieldDescriptor::CPPTYPE_BOOL: sink_.boolean(r->GetRepeatedBool(message, &field, i)); break;
            case FieldDescriptor::CPPTYPE_ENUM: enumValue(field, r->GetRepeatedEnumValue(message, &field, i)); break;
            case FieldDescriptor::CPPTYPE_STRING: {
                std::string scratch;
                const std::string& value = r->GetRepeatedStringReference(message, &field, i, &scratch);
                if (field.type() == FieldDescriptor::TYPE_BYTES) {
                    bytesValue(value);
                } else {
                    sink_.string(value);
                }
                break;
            }
            case FieldDescriptor::CPPTYPE_MESSAGE: break;
        }
    }

    // Map entries sorted by key, as a deterministic encoding orders them:
    // numbers by value, strings by their bytes, false before true.
    void map(const Message& message, const FieldDescriptor& field) {
        const Reflection* r = message.GetReflection();
        const int count = r->FieldSize(message, &field);
        const auto* entryType = field.message_type();
        const auto* keyField = entryType->map_key();
        const auto* valueField = entryType->map_value();
        // Signed and Boolean keys sort by number, unsigned ones by unsignedNumber and strings by
        // text. Parts a key type does not use are equal in all entries, so one comparison serves
        // every type. Numeric keys 9 and 10 come in that order, where their text would put 10
        // first.
        struct Entry {
            const Message* entry;
            std::int64_t number;
            std::uint64_t unsignedNumber;
            std::string text;
        };
        std::vector<Entry> entries;
        entries.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const Message& entry = r->GetRepeatedMessage(message, &field, i);
            const Reflection* er = entry.GetReflection();
            Entry item{&entry, 0, 0, {}};
            switch (keyField->cpp_type()) {
                case FieldDescriptor::CPPTYPE_INT32:
                    item.number = er->GetInt32(entry, keyField);
                    item.text = std::to_string(item.number);
                    break;
                case FieldDescriptor::CPPTYPE_INT64:
                    item.number = er->GetInt64(entry, keyField);
                    item.text = std::to_string(item.number);
                    break;
                case FieldDescriptor::CPPTYPE_UINT32:
                    item.unsignedNumber = er->GetUInt32(entry, keyField);
                    item.text = std::to_string(item.unsignedNumber);
                    break;
                case FieldDescriptor::CPPTYPE_UINT64:
                    item.unsignedNumber = er->GetUInt64(entry, keyField);
                    item.text = std::to_string(item.unsignedNumber);
                    break;
                case FieldDescriptor::CPPTYPE_BOOL:
                    item.number = er->GetBool(entry, keyField) ? 1 : 0;
                    item.text = item.number ? "true" : "false";
                    break;
                default: item.text = er->GetString(entry, keyField); break;
            }
            entries.push_back(std::move(item));
        }
        const auto before = [](const Entry& a, const Entry& b) {
            if (a.number != b.number) return a.number < b.number;
            if (a.unsignedNumber != b.unsignedNumber) return a.unsignedNumber < b.unsignedNumber;
            return a.text < b.text;
        };
        // Stable, so entries with the same key keep the order they were added in. After sorting, a
        // neighbour that is not greater has an equal key, and skipping the earlier one keeps the
        // last: a=1 then a=2 writes only a=2.
        std::stable_sort(entries.begin(), entries.end(), before);
        sink_.beginObject();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Entries added through reflection may repeat a key; the map
            // keeps the last.
            if (i + 1 < entries.size() && !before(entries[i], entries[i + 1])) continue;
            const auto& item = entries[i];
            const Message& entry = *item.entry;
            if (valueField->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
                const Message& value = entry.GetReflection()->GetMessage(entry, valueField);
                if (writesNothing(value)) continue;
                sink_.key(item.text);
                // The key also serves as the name in failures, so a Timestamp out of range under
                // the key "start" is reported for field start.
                this->message(value, item.text);
            } else {
                sink_.key(item.text);
                // Read from the entry without a presence test, so a map value of 0 or "" is
                // written, unlike such a value in a plain proto3 field.
                scalar(entry, *valueField);
            }
        }
        sink_.endObject();
    }

    // The well-known types' own forms; false for those written as objects.
    bool special(const Message& message, const Descriptor& descriptor, std::string_view name) {
        const Reflection* r = message.GetReflection();
        // Field numbers in the well-known types are fixed, so fields are found by number.
        const auto field = [&](int number) { return descriptor.FindFieldByNumber(number); };
        switch (descriptor.well_known_type()) {
            // Wrappers are written as their bare content. One that is present but holds 0 gives 0,
            // while an absent wrapper is left out by fields.
            case Descriptor::WELLKNOWNTYPE_DOUBLEVALUE: doubleValue(r->GetDouble(message, field(1))); return true;
            case Descriptor::WELLKNOWNTYPE_FLOATVALUE: floatValue(r->GetFloat(message, field(1))); return true;
            case Descriptor::WELLKNOWNTYPE_INT64VALUE:
                sink_.string(std::to_string(r->GetInt64(message, field(1))));
                return true;
            case Descriptor::WELLKNOWNTYPE_UINT64VALUE:
                sink_.string(std::to_string(r->GetUInt64(message, field(1))));
                return true;
            case Descriptor::WELLKNOWNTYPE_INT32VALUE: sink_.signedNumber(r->GetInt32(message, field(1))); return true;
            case Descriptor::WELLKNOWNTYPE_UINT32VALUE: sink_.unsignedNumber(r->GetUInt32(message, field(1))); return true;
            case Descriptor::WELLKNOWNTYPE_BOOLVALUE: sink_.boolean(r->GetBool(message, field(1))); return true;
            case Descriptor::WELLKNOWNTYPE_STRINGVALUE: sink_.string(r->GetString(message, field(1))); return true;
            case Descriptor::WELLKNOWNTYPE_BYTESVALUE: bytesValue(r->GetString(message, field(1))); return true;
            case Descriptor::WELLKNOWNTYPE_TIMESTAMP:
                sink_.string(timestampText(r->GetInt64(message, field(1)), r->GetInt32(message, field(2)), name));
                return true;
            case Descriptor::WELLKNOWNTYPE_DURATION:
                sink_.string(durationText(r->GetInt64(message, field(1)), r->GetInt32(message, field(2)), name));
                return true;
            case Descriptor::WELLKNOWNTYPE_FIELDMASK: {
                std::string combined;
                const auto* paths = field(1);
                const int count = r->FieldSize(message, paths);
                for (int i = 0; i < count; ++i) {
                    // Paths are joined with commas into one string: "a_b" and "c" give "aB,c".
                    if (!combined.empty()) combined += ',';
                    combined += camelCasedPath(r->GetRepeatedString(message, paths, i));
                }
                sink_.string(combined);
                return true;
            }
            // Field 1 is a map from names to Values, so writing that map already gives the object.
            case Descriptor::WELLKNOWNTYPE_STRUCT: map(message, *field(1)); return true;
            case Descriptor::WELLKNOWNTYPE_LISTVALUE: {
                const auto* values = field(1);
                sink_.beginArray();
                const int count = r->FieldSize(message, values);
                for (int i = 0; i < count; ++i) {
                    const Message& element = r->GetRepeatedMessage(message, values, i);
                    // List elements have no names of their own, so failures inside them use the
                    // name given for the list.
                    if (!writesNothing(element)) this->message(element, name);
                }
                sink_.endArray();
                return true;
            }
            case Descriptor::WELLKNOWNTYPE_VALUE: {
                const auto* kind = r->GetOneofFieldDescriptor(message, descriptor.oneof_decl(0));
                if (kind == nullptr) return true;
                if (kind->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
                    // A nested Struct or ListValue goes back through message, so it counts towards
                    // the depth limit.
                    this->message(r->GetMessage(message, kind), name);
                } else {
                    // A null kind also comes this way and is written by enumValue.
                    scalar(message, *kind);
                }
                return true;
            }
            case Descriptor::WELLKNOWNTYPE_ANY: any(message, descriptor); return true;
            default: return false;
        }
    }

    // A packed message inline after its "@type" (a well-known type with its
    // own form as "value"); the type is looked up among the generated types
    // whatever the URL's prefix.
    void any(const Message& message, const Descriptor& descriptor) {
        const Reflection* r = message.GetReflection();
        std::string urlScratch;
        std::string valueScratch;
        const std::string& typeURL = r->GetStringReference(message, descriptor.FindFieldByNumber(1), &urlScratch);
        const std::string& value = r->GetStringReference(message, descriptor.FindFieldByNumber(2), &valueScratch);
        packed(typeURL, value);
    }

    // An Any packed in an Any is read in place, never parsed into a copy of
    // its bytes: a chain of them costs its own size, whatever its depth.
    void packed(std::string_view typeURL, std::string_view value) {
        // With no content there is nothing to parse, so the type is not looked up: even an unknown
        // type gives an object with just "@type", and an Any with neither part gives {}.
        if (value.empty()) {
            sink_.beginObject();
            if (!typeURL.empty()) {
                sink_.key("@type");
                sink_.string(typeURL);
            }
            sink_.endObject();
            return;
        }
        if (typeURL.empty()) fail("Invalid Any, the type_url is missing.");
        const auto slash = typeURL.rfind('/');
        const Descriptor* packedType =
            slash == std::string::npos ? nullptr
                                       : google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(
                                             std::string(typeURL.substr(slash + 1)));
        if (packedType == nullptr) fail("Invalid type URL, unknown type: " + std::string(typeURL));
        // Both will be views into value, so they are usable only while its bytes live.
        std::string_view innerURL;
        std::string_view innerValue;
        std::unique_ptr<Message> packed;
        if (packedType->well_known_type() == Descriptor::WELLKNOWNTYPE_ANY) {
            if (!readAnyInPlace(value, innerURL, innerValue)) {
                fail("The packed " + packedType->full_name() + " does not parse.");
            }
        } else {
            const Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(packedType);
            if (prototype == nullptr) fail("Invalid type URL, unknown type: " + std::string(typeURL));
            // New on a prototype gives an object the caller owns, hence the unique_ptr.
            packed.reset(prototype->New());
            // The partial parse accepts a message that lacks required fields; only malformed bytes
            // fail.
            if (!packed->ParsePartialFromArray(value.data(), static_cast<int>(value.size()))) {
                fail("The packed " + packedType->full_name() + " does not parse.");
            }
        }
        sink_.beginObject();
        sink_.key("@type");
        sink_.string(typeURL);
        const bool outerNullValueIsNull = nullValueIsNull_;
        // Holds for everything inside this packed message until a nested Any sets its own, and the
        // outer setting is put back below. The slash is known to exist here, since without one no
        // type would have been found.
        nullValueIsNull_ = typeURL.substr(0, slash) == "type.googleapis.com";
        // Left null only for an Any inside an Any, whose two parts were read as views.
        if (!packed) {
            sink_.key("value");
            // This recursion does not pass through message, so the level has to be counted here.
            const Level level(*this);
            this->packed(innerURL, innerValue);
        } else if (isSpecial(*packedType)) {
            // A packed Value with no kind set leaves "@type" alone in the object.
            if (!writesNothing(*packed)) {
                sink_.key("value");
                this->message(*packed, "value");
            }
        } else {
            // Calls fields directly because message would open a second object, and so takes its
            // own level.
            const Level level(*this);
            fields(*packed);
        }
        nullValueIsNull_ = outerNullValueIsNull;
        sink_.endObject();
    }

    // An encoded Any's type URL and value as views into bytes; false where
    // the encoding does not parse. A field given twice keeps its last value.
    static bool readAnyInPlace(std::string_view bytes, std::string_view& typeURL, std::string_view& value) {
        // The stream below measures its input in an int.
        if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
        google::protobuf::io::CodedInputStream input(begin, static_cast<int>(bytes.size()));
        using google::protobuf::internal::WireFormatLite;
        while (const std::uint32_t tag = input.ReadTag()) {
            const int number = WireFormatLite::GetTagFieldNumber(tag);
            // Field 1 or 2 with another wire type is treated as an unknown field and skipped.
            if ((number == 1 || number == 2) &&
                WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
                std::uint32_t length = 0;
                if (!input.ReadVarint32(&length)) return false;
                // The position just after the length, where the content starts. For the bytes 0a
                // 03 61 62 63 it is 2, and the type URL is the view of three bytes from there.
                const std::size_t at = static_cast<std::size_t>(input.CurrentPosition());
                // Comparing with the bytes that remain also makes the cast to int lossless, since
                // they are no more than an int can hold.
                if (length > bytes.size() - at || !input.Skip(static_cast<int>(length))) return false;
                (number == 1 ? typeURL : value) = bytes.substr(at, length);
            } else if (!WireFormatLite::SkipField(&input, tag)) {
                return false;
            }
        }
        // ReadTag gives 0 both at the end and on a bad tag; this tells the two apart. A part that
        // was absent keeps what the caller passed in, which packed leaves empty.
        return input.ConsumedEntireMessage();
    }

    static constexpr int kMaxDepth = 100;

    Sink& sink_;
    ProtobufJSONOptions options_;
    // Starts as true, so outside an Any a NullValue is written as null.
    bool nullValueIsNull_ = true;
    int depth_ = 0;
};

}  // namespace

// Appends to text and keeps what it already holds. A Value with no kind set leaves it unchanged.
void writeText(const Message& message, ProtobufJSONOptions options, std::string& text) {
    TextSink sink(text);
    Writer writer(sink, options);
    if (Writer::writesNothing(message)) return;
    writer.message(message, "");
}

nlohmann::json toJSON(const Message& message, ProtobufJSONOptions options) {
    ValueSink sink;
    Writer writer(sink, options);
    if (!Writer::writesNothing(message)) writer.message(message, "");
    // The move is spelled out because a member of a local object is not moved on return by itself.
    // For a Value with no kind set, the result is still the discarded value.
    return std::move(sink.result);
}

}  // namespace nvk::protobuf_json
