/*
 * Exercises the JSON coders through small model types whose static decode reads from a Decoder and
 * whose encode writes to an Encoder. Encoded text is compared exactly, and failures are checked by
 * code, description or coding path as well as by having been thrown. Some types are probes: their
 * decode holds expectations of its own, or records what the container answered for the test to
 * compare. In these checks 4864 stands for a wrong type or corrupted data, 4865 for a missing key
 * or value and 4866 for a value that cannot be encoded.
 */
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/CodingBase64.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace coding_tests {

using namespace nvk;

// The innermost model: one required and one optional field, nested in Order to give errors a path
// several levels long.
struct Item {
    std::string name;
    std::optional<std::int32_t> count;

    static Item decode(Decoder& decoder) {
        const auto c = decoder.container();
        // decodeIfPresent takes a missing key and a null alike as nullopt, but a present value of
        // the wrong type, such as "3", still throws.
        return {c.decode<std::string>("name"), c.decodeIfPresent<std::int32_t>("count")};
    }
    void encode(Encoder& encoder) const {
        const auto c = encoder.container();
        c.encode("name", name);
        // An empty optional leaves its key out instead of writing null, which the round trip
        // further down relies on.
        c.encodeIfPresent("count", count);
    }
};

struct Order {
    std::string orderId;
    std::vector<Item> items;

    static Order decode(Decoder& decoder) {
        const auto c = decoder.container();
        // A braced list is evaluated from left to right, so orderId is read before items and its
        // error is the one reported when both are bad.
        return {c.decode<std::string>("orderId"), c.decode<std::vector<Item>>("items")};
    }
    void encode(Encoder& encoder) const {
        const auto c = encoder.container();
        c.encode("orderId", orderId);
        c.encode("items", items);
    }
};

// Writes nothing at all.
struct Nothing {
    void encode(Encoder&) const {}
};

// Puts a value that writes nothing beside one that does, to show that the first takes its key with
// it and leaves the second alone.
struct WithNothing {
    Nothing skipped;
    int kept = 1;
    void encode(Encoder& encoder) const {
        const auto c = encoder.container();
        c.encode("skipped", skipped);
        c.encode("kept", kept);
    }
};

// A list that drops elements it cannot decode, as tolerant lists do.
struct TolerantInts {
    std::vector<int> values;
    std::vector<std::string> droppedPaths;

    static TolerantInts decode(Decoder& decoder) {
        auto c = decoder.unkeyedContainer();
        TolerantInts result;
        while (!c.isAtEnd()) {
            // Taken before the attempt, so the handler can tell whether the failed decode moved
            // the position.
            const auto before = c.currentIndex();
            try {
                result.values.push_back(c.decode<int>());
            } catch (const DecodingError& error) {
                EXPECT_EQ(c.currentIndex(), before);  // a failure does not move on
                result.droppedPaths.push_back(codingPathDescription(error.codingPath()));
                // Needed for the loop to end: a failed decode stays on its element, and without
                // the skip the same one would be tried forever.
                c.skip();
            }
        }
        // Each element is either kept or dropped, so the two lists together must add up to the
        // container's count. For [1, "two", 3, 4.5, 5] that is 3 + 2 = 5.
        EXPECT_EQ(c.count(), std::optional<std::size_t>(result.values.size() + result.droppedPaths.size()));
        return result;
    }
};


// Decodes an Order from each input. A row with code 0 must decode to the two items checked below;
// every other row must throw an error that matches in code, kind, path and description.
TEST(CodingTests, DecodingErrorsTable) {
    struct Case {
        std::string input;
        std::int64_t code;  // 0: decodes
        // Separates rows that share a code and a description: a count of 1.5 is a typeMismatch and
        // 3000000000 is dataCorrupted, though both say that the number does not fit in Int32.
        DecodingError::Kind kind;
        // Path parts are joined with dots and an array element is written as "Index n", so
        // items.Index 1.count is the count of the second item. It is empty for an error at the top
        // level.
        std::string path;
        std::string description;
    };
    using K = DecodingError::Kind;
    // The brackets balance, so this is well-formed JSON; it is refused for its 600 levels of
    // nesting, under the same description as malformed text.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const Case cases[] = {
        {R"({"orderId":"a","items":[{"name":"x","count":2.0},{"name":"y","count":null}]})", 0, {}, "", ""},
        {R"({"items":[]})", 4865, K::keyNotFound, "",
         R"(No value associated with key CodingKeys(stringValue: "orderId", intValue: nil) ("orderId").)"},
        {R"({"orderId":null,"items":[]})", 4865, K::valueNotFound, "orderId",
         "Expected String value but found null instead."},
        {R"({"orderId":5,"items":[]})", 4864, K::typeMismatch, "orderId",
         "Expected to decode String but found a number instead."},
        {R"({"orderId":"a","items":{}})", 4864, K::typeMismatch, "items",
         "Expected to decode Array<Any> but found a dictionary instead."},
        {R"({"orderId":"a","items":[{"name":"x"},{"name":"y","count":"3"}]})", 4864, K::typeMismatch,
         "items.Index 1.count", "Expected to decode Int32 but found a string instead."},
        {R"({"orderId":"a","items":[{"name":"x","count":1.5}]})", 4864, K::typeMismatch, "items.Index 0.count",
         "The parsed JSON number does not fit in Int32."},
        {R"({"orderId":"a","items":[{"name":"x","count":3000000000}]})", 4864, K::dataCorrupted,
         "items.Index 0.count", "The parsed JSON number does not fit in Int32."},
        {R"({"orderId":"a","items":[null]})", 4865, K::valueNotFound, "items.Index 0",
         "Cannot get keyed decoding container -- found null value instead"},
        {R"({"orderId":"a")", 4864, K::dataCorrupted, "", "The given data was not valid JSON."},
        {deep, 4864, K::dataCorrupted, "", "The given data was not valid JSON."},
    };
    const JSONDecoder decoder;
    for (const auto& c : cases) {
        // Cut to 80 characters, since the deeply nested input is 1200 long.
        SCOPED_TRACE(c.input.substr(0, 80));
        try {
            const auto order = decoder.decode<Order>(c.input);
            // A row that should have failed but decoded is caught here, because its code is not 0.
            EXPECT_EQ(c.code, 0);
            ASSERT_EQ(order.items.size(), 2u);
            // The input says 2.0: a float literal with a whole value is accepted for an integer
            // field.
            EXPECT_EQ(order.items[0].count, 2);
            EXPECT_EQ(order.items[1].count, std::nullopt);
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(codingPathDescription(error.codingPath()), c.path);
            EXPECT_EQ(error.description(), c.description);
            // The path and the description are also expected in userInfo, where code that handles
            // the error without its concrete type can find them.
            EXPECT_EQ(error.userInfo().at("NSCodingPath"), c.path);
            EXPECT_EQ(error.userInfo().at("NSDebugDescription"), c.description);
        }
    }
}

TEST(CodingTests, ContainersListKeysAndStepPastOneBadElement) {
    const JSONDecoder decoder;
    // Neither "two" nor 4.5 is an int, so indexes 1 and 3 are dropped while decoding goes on
    // behind them.
    const auto tolerant = decoder.decode<TolerantInts>(R"([1, "two", 3, 4.5, 5])");
    EXPECT_EQ(tolerant.values, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(tolerant.droppedPaths, (std::vector<std::string>{"Index 1", "Index 3"}));

    // The expectations sit inside decode because containers are reached through the Decoder passed
    // to it; the returned value carries nothing.
    struct Probe {
        static Probe decode(Decoder& d) {
            const auto c = d.container();
            EXPECT_EQ(c.allKeys(), (std::vector<std::string>{"a", "b", "c"}));
            EXPECT_TRUE(c.contains("b"));
            EXPECT_FALSE(c.contains("z"));
            // decodeNil tells a null from a real value, while decodeIfPresent below answers
            // nullopt both for the null under "b" and for the missing "z".
            EXPECT_TRUE(c.decodeNil("b"));
            EXPECT_FALSE(c.decodeNil("a"));
            EXPECT_EQ(c.decodeIfPresent<int>("b"), std::nullopt);
            EXPECT_EQ(c.decodeIfPresent<int>("z"), std::nullopt);
            EXPECT_EQ(c.decode<double>("a"), 1.0);  // a double request takes an integer
            // The decoder made for a member carries that member's key in its path.
            auto list = c.superDecoder("a").singleValueContainer();
            EXPECT_EQ(codingPathDescription(list.codingPath()), "a");
            EXPECT_EQ(std::any_cast<int>(d.userInfo().at("answer")), 42);
            auto unkeyed = c.nestedUnkeyedContainer("c");
            // A successful decodeNil also steps past the null. Otherwise nestedContainer on the
            // next line would meet the null at index 0 instead of the object at index 1.
            EXPECT_TRUE(unkeyed.decodeNil());
            EXPECT_EQ(unkeyed.nestedContainer().decode<int>("x"), 7);
            EXPECT_TRUE(unkeyed.isAtEnd());
            // Both elements are used up, so a further decode reports a missing value, code 4865,
            // instead of reading past the end.
            const auto atEnd = capture([&] { (void)unkeyed.decode<int>(); });
            EXPECT_EQ(atEnd->code(), 4865);
            EXPECT_EQ(atEnd->description(), "Unkeyed container is at end.");
            return {};
        }
    };
    JSONDecoder withInfo;
    // Stored as an int, which the probe's any_cast<int> must match exactly; a long 42 would make
    // that cast throw.
    withInfo.userInfo["answer"] = 42;
    (void)withInfo.decode<Probe>(R"({"a":1,"b":null,"c":[null,{"x":7}]})");
}

// Decodes the first element of the array under "v" with tryDecode and with
// decode, keeping what each gave.
template <class T>
struct TryAndThrow {
    std::optional<T> tried;
    std::optional<DecodingError> triedError;
    // The array holds one element at most, so this is 1 after a success and 0 after a failure,
    // which must not move on.
    std::size_t indexAfterTry = 0;
    std::optional<T> decoded;
    // Null when decode threw nothing; otherwise the error to compare with triedError.
    ErrorPtr thrown;

    static TryAndThrow decode(Decoder& decoder) {
        TryAndThrow result;
        auto first = decoder.container().nestedUnkeyedContainer("v");
        result.tried = first.template tryDecode<T>(result.triedError);
        result.indexAfterTry = first.currentIndex();
        // A container of its own, starting again at index 0, so the result of decode does not
        // depend on where tryDecode left the first one.
        auto second = decoder.container().nestedUnkeyedContainer("v");
        result.thrown = capture([&] { result.decoded = second.template decode<T>(); });
        return result;
    }
};

// Checks that tryDecode and decode agree on one element: the same value, or the same error in each
// property compared. It does not say which outcome is right, so a mistake shared by both would
// pass.
template <class T>
void expectTryDecodeMatchesDecode(const std::string& element) {
    SCOPED_TRACE(element);
    const auto both = JSONDecoder().decode<TryAndThrow<T>>(R"({"v":[)" + element + "]}");
    EXPECT_EQ(both.tried, both.decoded);
    EXPECT_EQ(both.triedError.has_value(), both.thrown != nullptr);
    // If just one of them failed, the expectation above has already reported it, and there are no
    // two errors to compare.
    if (!both.thrown || !both.triedError) {
        EXPECT_EQ(both.indexAfterTry, 1U);
        return;
    }
    EXPECT_EQ(both.indexAfterTry, 0U);
    // decode reports through the base error type, so the thrown error must first prove to be a
    // DecodingError before its kind, type, key and path can be read.
    const auto* thrown = dynamic_cast<const DecodingError*>(both.thrown.get());
    ASSERT_NE(thrown, nullptr);
    const DecodingError& tried = *both.triedError;
    EXPECT_EQ(tried.domain(), thrown->domain());
    EXPECT_EQ(tried.code(), thrown->code());
    EXPECT_EQ(tried.description(), thrown->description());
    EXPECT_EQ(tried.userInfo(), thrown->userInfo());
    EXPECT_EQ(tried.kind(), thrown->kind());
    EXPECT_EQ(tried.type(), thrown->type());
    EXPECT_EQ(tried.key(), thrown->key());
    EXPECT_EQ(tried.codingPath(), thrown->codingPath());
    EXPECT_EQ(tried.underlying(), thrown->underlying());
}

// Runs 13 elements through 10 types, 130 pairs in all. Many are meant to fail: -7 does not fit an
// unsigned type, 3000000000 exceeds int32_t, and 1e300 is finite as a double but beyond a float.
TEST(CodingTests, TryDecodeSetsTheErrorDecodeThrows) {
    for (const std::string element : {"7", "-7", R"("7")", "null", "1.5", "2.0", "3000000000", "-3000000000",
                                      "1e300", "{}", "[]", "true", ""}) {
        expectTryDecodeMatchesDecode<std::int32_t>(element);
        expectTryDecodeMatchesDecode<std::uint8_t>(element);
        expectTryDecodeMatchesDecode<std::int64_t>(element);
        expectTryDecodeMatchesDecode<std::uint64_t>(element);
        expectTryDecodeMatchesDecode<double>(element);
        expectTryDecodeMatchesDecode<float>(element);
        expectTryDecodeMatchesDecode<bool>(element);
        expectTryDecodeMatchesDecode<std::string>(element);
        expectTryDecodeMatchesDecode<std::optional<std::int32_t>>(element);
        expectTryDecodeMatchesDecode<std::optional<std::string>>(element);
    }
    // Fixes at compile time which types offer tryDecode: scalars and optionals of them do, while
    // model types, optionals of those and vectors do not.
    static_assert(TryDecodable<int> && TryDecodable<std::optional<double>>);
    static_assert(!TryDecodable<Item> && !TryDecodable<std::optional<Item>> && !TryDecodable<std::vector<int>>);
}

// Follows a value that writes nothing through three places: as a member it loses its key, as an
// array element it becomes {}, and at the top level it is an error.
TEST(CodingTests, ValueThatWritesNothingLeavesItsKeyOut) {
    const JSONEncoder encoder;
    EXPECT_EQ(encoder.encode(WithNothing{}), R"({"kept":1})");
    // An element cannot be dropped without shifting those behind it, so it is written as an empty
    // object.
    EXPECT_EQ(encoder.encode(std::vector<Nothing>(1)), "[{}]");
    const auto topLevel = capture([&] { (void)encoder.encode(Nothing{}); });
    ASSERT_NE(topLevel, nullptr);
    EXPECT_EQ(topLevel->code(), 4866);
    EXPECT_EQ(topLevel->description(), "Top-level value did not encode any values.");

    // Round trip of a model, optionals left out when absent.
    const Order order{"o/1", {{"x", 2}, {"y", std::nullopt}}};
    const std::string text = encoder.encode(order);
    // The keys come out sorted, items before orderId, although Order writes orderId first:
    // nlohmann's default object is an ordered map. The slash is escaped because
    // withoutEscapingSlashes is not set, and the second item has no count at all.
    EXPECT_EQ(text, R"({"items":[{"count":2,"name":"x"},{"name":"y"}],"orderId":"o\/1"})");
    EXPECT_EQ(JSONDecoder().decode<Order>(text).items[1].name, "y");
}

// Holds on to nested containers while their parents grow.
struct Nested {
    void encode(Encoder& encoder) const {
        const auto list = encoder.unkeyedContainer();
        // Both nested containers are opened before the list grows by 100 elements. A growing array
        // may move its elements, so a container that kept a plain address of its own would be left
        // pointing at freed memory.
        const auto first = list.nestedContainer();
        const auto inner = list.nestedUnkeyedContainer();
        for (int i = 0; i < 100; ++i) list.encode(i);
        first.encode("a", 1);
        // Without a key of its own, superEncoder writes under "super".
        first.superEncoder().singleValueContainer().encodeString("s");
        inner.encodeNil();
        // Opening the container is enough to create it: "b" appears in the result as {} although
        // nothing is written into it.
        EXPECT_EQ(codingPathDescription(first.nestedContainer("b").codingPath()), "Index 0.b");
    }
};

TEST(CodingTests, NestedContainersStayValidWhileParentsGrow) {
    const auto tree = JSONEncoder().encodeTree(Nested{});
    // Two nested containers and 100 integers make 102 elements, so the last one, at index 101, is
    // 99.
    ASSERT_EQ(tree.size(), 102u);
    EXPECT_EQ(tree[0].dump(), R"({"a":1,"b":{},"super":"s"})");
    EXPECT_EQ(tree[1].dump(), "[null]");
    EXPECT_EQ(tree[101], 99);
}

TEST(CodingTests, SnakeCaseKeysBothWays) {
    // A run of capitals is one word, except that its last capital starts the next word when a
    // lowercase letter follows: myURLProperty splits into my, URL and Property. Non-ASCII letters
    // are lowercased too, and a combining accent stays with its letter.
    const std::pair<const char*, const char*> toSnake[] = {
        {"conversationId", "conversation_id"}, {"myURLProperty", "my_url_property"}, {"requestID", "request_id"},
        {"resetAfter", "reset_after"},         {"partCAPSLowerAGAIN", "part_caps_lower_again"},
        {"aA", "a_a"},                         {"version4Thing", "version4_thing"},
        {"", ""},                              {"already_snake", "already_snake"},
        {"asdfĆqer", "asdf_ćqer"},             {"myG\u0301reatURLX\u0301yz", "my_g\u0301reat_url_x\u0301yz"},
    };
    for (const auto& [key, expected] : toSnake) EXPECT_EQ(convertToSnakeCase(key), expected) << key;
    // Underscores at either end are kept and inner ones vanish, even doubled: _leading__double_
    // becomes _leadingDouble_. A key with no inner underscore is left as it is, so camelCase keeps
    // its capital, while URL_VALUE is recased as a whole.
    const std::pair<const char*, const char*> fromSnake[] = {
        {"conversation_id", "conversationId"}, {"cf_details", "cfDetails"}, {"request_id", "requestId"},
        {"_leading__double_", "_leadingDouble_"}, {"single", "single"},    {"camelCase", "camelCase"},
        {"___", "___"},                         {"URL_VALUE", "urlValue"}, {"", ""},
        {"page_30d", "page30d"},                {"_Mixed_CASE_", "_mixedCase_"},
        {"ćwierć_ąB", "ćwierćĄb"},              {"x_ÉTÉ", "xÉté"},
    };
    for (const auto& [key, expected] : fromSnake) EXPECT_EQ(convertFromSnakeCase(key), expected) << key;

    JSONEncoder encoder;
    encoder.keyEncodingStrategy = KeyEncodingStrategy::convertToSnakeCase;
    JSONDecoder decoder;
    decoder.keyDecodingStrategy = KeyDecodingStrategy::convertFromSnakeCase;
    // The key is converted on the way out to order_id, and on the way in the type still asks for
    // orderId.
    const Order order{"a", {}};
    EXPECT_EQ(encoder.encode(order), R"({"items":[],"order_id":"a"})");
    EXPECT_EQ(decoder.decode<Order>(R"({"items":[],"order_id":"b"})").orderId, "b");
    // The conversion leaves orderId unchanged, so input that is already in camel case is found as
    // well.
    EXPECT_EQ(decoder.decode<Order>(R"({"items":[],"orderId":"c"})").orderId, "c");
    // Dictionary keys are data, never converted.
    const std::map<std::string, int> map{{"someKey", 1}};
    EXPECT_EQ(encoder.encode(map), R"({"someKey":1})");
    EXPECT_EQ((decoder.decode<std::map<std::string, int>>(R"({"some_key":2})")), (std::map<std::string, int>{{"some_key", 2}}));
    // The message names the key the type asked for and also the snake case form, which is the one
    // to look for in the input.
    const auto missing = capture([&] { (void)decoder.decode<Order>(R"({"items":[]})"); });
    EXPECT_EQ(missing->description(),
              R"(No value associated with key CodingKeys(stringValue: "orderId", intValue: nil) ("orderId"), converted to order_id.)");
}

// Every converted key with the value its container gives, in the
// container's order, and the lookups of keys it lacks.
struct ConvertedKeys {
    std::vector<std::pair<std::string, int>> entries;
    // Holds what contains answered, so false is the right result for each of these keys.
    std::vector<bool> missing;

    static ConvertedKeys decode(Decoder& decoder) {
        const auto c = decoder.container();
        ConvertedKeys out;
        for (const auto& key : c.allKeys()) out.entries.emplace_back(key, c.decode<int>(key));
        // a_b and key_1 are spellings that do occur in the inputs below, yet they must not be
        // found: after conversion the members go by aB and key1.
        for (const char* key : {"nope", "a_b", "", "key_1"}) out.missing.push_back(c.contains(key));
        return out;
    }
};

// Converted keys that coincide are one member: the first in the object's
// order holds it.
TEST(CodingTests, ConvertedKeysKeepTheFirstOfEqualKeysAtAnySize) {
    JSONDecoder decoder;
    decoder.keyDecodingStrategy = KeyDecodingStrategy::convertFromSnakeCase;
    const auto small = decoder.decode<ConvertedKeys>(R"({"a_b":1,"aB":2,"c":3,"A_B":4,"_x":5,"x":6,"c_":7})");
    // The object is ordered by bytes, where capitals sort before the underscore and that before
    // lowercase letters. A_B therefore comes before aB and a_b; all three convert to aB, and the
    // value 4 of A_B stays.
    const std::vector<std::pair<std::string, int>> expected{{"aB", 4}, {"_x", 5}, {"c", 3}, {"c_", 7}, {"x", 6}};
    EXPECT_EQ(small.entries, expected);
    EXPECT_EQ(small.missing, std::vector<bool>(4, false));

    // A large object against a plain first-wins model over the same order.
    nlohmann::json object = nlohmann::json::object();
    // Makes keys that collide after conversion. For 7, key7 sorts before key_7 and its value -7
    // stays; for 11, KEY_11 sorts before key_11 and 100011 stays; for 77 all three spellings exist
    // and KEY_77 comes first.
    for (int i = 0; i < 1000; ++i) {
        object["key_" + std::to_string(i)] = i;
        if (i % 7 == 0) object["key" + std::to_string(i)] = -i;
        if (i % 11 == 0) object["KEY_" + std::to_string(i)] = 100000 + i;
    }
    std::vector<std::pair<std::string, int>> model;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string converted = convertFromSnakeCase(it.key());
        // A plain linear search, slow but easy to trust as the reference for the decoder's own
        // lookup.
        const bool seen = std::ranges::any_of(model, [&](const auto& entry) { return entry.first == converted; });
        if (!seen) model.emplace_back(converted, it.value().get<int>());
    }
    // Goes through text and back. Parsing rebuilds the same sorted object, so the model's order
    // still applies.
    const auto large = decoder.decode<ConvertedKeys>(object.dump());
    EXPECT_EQ(large.entries, model);
    EXPECT_EQ(large.missing, std::vector<bool>(4, false));
}

// Keys the conversion treats specially, each decoded from objects small
// enough to be scanned and large enough to be indexed: the members found,
// each probe found or not, and the coding path of a member's error all
// follow the first-wins model over convertFromSnakeCase.
struct ProbedKeys {
    // Mixes converted names with raw spellings such as a_b and URL_VALUE, and with near misses
    // that differ in case alone, such as page30D beside page30d.
    static inline const std::vector<std::string> probes{
        "aB", "a_b", "AB", "Ab", "_x", "x", "__", "", "page30d", "page30D", "urlValue", "URL_VALUE",
        "_mixedCase_", "ćwierćĄb", "xÉté", "éTé", "Ab_", "aB_", "a", "a__b", "aBC", "a1B", "sIngle"};
    std::vector<std::pair<std::string, int>> entries;
    // Parallel to probes: found[i] is the answer for probes[i].
    std::vector<bool> found;
    std::vector<CodingPath> paths;

    static ProbedKeys decode(Decoder& decoder) {
        const auto c = decoder.container();
        ProbedKeys out;
        for (const auto& key : c.allKeys()) {
            out.entries.emplace_back(key, c.decode<int>(key));
            // The values are integers, so asking for a string fails on purpose. The error's path
            // then shows under which name the container knows the member.
            try {
                (void)c.decode<std::string>(key);
            } catch (const DecodingError& error) {
                out.paths.push_back(error.codingPath());
            }
        }
        for (const auto& probe : probes) out.found.push_back(c.contains(probe));
        return out;
    }
};

TEST(CodingTests, ConvertedKeyLookupsMatchTheConversion) {
    JSONDecoder decoder;
    decoder.keyDecodingStrategy = KeyDecodingStrategy::convertFromSnakeCase;
    const std::vector<std::string> awkward{
        "a_b", "aB", "A_B", "a__b_", "_x", "x", "__", "", "_", "page_30d", "page_30D", "URL_VALUE", "urlValue",
        "_Mixed_CASE_", "ćwierć_ąB", "x_ÉTÉ", "éTé", "Ab_", "a", "a_b_c", "a_1_b", "a1_b", "sIngle", "s_ingle"};
    // 24 awkward keys alone, then the same with 40 more, so that both ways of looking up a key
    // meet the same collisions.
    for (const std::size_t padding : {std::size_t{0}, std::size_t{40}}) {
        SCOPED_TRACE(padding);
        nlohmann::json object = nlohmann::json::object();
        // The value is the key's position in awkward, which shows which spelling won: A_B, aB and
        // a_b compete for aB, and the result must be 2, the position of A_B.
        for (std::size_t i = 0; i < awkward.size(); ++i) object[awkward[i]] = static_cast<int>(i);
        for (std::size_t i = 0; i < padding; ++i) object["pad_" + std::to_string(i)] = -1;
        std::vector<std::pair<std::string, int>> model;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const std::string converted = convertFromSnakeCase(it.key());
            const bool seen = std::ranges::any_of(model, [&](const auto& entry) { return entry.first == converted; });
            if (!seen) model.emplace_back(converted, it.value().get<int>());
        }
        const auto decoded = decoder.decode<ProbedKeys>(object.dump());
        EXPECT_EQ(decoded.entries, model);
        // Each key must have failed exactly once as a string; the loop below pairs paths with
        // model entries by index and needs equal lengths.
        ASSERT_EQ(decoded.paths.size(), model.size());
        for (std::size_t i = 0; i < model.size(); ++i) {
            // The path holds the converted name, not the spelling in the input, and no index.
            EXPECT_EQ(decoded.paths[i], (CodingPath{CodingKey{model[i].first, std::nullopt}}));
        }
        for (std::size_t i = 0; i < ProbedKeys::probes.size(); ++i) {
            const auto& probe = ProbedKeys::probes[i];
            const bool inModel = std::ranges::any_of(model, [&](const auto& entry) { return entry.first == probe; });
            EXPECT_EQ(decoded.found[i], inModel) << probe;
        }
    }
}

// An error's coding path names each key as the type asked for it (after
// the key strategy) and each array element by its index.
struct DeepValue {
    static DeepValue decode(Decoder& decoder) {
        const auto outer = decoder.container();
        // The first element is decoded just to move on, so that the nested object is reached at
        // index 1 and the path has an index other than 0 to show.
        auto list = outer.nestedUnkeyedContainer("outerList");
        (void)list.decode<int>();
        const auto inner = list.nestedContainer();
        // Asking for the super decoder of a key that does not exist does not throw; it gives a
        // decoder whose path already includes that key.
        const auto super = inner.superDecoder(std::string("missingKey"));
        EXPECT_EQ(super.codingPath(), (CodingPath{{"outerList", std::nullopt}, CodingKey::index(1), {"missingKey", std::nullopt}}));
        (void)inner.decode<int>("innerValue");
        return {};
    }
};

TEST(CodingTests, CodingPathsNameConvertedKeysAndIndexes) {
    JSONDecoder decoder;
    decoder.keyDecodingStrategy = KeyDecodingStrategy::convertFromSnakeCase;
    for (const std::size_t padding : {std::size_t{0}, std::size_t{40}}) {
        // A string where DeepValue asks for an int, so the error arises three steps down. The
        // padding makes the inner object large in the second round, where the path must come out
        // the same.
        nlohmann::json inner{{"inner_value", "x"}};
        for (std::size_t i = 0; i < padding; ++i) inner["pad_" + std::to_string(i)] = i;
        const nlohmann::json body{{"outer_list", {1, inner}}};
        try {
            (void)decoder.decode<DeepValue>(body.dump());
            // Reached when nothing was thrown, in which case no path would have been checked.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.codingPath(),
                      (CodingPath{{"outerList", std::nullopt}, CodingKey::index(1), {"innerValue", std::nullopt}}))
                << padding;
        }
    }
}

struct Stamped {
    Date date;
    Data data;
    static Stamped decode(Decoder& decoder) {
        const auto c = decoder.container();
        // The date is read before the data, so the rows with bad Base64 further down need a valid
        // date to get as far as the data.
        return {c.decode<Date>("date"), c.decode<Data>("data")};
    }
    void encode(Encoder& encoder) const {
        const auto c = encoder.container();
        c.encode("date", date);
        c.encode("data", data);
    }
};

TEST(CodingTests, DateAndDataStrategies) {
    using std::chrono::milliseconds;
    // The half second shows which strategies keep fractions. 978307200 is the number of seconds
    // from 1970 to the start of 2001, the point the default strategy counts from.
    const Date date = Date(std::chrono::seconds(978'307'200)) + milliseconds(60'500);  // 2001-01-01T00:01:00.5Z
    const Stamped stamped{date, Data{{1, 2, 3}}};

    struct Case {
        DateEncodingStrategy encoding;
        DateDecodingStrategy decoding;
        std::string expected;
    };
    // The date without its half second, 00:01:00, as the ISO 8601 text can carry it; the custom
    // strategy returns it as well.
    const Date whole = date - milliseconds(500);
    // One instant in five forms: 60.5 seconds after 2001 began, 978307200 + 60.5 = 978307260.5
    // seconds since 1970, a thousand times that in milliseconds, ISO text, and a custom string.
    // AQID is the Base64 of the bytes 1, 2, 3.
    const Case cases[] = {
        {{}, {}, R"({"data":"AQID","date":60.5})"},
        {DateEncodingStrategy::secondsSince1970(), DateDecodingStrategy::secondsSince1970(),
         R"({"data":"AQID","date":978307260.5})"},
        {DateEncodingStrategy::millisecondsSince1970(), DateDecodingStrategy::millisecondsSince1970(),
         R"({"data":"AQID","date":978307260500.0})"},
        {DateEncodingStrategy::iso8601(), DateDecodingStrategy::iso8601(),
         R"({"data":"AQID","date":"2001-01-01T00:01:00Z"})"},
        {DateEncodingStrategy::custom([](Date, Encoder& e) { e.singleValueContainer().encodeString("custom"); }),
         DateDecodingStrategy::custom([whole](Decoder& d) {
             EXPECT_EQ(d.singleValueContainer().decodeString(), "custom");
             return whole;
         }),
         R"({"data":"AQID","date":"custom"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        JSONEncoder encoder;
        encoder.dateEncodingStrategy = c.encoding;
        JSONDecoder decoder;
        decoder.dateDecodingStrategy = c.decoding;
        const std::string text = encoder.encode(stamped);
        EXPECT_EQ(text, c.expected);
        const auto back = decoder.decode<Stamped>(text);
        EXPECT_EQ(back.data, stamped.data);
        // The ISO text has no fraction and the custom decoder returns whole, so these two come
        // back without the half second; the numeric forms must return the date exactly.
        const bool wholeSeconds = c.encoding.kind == DateEncodingStrategy::Kind::iso8601 ||
                                  c.encoding.kind == DateEncodingStrategy::Kind::custom;
        EXPECT_EQ(back.date, wholeSeconds ? whole : date);
    }

    JSONDecoder isoDecoder;
    isoDecoder.dateDecodingStrategy = DateDecodingStrategy::iso8601();
    // 01:01:00 one hour east of UTC is 00:01:00 UTC, so the offset has to be subtracted.
    EXPECT_EQ(isoDecoder.decode<Date>(R"("2001-01-01T01:01:00+01:00")"), whole);
    // Three characters without padding, padding in the middle of a group, and a date without a
    // time.
    const std::pair<const char*, const char*> corrupt[] = {
        {R"({"data":"AQI","date":"2001-01-01T00:00:00Z"})", "Encountered Data is not valid Base64."},
        {R"({"data":"AQ=D","date":"2001-01-01T00:00:00Z"})", "Encountered Data is not valid Base64."},
        {R"({"data":"","date":"2001-01-01"})", "Expected date string to be ISO8601-formatted."},
    };
    for (const auto& [input, description] : corrupt) {
        const auto error = capture([&] { (void)isoDecoder.decode<Stamped>(input); });
        ASSERT_NE(error, nullptr) << input;
        EXPECT_EQ(error->code(), 4864);
        EXPECT_EQ(error->description(), description);
    }
}

TEST(CodingTests, NonFiniteNumbersAndNumberKinds) {
    const JSONEncoder encoder;
    // Refusal is the default for NaN and infinities, which JSON has no way to write; the error's
    // path names the dictionary key.
    const auto refused = capture([&] { (void)encoder.encode(std::map<std::string, double>{{"x", NAN}}); });
    ASSERT_NE(refused, nullptr);
    const auto* encoding = dynamic_cast<const EncodingError*>(refused.get());
    ASSERT_NE(encoding, nullptr);
    EXPECT_EQ(encoding->code(), 4866);
    EXPECT_EQ(codingPathDescription(encoding->codingPath()), "x");
    EXPECT_EQ(encoding->description(),
              "Unable to encode Double.nan directly in JSON. Use "
              "JSONEncoder.NonConformingFloatEncodingStrategy.convertToString to specify how the value should be "
              "encoded.");
    EXPECT_NE(capture([&] { (void)encoder.encode(-INFINITY); }), nullptr);
    // A ready-made tree gets the same check as typed values, so an infinity inside it is refused
    // with the path to its element.
    nlohmann::json tree = {{"a", {1.0, INFINITY}}};
    const auto inTree = capture([&] { (void)encoder.encode(tree); });
    ASSERT_NE(inTree, nullptr);
    EXPECT_EQ(inTree->userInfo().at("NSCodingPath"), "a.Index 1");

    JSONEncoder converting;
    // Given in the order positive infinity, negative infinity, NaN, for encoding here and for
    // decoding below.
    converting.nonConformingFloatEncodingStrategy.convertToString = {{"+inf", "-inf", "nan"}};
    // The 2 is stored as a double and comes out as 2.0, so the text still shows that the list held
    // doubles.
    EXPECT_EQ(converting.encode(std::vector<double>{INFINITY, -INFINITY, 1.0, 2}), R"(["+inf","-inf",1.0,2.0])");
    EXPECT_EQ(converting.encode(tree), R"({"a":[1.0,"+inf"]})");
    JSONDecoder decoder;
    // Without the strategy "nan" is just a string and no number.
    EXPECT_NE(capture([&] { (void)decoder.decode<double>(R"("nan")"); }), nullptr);
    decoder.nonConformingFloatDecodingStrategy.convertFromString = {{"+inf", "-inf", "nan"}};
    // NaN compares unequal to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(decoder.decode<double>(R"("nan")")));
    EXPECT_EQ(decoder.decode<double>(R"("-inf")"), -INFINITY);

    // Integers and doubles stay apart.
    EXPECT_EQ(encoder.encode(std::vector<std::int64_t>{1, -1}), "[1,-1]");
    EXPECT_EQ(decoder.decode<std::uint8_t>("255"), 255);
    EXPECT_EQ(capture([&] { (void)decoder.decode<std::uint8_t>("256"); })->code(), 4864);
    // Booleans and numbers do not stand in for each other in either direction: true is no int, and
    // 1 is no bool.
    EXPECT_EQ(capture([&] { (void)decoder.decode<int>("true"); })->code(), 4864);
    EXPECT_EQ(capture([&] { (void)decoder.decode<bool>("1"); })->code(), 4864);
    EXPECT_EQ(decoder.decode<std::int64_t>("-9223372036854775808"), INT64_MIN);
    // This is 2^63, one more than the largest int64_t; the smallest, -2^63, is accepted on the
    // line above.
    EXPECT_EQ(capture([&] { (void)decoder.decode<std::int64_t>("9223372036854775808"); })->code(), 4864);
}

// The decimal text of a 64-bit bound moved one further out: "-128" gives
// "-129", "0" gives "-1", "255" gives "256".
std::string oneBeyond(std::string text) {
    // The unsigned minimum has to move down. The general rule below enlarges the magnitude and
    // would turn 0 into 1, which is in range.
    if (text == "0") return "-1";
    std::size_t at = text.size();
    while (at > 0 && text[at - 1] == '9') text[--at] = '0';
    // Trailing nines have become zeros and a carry is left. If no digit remains to take it, a 1
    // goes in front of the digits and behind any sign, so -99 gives -100; otherwise the next digit
    // goes up by one, so -129 gives -130.
    if (at == 0 || text[at - 1] == '-') {
        text.insert(at, "1");
    } else {
        ++text[at - 1];
    }
    return text;
}

// Every width, at and beyond both bounds, written as an integer and as a
// float: what is outside the type is refused, whatever a double would
// round it to.
template <class T>
void checkIntegerBounds() {
    using Limits = std::numeric_limits<T>;
    // std::to_string takes the 8-bit types as int, so their bounds come out as digits such as -128
    // and not as characters.
    const std::string minimum = std::to_string(Limits::min());
    const std::string maximum = std::to_string(Limits::max());
    const JSONDecoder decoder;
    struct Case {
        std::string text;
        std::optional<T> expected;
    };
    // Each bound must decode to itself, and one step beyond must be refused in integer and in
    // float form. For int8_t the refused texts include -129, 128, -130, -129.0 and 128.0.
    std::vector<Case> cases = {
        {minimum, Limits::min()},
        {maximum, Limits::max()},
        {oneBeyond(minimum), std::nullopt},
        {oneBeyond(maximum), std::nullopt},
        {oneBeyond(oneBeyond(minimum)), std::nullopt},
        {oneBeyond(minimum) + ".0", std::nullopt},
        {oneBeyond(maximum) + ".0", std::nullopt},
        {"1e30", std::nullopt},
        {"-1e30", std::nullopt},
    };
    // Below 2^53 a float form is exact.
    if constexpr (Limits::digits < 53) {
        // Left out for the 64-bit types: the largest int64_t written with .0 would round up to
        // 2^63, which is already outside the type.
        cases.push_back({minimum + ".0", Limits::min()});
        cases.push_back({maximum + ".0", Limits::max()});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Stays empty when decode throws, so a single comparison with expected covers success and
        // refusal alike.
        std::optional<T> decoded;
        const auto error = capture([&] { decoded = decoder.decode<T>(c.text); });
        EXPECT_EQ(decoded, c.expected);
        if (!c.expected) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code(), 4864);
            // A number out of range is dataCorrupted, unlike a fractional number such as 1.5,
            // which is a typeMismatch.
            EXPECT_EQ(dynamic_cast<const DecodingError&>(*error).kind(), DecodingError::Kind::dataCorrupted);
        }
        // The same inside a keyed container and a list.
        const auto keyed = capture([&] { (void)decoder.decode<std::map<std::string, T>>(R"({"v":)" + c.text + "}"); });
        // Just success or failure is compared here; the value and the kind of error were checked
        // above.
        EXPECT_EQ(keyed == nullptr, c.expected.has_value());
        const auto listed = capture([&] { (void)decoder.decode<std::vector<T>>("[" + c.text + "]"); });
        EXPECT_EQ(listed == nullptr, c.expected.has_value());
    }
}

// Covers the eight fixed-width types, then float forms near the 64-bit limits, where doubles lie
// more than 1 apart.
TEST(CodingTests, IntegersBeyondTheirTypeAreRefusedAtBothBounds) {
    checkIntegerBounds<std::int8_t>();
    checkIntegerBounds<std::int16_t>();
    checkIntegerBounds<std::int32_t>();
    checkIntegerBounds<std::int64_t>();
    checkIntegerBounds<std::uint8_t>();
    checkIntegerBounds<std::uint16_t>();
    checkIntegerBounds<std::uint32_t>();
    checkIntegerBounds<std::uint64_t>();

    // -2^63 as a double also stands for -9223372036854775809; a double
    // further in is read as its integer.
    const JSONDecoder decoder;
    EXPECT_NE(capture([&] { (void)decoder.decode<std::int64_t>("-9.223372036854775808e18"); }), nullptr);
    // The double next to -2^63 on the side of zero, 1024 away from it: 9223372036854775808 - 1024
    // = 9223372036854774784.
    EXPECT_EQ(decoder.decode<std::int64_t>("-9.2233720368547748e18"), -9223372036854774784);
    // The largest double below 2^64, which is 2^64 - 2048.
    EXPECT_EQ(decoder.decode<std::uint64_t>("1.8446744073709550e19"), 18446744073709549568u);
    // This text rounds to 2^63, too large for int64_t but well inside uint64_t.
    EXPECT_EQ(decoder.decode<std::uint64_t>("9.2233720368547758e18"), 9223372036854775808u);
}

TEST(CodingTests, OutputFormatting) {
    JSONEncoder encoder;
    encoder.outputFormatting.prettyPrinted = true;
    encoder.outputFormatting.sortedKeys = true;
    const nlohmann::json tree = nlohmann::json::parse(R"({"b":[1,{}],"a":"x/y","c":{}})");
    // Pretty printing indents by two spaces per level and puts spaces on both sides of the colon.
    // An empty object takes three lines, the middle one blank, here once inside the array and once
    // as a member.
    EXPECT_EQ(encoder.encode(tree), "{\n  \"a\" : \"x\\/y\",\n  \"b\" : [\n    1,\n    {\n\n    }\n  ],\n  \"c\" : {\n\n  }\n}");
    // The flags are set by position. The text expected next shows the effect: one compact line
    // with a bare slash.
    encoder.outputFormatting = {false, false, true};
    EXPECT_EQ(encoder.encode(tree), R"({"a":"x/y","b":[1,{}],"c":{}})");
    // The byte 0xff occurs nowhere in valid UTF-8, so the encoder must throw instead of writing
    // it.
    EXPECT_NE(capture([&] { (void)encoder.encode(std::string("\xff")); }), nullptr);
}

}  // namespace coding_tests

namespace coding_tests {

// A field with a default for a missing key or a null, which writes null
// when encoded alone but leaves its key out.
struct Fallback {
    // Any negative value counts as absent in encode and isAbsentField; -1 is simply the default.
    int value = -1;
    static Fallback decode(Decoder& decoder) { return {decoder.decode<int>()}; }
    // Supplies the value when the key is missing or holds null, so that a plain keyed decode need
    // not throw.
    static Fallback decodeAbsent() { return {}; }
    void encode(Encoder& encoder) const {
        // Seen when the value stands where it cannot be left out, as in an array, which then holds
        // null.
        if (value < 0) encoder.singleValueContainer().encodeNil();
        else encoder.encode(value);
    }
    // Asked when the value is written under a key; true leaves the key out, so encode's null does
    // not appear there.
    bool isAbsentField() const { return value < 0; }
};
// Uses plain decode and encode, not the IfPresent forms, so it depends on Fallback's two hooks for
// an absent field.
struct WithFallback {
    Fallback field;
    static WithFallback decode(Decoder& decoder) { return {decoder.container().decode<Fallback>("f")}; }
    void encode(Encoder& encoder) const { encoder.container().encode("f", field); }
};

TEST(CodingTests, KeyedFieldHooksSetsAndBase64) {
    const JSONDecoder decoder;
    const JSONEncoder encoder;
    EXPECT_EQ(decoder.decode<WithFallback>("{}").field.value, -1);
    EXPECT_EQ(decoder.decode<WithFallback>(R"({"f":null})").field.value, -1);
    EXPECT_EQ(decoder.decode<WithFallback>(R"({"f":3})").field.value, 3);
    // The default covers absence alone: a string under "f" must still fail as a wrong type and not
    // turn into -1.
    const auto wrongType = capture([&] { (void)decoder.decode<WithFallback>(R"({"f":"x"})"); });
    ASSERT_NE(wrongType, nullptr);
    EXPECT_EQ(wrongType->code(), 4864);
    EXPECT_EQ(encoder.encode(WithFallback{}), "{}");
    EXPECT_EQ(encoder.encode(std::vector<Fallback>(1)), "[null]");
    EXPECT_EQ(encoder.encode(WithFallback{{2}}), R"({"f":2})");

    // A repeated element is no error; the set keeps one of them. Encoding follows the set's own
    // order, so {2, 1} is written as [1,2].
    EXPECT_EQ(decoder.decode<std::set<int>>("[3,1,3]"), (std::set<int>{1, 3}));
    EXPECT_EQ(encoder.encode(std::set<int>{2, 1}), "[1,2]");

    const std::vector<std::uint8_t> bytes{'<', 's', 'v', 'g', '>'};
    // Five bytes are one full group of three and a rest of two; the rest gives three characters
    // and one "=", eight characters in all.
    EXPECT_EQ(base64EncodedString(bytes), "PHN2Zz4=");
    EXPECT_EQ(strictBase64Decoded("PHN2Zz4="), bytes);
    // Strict means that even a single space inside the text is refused and not skipped.
    EXPECT_EQ(strictBase64Decoded("PHN2 Zz4="), std::nullopt);
    EXPECT_EQ(strictBase64Decoded(""), std::vector<std::uint8_t>{});
}

}  // namespace coding_tests
