/*
 * Checks how type-erased values turn into JSON. Values with their own encoding use it, untyped
 * dictionaries and arrays are encoded element by element, dates become numbers of seconds, and
 * anything else falls back to a textual description. An exception thrown while encoding a wrapped
 * value reaches the caller unchanged. Some checks compare dumped text instead of JSON values,
 * because nlohmann treats 7 and 7.0 as equal.
 */
#include "nvk/AnyAttributeValue.h"
#include "nvk/AnyCodingKey.h"
#include "nvk/AnyEncodable.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace nvk {
namespace coding_helpers_tests {

using nlohmann::json;

struct Model {
    std::string name;
    int count;
};
// The overload sits in the same namespace as its type, so nlohmann finds it by argument-dependent
// lookup. This is what makes the type encodable.
void to_json(json& j, const Model& m) { j = json{{"name", m.name}, {"count", m.count}}; }

struct Unencodable {
    std::string text;
};
// Having an overload makes the type count as encodable, so its exception has to surface and not be
// replaced by a textual description.
void to_json(json&, const Unencodable&) { throw std::runtime_error("refused"); }

// It has no to_json overload, so it takes the textual path, which gives the type's name without
// its namespace.
class PlainObject {};

json encoded(const AnyAttributeValue& value) {
    json j;
    value.encode(j);
    return j;
}

TEST(AnyAttributeValue, EncodableValuesEncodeAsThemselves) {
    const std::map<std::string, int> typed{{"a", 1}, {"b", 2}};
    EXPECT_EQ(encoded(std::string("text")), json("text"));
    EXPECT_EQ(encoded(42), json(42));
    EXPECT_EQ(encoded(true), json(true));
    EXPECT_EQ(encoded(typed), json(typed));
    EXPECT_EQ(encoded(Model{"m", 3}), json(Model{"m", 3}));
    EXPECT_EQ(encoded("literal").dump(), "\"literal\"");
}

TEST(AnyAttributeValue, DatesEncodeAsDatesAtAnyDepth) {
    // Seconds since the reference date 2001-01-01 00:00:00 UTC, as the
    // date encodes by itself, never its textual description.
    const std::chrono::system_clock::time_point date =
        std::chrono::sys_days(std::chrono::year{2001} / 1 / 2) + std::chrono::milliseconds(500);
    // January 2 is one day after the reference date: 86,400 seconds, plus 500 milliseconds as 0.5.
    EXPECT_EQ(encoded(date), json(86'400.5));
    EXPECT_EQ(encoded(date), json(date));
    // Puts the date one level deep in the dictionary and two levels deep in the array, where it
    // must still encode as a number.
    const AnyAttributeValue::Dictionary untyped{{"at", date}, {"list", AnyAttributeValue::Array{date}}};
    EXPECT_EQ(encoded(untyped), (json{{"at", 86'400.5}, {"list", json::array({86'400.5})}}));
}

TEST(AnyAttributeValue, KeepsIntegersAndDoublesApart) {
    EXPECT_EQ(encoded(std::int64_t{7}).dump(), "7");
    EXPECT_EQ(encoded(7.0).dump(), "7.0");
    EXPECT_TRUE(encoded(std::uint64_t{7}).is_number_unsigned());
    EXPECT_TRUE(encoded(2.5).is_number_float());
}

TEST(AnyAttributeValue, NestedUntypedContainersEncodeAtAnyDepth) {
    const AnyAttributeValue::Dictionary inner{{"deep key", 1.5}, {"flag", false}};
    const AnyAttributeValue::Array array{std::string("x"), 2, inner};
    // Keys such as "Mixed.Case" and "deep key" must come out unchanged, and the plain object falls
    // back to its name even when nested.
    const AnyAttributeValue::Dictionary outer{{"list", array}, {"Mixed.Case", PlainObject{}}};
    EXPECT_EQ(encoded(outer),
              json::parse(R"({"list": ["x", 2, {"deep key": 1.5, "flag": false}],
                              "Mixed.Case": "PlainObject"})"));
}

TEST(AnyAttributeValue, EmptyUntypedContainers) {
    EXPECT_EQ(encoded(AnyAttributeValue::Dictionary{}).dump(), "{}");
    EXPECT_EQ(encoded(AnyAttributeValue::Array{}).dump(), "[]");
}

TEST(AnyAttributeValue, OtherValuesEncodeTheirTextualDescription) {
    EXPECT_EQ(encoded(PlainObject{}), json("PlainObject"));
    const ErrorPtr error = std::make_shared<const Error>("Domain", 3, "it broke");
    // The error is described by its message, not by its domain, its code or the pointer that holds
    // it.
    EXPECT_EQ(encoded(error), json("it broke"));
}

TEST(AnyAttributeValue, PassesErrorsOfNestedValuesThrough) {
    // The first element encodes normally, so the failure comes partway through the array and must
    // still leave with its own type.
    const AnyAttributeValue::Array array{1, Unencodable{"u"}};
    EXPECT_THROW(encoded(array), std::runtime_error);
}

TEST(AnyAttributeValue, ConvertsImplicitlyForNlohmann) {
    const json j = AnyAttributeValue(AnyAttributeValue::Dictionary{{"k", 1}});
    EXPECT_EQ(j.dump(), R"({"k":1})");
}

TEST(AnyCodingKey, MadeFromTextOnly) {
    const AnyCodingKey key("name");
    EXPECT_EQ(key.stringValue, "name");
    EXPECT_EQ(key.intValue, std::nullopt);
    // An integer alone never makes a key, not even 0. The two-argument constructor below can still
    // carry an integer next to its text.
    EXPECT_EQ(AnyCodingKey::fromIntValue(0), std::nullopt);
    EXPECT_EQ(AnyCodingKey::fromIntValue(12), std::nullopt);
    EXPECT_EQ(key.description(), R"(AnyCodingKey(stringValue: "name", intValue: nil))");
    EXPECT_EQ(AnyCodingKey("k", 4).debugDescription(), R"(AnyCodingKey(stringValue: "k", intValue: 4))");
}

TEST(AnyEncodable, EncodesExactlyAsTheWrappedValue) {
    const std::map<std::string, AnyEncodable> attributes{
        {"model", Model{"m", 1}}, {"count", 3}, {"ratio", 0.5}, {"name", std::string("n")}};
    const json j = attributes;
    EXPECT_EQ(j["model"], json(Model{"m", 1}));
    // nlohmann's default objects sort their keys, so the dumped text is stable whatever the
    // insertion order: count, model, name, ratio.
    EXPECT_EQ(j.dump(), R"({"count":3,"model":{"count":1,"name":"m"},"name":"n","ratio":0.5})");
}

TEST(AnyEncodable, RethrowsTheWrappedValuesError) {
    const AnyEncodable value(Unencodable{"u"});
    json j;
    EXPECT_THROW(value.encode(j), std::runtime_error);
}

}  // namespace
}  // namespace nvk
