/*
 * Pins down JSONValue as a value type: how texts, nlohmann trees and run-time values become one,
 * when two are equal and hash alike, when copies share storage, and how a value is written,
 * redacted or changed by key path. Many tests are tables or round trips, and expected failures are
 * read through caught, which hands back the payload of the error for field-by-field checks. The
 * last two tests send values through the encoder and decoder with two small types, Event and
 * Reading, to show that number kinds and key spelling survive that route.
 */
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/JSONValue.h"
#include "nvk/JSONValueFromEncodable.h"
#include "nvk/OptionalHelpers.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <cmath>
#include <limits>
#include <unordered_map>

namespace nvk {
namespace json_value_tests {

using Kind = JSONValue::Kind;

std::size_t hashOf(const JSONValue& value) { return std::hash<JSONValue>{}(value); }

// Runs body and returns a copy of the payload its Error carries. On another error, or on none, it
// records a test failure and returns an empty payload so that the test can go on, which means
// Payload must be constructible from empty braces. Exceptions outside Error pass through.
template <class Payload>
Payload caught(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        // Copied here because the pointer leads into the error, which ends with the handler.
        if (const auto* payload = error.as<Payload>()) return *payload;
        ADD_FAILURE() << "other error: " << error.description();
        return {};
    }
    ADD_FAILURE() << "no error";
    return {};
}

// A number becomes an integer when it is written without fraction or exponent and fits 64 bits;
// otherwise it is a double. So 1e2 is the double 100.0, and 9223372036854775808, one above the
// largest integer, is a double too. Text in quotes stays text even when it looks like a number.
TEST(JSONValueTest, DecodesEachCaseInTheFixedOrder) {
    struct Case {
        const char* text;
        JSONValue expected;
    };
    const Case cases[] = {
        {R"("12")", JSONValue("12")},
        {"12", JSONValue(12)},
        {"-12", JSONValue(-12)},
        {"12.5", JSONValue(12.5)},
        {"1.0", JSONValue(1.0)},
        {"1e2", JSONValue(100.0)},
        {"100000000000000000000", JSONValue(1e20)},
        {"9223372036854775807", JSONValue(std::numeric_limits<std::int64_t>::max())},
        {"9223372036854775808", JSONValue(9223372036854775808.0)},
        {"-9223372036854775808", JSONValue(std::numeric_limits<std::int64_t>::min())},
        {"true", JSONValue(true)},
        {"null", JSONValue()},
        {"[]", JSONValue(JSONValue::Array{})},
        {"{}", JSONValue(JSONValue::Object{})},
        {R"({"a":[1,{"b":null}]})", JSONValue::object({{"a", JSONValue::array({1, JSONValue::object({{"b", nullptr}})})}})},
    };
    for (const auto& c : cases) {
        const auto value = JSONValue::parse(std::string_view(c.text));
        EXPECT_EQ(value, c.expected) << c.text;
        EXPECT_EQ(value.kind(), c.expected.kind()) << c.text;
    }
}

TEST(JSONValueTest, RefusesWhatCannotBeExpressedAndNestingBeyondTheLimit) {
    // A non-finite number fails every request; the outermost value reports.
    nlohmann::json json = {{"a", {1, std::nan("")}}};
    auto error = caught<JSONDataCorruptedError>([&] { JSONValue::fromJSON(json); });
    EXPECT_EQ(error.debugDescription, "Value cannot be expressed in JSON");
    // The NaN sits under a at index 1, yet the path is empty, as the error belongs to the root.
    // Encoding differs: its error names the exact place.
    EXPECT_TRUE(error.codingPath.empty());
    // 1e400 is beyond the range of a double, so parsing must fail and not yield infinity.
    EXPECT_THROW(JSONValue::parse(std::string_view("1e400")), Error);
}

TEST(JSONValueTest, MalformedAndTooDeepTextFailsCleanly) {
    auto error = caught<JSONDataCorruptedError>([] { JSONValue::parse(std::string_view("{\"a\":")); });
    // Just the start is compared, which leaves room for details after it.
    EXPECT_TRUE(error.debugDescription.starts_with("The given data was not valid JSON."));

    const std::string deepest = std::string(JSONValue::kMaximumDepth, '[') + std::string(JSONValue::kMaximumDepth, ']');
    EXPECT_EQ(JSONValue::parse(deepest).depth(), JSONValue::kMaximumDepth);
    const std::string tooDeep = "[" + deepest + "]";
    error = caught<JSONDataCorruptedError>([&] { JSONValue::parse(tooDeep); });
    EXPECT_EQ(error.debugDescription, "Value nested more than 512 containers deep");
    // The text opens kMaximumDepth + 1 arrays. The root has an empty path and each level below
    // adds one entry, so the innermost array is reached by a path of kMaximumDepth entries.
    EXPECT_EQ(error.codingPath.size(), JSONValue::kMaximumDepth);
    EXPECT_EQ(error.codingPath.front(), "Index 0");

    // A parser that recursed once per bracket without a limit could exhaust the stack on this
    // text; what is wanted is an ordinary error.
    const std::string huge(200'000, '[');
    EXPECT_THROW(JSONValue::parse(huge), Error);
}

// Numbers of different kinds are unequal even when their values agree, and texts and object keys
// are compared by canonical equivalence, not by bytes. Member order does not count in objects,
// element order does in arrays.
TEST(JSONValueTest, EqualityKeepsIntegersAndDoublesApartAndTextsCanonical) {
    const std::string composed = "caf\xC3\xA9";        // é as one scalar
    const std::string decomposed = "cafe\xCC\x81";     // e and a combining acute
    struct Case {
        JSONValue a;
        JSONValue b;
        bool equal;
    };
    // NaN differs from itself, as in IEEE arithmetic. 0.0 and -0.0 are equal although their bits
    // differ, so a hash taken from the raw bits would break the check below. The Kelvin sign is
    // canonically equivalent to the letter K, so both name the same member.
    const Case cases[] = {
        {JSONValue(1), JSONValue(1.0), false},
        {JSONValue(0.0), JSONValue(-0.0), true},
        {JSONValue(std::nan("")), JSONValue(std::nan("")), false},
        {JSONValue(composed), JSONValue(decomposed), true},
        {JSONValue("abc"), JSONValue("abd"), false},
        {JSONValue(true), JSONValue(1), false},
        {JSONValue(), JSONValue(), true},
        {JSONValue::object({{"a", 1}, {"b", "x"}}), JSONValue::fromPairs({{"b", "x"}, {"a", 1}}), true},
        {JSONValue::object({{composed, 1}}), JSONValue::object({{decomposed, 1}}), true},
        {JSONValue::object({{"K", 1}}), JSONValue::object({{"\xE2\x84\xAA", 1}}), true},  // KELVIN SIGN
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 2}}), false},
        {JSONValue::array({1, 2}), JSONValue::array({2, 1}), false},
        {JSONValue::array({1, 2}), JSONValue::array({1, 2}), true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(c.a == c.b, c.equal) << "case " << i;
        // The reverse comparison checks symmetry, which matters most where the two sides are
        // spelled or sized differently.
        EXPECT_EQ(c.b == c.a, c.equal) << "case " << i;
        // Equal values must hash alike, or they would get lost in unordered containers. Unequal
        // ones may collide, so nothing is asked of them here.
        if (c.equal) {
            EXPECT_EQ(hashOf(c.a), hashOf(c.b)) << "case " << i;
        }
    }
    // More than a hash has to promise: the kind of a number and the order of elements are expected
    // to show in it.
    EXPECT_NE(hashOf(JSONValue(1)), hashOf(JSONValue(1.0)));
    EXPECT_NE(hashOf(JSONValue::array({1, 2})), hashOf(JSONValue::array({2, 1})));
}

// Object keys are unique under text equality: text with two spellings of
// one key decodes to one member, the last value winning.
TEST(JSONValueTest, DecodingMergesCanonicallyEqualKeys) {
    const std::string composed = "\xC3\xA9";
    const std::string decomposed = "e\xCC\x81";
    const auto text = [](const std::string& members) { return "{" + members + "}"; };
    // The text holds two members whose keys differ in bytes but are equal as text, so it must
    // decode to an object with one member.
    const std::string both = text(R"(")" + composed + R"(":1,")" + decomposed + R"(":1)");
    const std::string withX = text(R"(")" + composed + R"(":1,"x":1)");
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        bool equal;
    };
    const Case cases[] = {
        {"two spellings and one", both, text(R"(")" + decomposed + R"(":1)"), true},
        {"two spellings and another key", both, withX, false},
        {"the last value wins", text(R"(")" + composed + R"(":1,")" + decomposed + R"(":2)"),
         text(R"(")" + composed + R"(":2)"), true},
        {"the first value is gone", text(R"(")" + decomposed + R"(":2,")" + composed + R"(":1)"),
         text(R"(")" + composed + R"(":2)"), false},
    };
    const JSONDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways in, JSONValue::parse and the decoder, run on each row, since merging keys in
        // just one of them would give different objects for the same text.
        for (const auto& parse : std::initializer_list<std::function<JSONValue(const std::string&)>>{
                 [](const std::string& t) { return JSONValue::parse(t); },
                 [&](const std::string& t) { return decoder.decode<JSONValue>(t); }}) {
            const JSONValue a = parse(c.a);
            const JSONValue b = parse(c.b);
            EXPECT_EQ(a == b, c.equal);
            EXPECT_EQ(b == a, c.equal);
            if (c.equal) {
                EXPECT_EQ(hashOf(a), hashOf(b));
            }
        }
    }
    // The parsed temporary lives until the end of the statement, so the pointer from object() is
    // still good here.
    EXPECT_EQ(JSONValue::parse(both).object()->size(), 1u);
}

TEST(JSONValueTest, CopiesShareContainersUntilOneChanges) {
    JSONValue original = JSONValue::object({{"a", JSONValue::array({1, 2})}, {"b", "x"}});
    JSONValue copy = original;
    // The same address means that the copy took no container of its own.
    EXPECT_EQ(copy.object(), original.object());
    // Asking for mutable access is what separates the two: copy gets its own object before the
    // insertion, and original keeps two members.
    copy.mutableObject()->insert_or_assign("c", 3);
    EXPECT_NE(copy.object(), original.object());
    EXPECT_EQ(original.object()->size(), 2u);
    // The untouched member is still shared.
    EXPECT_EQ(copy.object()->at("a").array(), original.object()->at("a").array());
}

TEST(JSONValueTest, EncodesSoThatDoublesReadBackAsDoubles) {
    const JSONValue value = JSONValue::object(
        {{"d", 1.0}, {"i", 1}, {"n", -0.0}, {"s", "q\"\\\n\x01/"}, {"a", JSONValue::array({true, nullptr})}});
    const std::string text = value.encoded();
    EXPECT_EQ(text, R"({"a":[true,null],"d":1.0,"i":1,"n":-0.0,"s":"q\"\\\n\u0001/"})");
    EXPECT_EQ(JSONValue::parse(text), value);
    EXPECT_EQ(JSONValue::parse(text).object()->at("d").kind(), Kind::double_);
    // A second round trip, through a nlohmann tree in place of text, must keep the number kinds as
    // well.
    EXPECT_EQ(JSONValue::fromJSON(value.toJSON()), value);
}

TEST(JSONValueTest, NonFiniteNumbersAreRefusedUnlessConfigured) {
    const JSONValue value = JSONValue::object({{"a", JSONValue::array({1, INFINITY})}});
    const auto error = caught<JSONInvalidValueError>([&] { value.encoded(); });
    EXPECT_EQ(error.debugDescription, "Unable to encode Double.infinity directly in JSON.");
    // The path leads to the number itself: member a, then element 1 of the array.
    EXPECT_EQ(error.codingPath, (std::vector<std::string>{"a", "Index 1"}));
    // The three texts stand in for positive infinity, negative infinity and NaN. The infinity
    // becomes the quoted text "+inf", so it would read back as text and not as a number.
    const JSONValue::EncodingOptions options{.nonConformingFloats = {{"+inf", "-inf", "nan"}}};
    EXPECT_EQ(value.encoded(options), R"({"a":[1,"+inf"]})");
    // The debug text must not throw, as it is used to report other failures; it carries the
    // encoder's message instead.
    EXPECT_EQ(value.debugDescription(), "Invalid JSON: Unable to encode Double.infinity directly in JSON.");
}

TEST(JSONValueTest, InvalidUTF8FailsEncodedAndTheDebugText) {
    // The byte FF cannot occur in UTF-8, so this text has no valid encoding.
    const JSONValue value("\xFF");
    const auto error = caught<OptionalUnwrapFailedError>([&] { value.encoded(); });
    // Line and function are fixed parts of the payload, not a position in this test, so changing
    // them where the error is raised breaks these checks.
    EXPECT_EQ(error.line, 84u);
    EXPECT_EQ(error.function, "encoded(to:)");
    EXPECT_EQ(value.debugDescription(), "Invalid JSON");
}

TEST(JSONValueTest, DebugDescriptionIsPrettyWithSortedKeys) {
    // The keys go in as b, a and must come out as a, b. An empty object stays on one line, while
    // an array with elements is spread over several.
    const JSONValue value = JSONValue::fromPairs({{"b", JSONValue::array({1})}, {"a", JSONValue::Object{}}});
    EXPECT_EQ(value.debugDescription(), "{\n  \"a\": {},\n  \"b\": [\n    1\n  ]\n}");
}

TEST(JSONValueTest, ConvertsTreesOfRunTimeValues) {
    const AnyValue tree = std::map<std::string, AnyValue>{
        {"flag", true},
        {"ratio", 0.5f},
        {"count", 3},
        {"big", std::uint64_t{1} << 63},
        {"none", nullptr},
        {"list", std::vector<AnyValue>{std::string("x"), 2.0}},
    };
    const JSONValue value = JSONValue::fromAny(tree);
    // 0.5f widens without rounding, so it equals 0.5. The unsigned value 2^63 is one above the
    // largest signed 64-bit integer and becomes a double, as the same number does when parsed from
    // text.
    EXPECT_EQ(value, JSONValue::object({{"flag", true},
                                        {"ratio", 0.5},
                                        {"count", 3},
                                        {"big", 9223372036854775808.0},
                                        {"none", nullptr},
                                        {"list", JSONValue::array({"x", 2.0})}}));
    // Guards against a bool being taken for an integer, which C++ conversions would allow.
    EXPECT_EQ(value.object()->at("flag").kind(), Kind::boolean);

    const auto keyError = caught<JSONInvalidValueError>([] {
        JSONValue::fromAny(std::vector<AnyValue>{std::map<int, AnyValue>{{1, 2}}});
    });
    EXPECT_EQ(keyError.debugDescription, "Dictionary keys must be Strings to be represented in JSON");
    EXPECT_TRUE(keyError.codingPath.empty());
    // The error hands back the offending map itself, not the list around it, although its coding
    // path is empty.
    EXPECT_NE((keyError.value.get<std::map<int, AnyValue>>()), nullptr);
    // An empty AnyValue is refused, whereas one that holds nullptr converts to null, as the member
    // none above shows.
    const auto otherError = caught<JSONInvalidValueError>([] { JSONValue::fromAny(std::vector<AnyValue>{AnyValue()}); });
    EXPECT_EQ(otherError.debugDescription, "Value cannot be expressed in JSON");
}

TEST(JSONValueTest, RedactsTextsExceptUnderKeysInClear) {
    const JSONValue value = JSONValue::object(
        {{"a", "hello"}, {"b", 3}, {"c", JSONValue::object({{"a", "hello"}})}, {"d", JSONValue::array({"sixteen chars ok"})}});
    // A short text becomes as many asterisks as it has characters, five for hello, while the
    // 16-character one is replaced by a note of its length. Numbers and keys stay readable.
    EXPECT_EQ(value.redacted(), JSONValue::object({{"a", "*****"},
                                                   {"b", 3},
                                                   {"c", JSONValue::object({{"a", "*****"}})},
                                                   {"d", JSONValue::array({"<redacted string of length 16>"})}}));
    const JSONValue clear = value.redacted({"c"});
    EXPECT_EQ(clear.object()->at("a"), JSONValue("*****"));
    // A key in clear exempts what lies beneath it, so the a inside c keeps its text while the a at
    // the top is still masked.
    EXPECT_EQ(clear.object()->at("c"), value.object()->at("c"));
}

TEST(JSONValueTest, ReadsAndWritesByKeyPath) {
    using Path = std::vector<std::string>;
    const JSONValue nested = JSONValue::object({{"a", JSONValue::object({{"b", 1}})}, {"x", JSONValue::array({})}});
    EXPECT_EQ(nested.valueAtKeyPath(Path{"a", "b"}), JSONValue(1));
    // The path meets an array where it needs an object, which gives no value and no error.
    EXPECT_EQ(nested.valueAtKeyPath(Path{"x", "b"}), std::nullopt);
    // An empty path stands for the value itself.
    EXPECT_EQ(nested.valueAtKeyPath(Path{}), nested);

    struct Case {
        const char* name;
        JSONValue start;
        Path path;
        // An absent value asks for removal and is not the same as a JSON null, which would be
        // stored.
        std::optional<JSONValue> newValue;
        JSONValue expected;
    };
    // Writing replaces a null on the way with an object but leaves a text or an integer as it is,
    // so such a write changes nothing and reports nothing. Removing creates no parents: a/b on
    // {"z":1} leaves it untouched, in contrast to a JSONPatch remove.
    const Case cases[] = {
        {"null grows objects", JSONValue(), {"a", "b"}, 1, JSONValue::object({{"a", JSONValue::object({{"b", 1}})}})},
        {"text stays", JSONValue("s"), {"a", "b"}, 1, JSONValue("s")},
        {"integer member stays", JSONValue::object({{"a", 5}}), {"a", "b"}, 1, JSONValue::object({{"a", 5}})},
        {"null member becomes an object", JSONValue::object({{"a", nullptr}}), {"a", "b"}, 1,
         JSONValue::object({{"a", JSONValue::object({{"b", 1}})}})},
        {"absent removes", nested, {"a", "b"}, std::nullopt,
         JSONValue::object({{"a", JSONValue::Object{}}, {"x", JSONValue::array({})}})},
        {"absent below a missing key creates nothing", JSONValue::object({{"z", 1}}), {"a", "b"}, std::nullopt,
         JSONValue::object({{"z", 1}})},
        {"absent at the root is null", nested, {}, std::nullopt, JSONValue()},
    };
    for (const auto& c : cases) {
        JSONValue value = c.start;
        value.setValueAtKeyPath(c.path, c.newValue);
        EXPECT_EQ(value, c.expected) << c.name;
    }

    JSONValue removable = nested;
    // True means that the object which would hold the last key was reached, even if the key was
    // not in it. With missing/b that object does not exist, and an empty path has no last key, so
    // both give false.
    EXPECT_TRUE(removable.removeValueAtKeyPath(Path{"missing"}));
    EXPECT_FALSE(removable.removeValueAtKeyPath(Path{"missing", "b"}));
    EXPECT_FALSE(removable.removeValueAtKeyPath(Path{}));
    EXPECT_TRUE(removable.removeValueAtKeyPath(Path{"a", "b"}));
    EXPECT_EQ(removable.valueAtKeyPath(Path{"a"}), JSONValue(JSONValue::Object{}));
    EXPECT_EQ(nested.valueAtKeyPath(Path{"a", "b"}), JSONValue(1));  // the copy was unshared
    EXPECT_FALSE(JSONValue::array({}).removeValueAtKeyPath(Path{"a"}));
}

TEST(JSONValueTest, TypedAccessorsAndCasePaths) {
    // Doubles are cut toward zero, so 3.9 gives 3 and -2.7 gives -2. NaN and values outside 64
    // bits give no integer; a plain cast of them would be undefined behaviour. The lower bound
    // -2^63 is exactly representable and must still convert.
    EXPECT_EQ(JSONValue(3.9).integerValue(), 3);
    EXPECT_EQ(JSONValue(-2.7).integerValue(), -2);
    EXPECT_EQ(JSONValue("3").integerValue(), std::nullopt);
    EXPECT_EQ(JSONValue(1e19).integerValue(), std::nullopt);
    EXPECT_EQ(JSONValue(std::nan("")).integerValue(), std::nullopt);
    EXPECT_EQ(JSONValue(-0x1p63).integerValue(), std::numeric_limits<std::int64_t>::min());

    const JSONValue members = JSONValue::object({{"x", "t"}, {"y", 1}});
    // Members that are not texts are dropped without an error, here y. A value that is no object
    // at all gives nullopt, which is different from an empty dictionary.
    EXPECT_EQ(members.stringDictionary(), (std::map<std::string, std::string>{{"x", "t"}}));
    EXPECT_EQ(JSONValue(1).stringDictionary(), std::nullopt);
    EXPECT_EQ(JSONValue::fromStringDictionary({{"x", "t"}}), JSONValue::object({{"x", "t"}}));

    // A case path works in both directions: extract yields the payload if the value is of that
    // case, and embed wraps a payload into a value.
    EXPECT_EQ(JSONValue::stringCase().extract(JSONValue("a")), "a");
    EXPECT_EQ(JSONValue::stringCase().extract(JSONValue(1)), std::nullopt);
    EXPECT_EQ(JSONValue::integerCase().embed(4), JSONValue(4));
    EXPECT_TRUE(JSONValue::nullCase().extract(JSONValue()).has_value());
    EXPECT_EQ(JSONValue(2.0).casePath(), JSONValue::doubleCase());
    EXPECT_EQ(JSONValue::array({}).casePath().name, "array");
    // Pins the position of the object case in the tuple, so reordering the cases fails here.
    EXPECT_EQ(std::get<4>(JSONValue::allCasePaths()).name, "object");
}

// Carries a JSONValue as a member of an ordinary coded type, so that it is read and written from
// inside a container and not just as the root. The key strings in decode and encode must stay the
// same on both sides.
struct Event {
    std::string name;
    JSONValue payload;

    static Event decode(Decoder& decoder) {
        auto container = decoder.container();
        return {container.decode<std::string>("name"), container.decode<JSONValue>("payload")};
    }
    void encode(Encoder& encoder) const {
        auto container = encoder.container();
        container.encode("name", name);
        container.encode("payload", payload);
    }
};

TEST(JSONValueTests, TravelsThroughTheCodingLayer) {
    const std::string text = R"({"name":"e","payload":{"a":[1,1.0,"x",null,true]}})";
    const Event event = JSONDecoder().decode<Event>(text);
    EXPECT_EQ(event.payload, JSONValue::parse(R"({"a":[1,1.0,"x",null,true]})"));
    // Shows that equality notices the difference between 1 and 1.0; without that, the check above
    // could not prove that the decoder kept the number kinds.
    EXPECT_NE(JSONValue::parse("[1]"), JSONValue::parse("[1.0]"));
    JSONEncoder encoder;
    encoder.outputFormatting.sortedKeys = true;
    EXPECT_EQ(JSONDecoder().decode<Event>(encoder.encode(event)).payload, event.payload);
    // A missing payload is an error and is not read as null.
    EXPECT_THROW(JSONDecoder().decode<Event>(R"({"name":"e"})"), DecodingError);
}

// Needs no decode, because fromEncodable reads the encoded form back as a JSONValue and not as the
// type it started from.
struct Reading {
    std::string deviceName;
    double level = 0;

    void encode(Encoder& encoder) const {
        auto container = encoder.container();
        container.encode("deviceName", deviceName);
        container.encode("level", level);
    }
};

TEST(JSONValueTests, FromEncodableGoesThroughTheGivenCoders) {
    JSONEncoder snake;
    snake.keyEncodingStrategy = KeyEncodingStrategy::convertToSnakeCase;
    // The strategy is set on the encoder alone, and the plain decoder leaves keys as it finds
    // them, so deviceName ends up as device_name in the value.
    EXPECT_EQ(fromEncodable(Reading{"probe", 0.5}, snake, JSONDecoder()),
              JSONValue::parse(R"({"device_name":"probe","level":0.5})"));
    EXPECT_EQ(fromEncodable(Event{"e", JSONValue::parse("[1,null]")}, JSONEncoder(), JSONDecoder()),
              JSONValue::parse(R"({"name":"e","payload":[1,null]})"));
    // The encoder's refusal reaches the caller as it is.
    EXPECT_THROW(fromEncodable(Reading{"probe", std::nan("")}, JSONEncoder(), JSONDecoder()), EncodingError);
}

}  // namespace json_value_tests
}  // namespace nvk
