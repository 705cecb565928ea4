/*
 * Pins down what each field wrapper does with a missing key, a null and a value of the wrong type,
 * and what it writes for its empty value. Every value passes through Field, so the key is "v":
 * decoding turns JSON text into a short result or an error kind, and encodedUnderKey goes the
 * other way. One table runs all wrappers through both; the later tests cover hashing, the limits
 * of 64-bit integers and whether a value came from the data or from a default. The definition of
 * errorKind lives here, so other tests that call it must be linked with this code.
 */
#include "CodingTestSupport.h"

#include "nvk/IgnoreCoding.h"
#include "nvk/IntEncodedDate.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncodedDictionary.h"
#include "nvk/JSONEncoder.h"
#include "nvk/JSONString.h"
#include "nvk/NilIfEmpty.h"
#include "nvk/Base64EncodedImageURL.h"
#include "nvk/ResilientDefaultValueDecodable.h"
#include "nvk/ResilientURL.h"
#include "nvk/StringEncodedDecimal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace nvk::test_support {

// The dynamic_cast separates decoding errors, which are reduced to the name of their kind, from
// other errors, which are told apart by their text.
std::string errorKind(const Error& error) {
    if (const auto* decoding = dynamic_cast<const DecodingError*>(&error)) {
        switch (decoding->kind()) {
            case DecodingError::Kind::typeMismatch: return "typeMismatch";
            case DecodingError::Kind::valueNotFound: return "valueNotFound";
            case DecodingError::Kind::keyNotFound: return "keyNotFound";
            case DecodingError::Kind::dataCorrupted: return "dataCorrupted";
        }
    }
    // Reached for errors that are not a DecodingError. The switch has no default label, so a
    // compiler that checks enumeration switches can point out a kind added later.
    return error.description();
}

}  // namespace nvk::test_support

namespace field_policy_tests {

using namespace nvk;
using test_support::Colour;
using test_support::Field;

// What one wrapper does with a missing key, a null, a value of the wrong
// type, and how its empty value (none, default, empty) is written under a
// key: "{}" when the key is left out.
struct PolicyRow {
    std::string wrapper;
    // Pasted unchanged after "v":, so a string needs its own quotes: R"("x")" gives {"v":"x"},
    // while 1.5 gives {"v":1.5}.
    std::string wrongType;  // JSON
    // The three decoding results hold either the text of the show function or an error kind,
    // whichever the decoding ends in.
    std::string missing, null, wrong, encodedEmpty;
    // A std::function because the callable captures a show function; encodeEmpty captures nothing
    // and can stay a plain pointer.
    std::function<std::string(const std::string&)> decode;
    std::string (*encodeEmpty)();
};

// Folds success and failure into one string, so a table row can expect "none" and "typeMismatch"
// in the same column. The caller names W, which also selects the matching instance of a show
// template such as showOptional.
template <class W>
std::function<std::string(const std::string&)> decoding(std::string (*show)(const W&)) {
    return [show](const std::string& json) -> std::string {
        try {
            return show(JSONDecoder().decode<Field<W>>(json).v);
        } catch (const Error& error) {
            // Only nvk errors become a result; an exception of another kind leaves the function
            // and fails the test.
            return test_support::errorKind(error);
        }
    };
}

// A wrapper that leaves its key out yields "{}", one that writes an explicit null yields
// {"v":null}; encoding the bare value could not show this difference.
template <class W>
std::string encodedUnderKey(W value) {
    return JSONEncoder().encode(Field<W>{std::move(value)});
}

// Encodes the wrapped value, not the wrapper, so the text shows the value even when the wrapper
// itself would leave its key out. The suffix tells a filled-in default from an equal value found
// in the data.
template <class P>
std::string showDefault(const ResilientDefaultValueDecodable<P>& w) {
    // The value goes into a one-element array whose brackets are then cut off: [false] becomes
    // false, and [null] becomes null.
    std::string text = JSONEncoder().encode(std::vector{w.wrappedValue()});
    return text.substr(1, text.size() - 2) + (w.isDefaultValue() ? " (default)" : "");
}
// Needs a wrappedValue that can be tested as a condition, such as an optional. It reports presence
// only, not which value was read.
template <class O>
std::string showOptional(const O& w) {
    return w.wrappedValue ? "value" : "none";
}
// For wrappers without an empty state: reaching this function already means that decoding did not
// throw.
template <class W>
std::string showPresent(const W&) {
    return "value";
}

using FalseDefault = ResilientDefaultValueDecodable<ResilientDefault::False>;
using NilDefault = ResilientDefaultValueDecodable<ResilientDefault::Nil<int>>;
using UnknownDefault = ResilientDefaultValueDecodable<ResilientDefault::UnknownCase<Colour, ResilientDefault::EmptyString>>;
using Flag = IgnoreDecodable<ResilientDefault::False>;
using Tags = NilIfEmptyEncodable<std::vector<int>>;
using Dictionary = JSONEncodedOptionalDictionary<std::string, int>;

// The rows form three groups. The default, empty and optional wrappers accept a missing key and a
// null but throw typeMismatch for a wrong type. IgnoreDecodable, JSONEncodedOptionalDictionary and
// JSONString swallow all three cases. The remaining wrappers throw a different kind for each case.
TEST(FieldPolicyTests, MissingNullWrongTypeAndEmptyEncoding) {
    // Some rows differ in small ways. NilIfEmptyDecodable writes an explicit null where the
    // optional date and decimal leave the key out. IgnoreEncodable leaves out even the non-empty
    // "x". For IntEncodedOptionalDate the wrong type is still a number, 1.5, because it is not
    // whole.
    const std::vector<PolicyRow> rows{
        {"ResilientDefaultValueDecodable<False>", R"("yes")", "false (default)", "false (default)", "typeMismatch", "{}",
         decoding<FalseDefault>(showDefault), [] { return encodedUnderKey(FalseDefault()); }},
        {"ResilientDefaultValueDecodable<Nil<Int>>", R"("x")", "null (default)", "null (default)", "typeMismatch", "{}",
         decoding<NilDefault>(showDefault), [] { return encodedUnderKey(NilDefault()); }},
        {"ResilientDefaultValueDecodable<UnknownCase>", "1", R"("" (default))", R"("" (default))", "typeMismatch", "{}",
         decoding<UnknownDefault>(showDefault), [] { return encodedUnderKey(UnknownDefault()); }},
        {"IgnoreDecodable<False>", R"("x")", "false", "false", "false", R"({"v":false})",
         decoding<Flag>(+[](const Flag& w) { return std::string(w.wrappedValue ? "true" : "false"); }),
         [] { return encodedUnderKey(Flag()); }},
        {"NilIfEmptyEncodable<Array<Int>>", R"("x")", "empty", "empty", "typeMismatch", "{}",
         decoding<Tags>(+[](const Tags& w) { return std::string(w.wrappedValue.empty() ? "empty" : "value"); }),
         [] { return encodedUnderKey(Tags()); }},
        {"NilIfEmptyDecodable<String>", "1", "none", "none", "typeMismatch", R"({"v":null})",
         decoding<NilIfEmptyDecodable<std::string>>(showOptional), [] { return encodedUnderKey(NilIfEmptyDecodable<std::string>()); }},
        {"IntEncodedOptionalDate", "1.5", "none", "none", "typeMismatch", "{}",
         decoding<IntEncodedOptionalDate>(showOptional), [] { return encodedUnderKey(IntEncodedOptionalDate()); }},
        {"StringEncodedOptionalDecimal", "12.5", "none", "none", "typeMismatch", "{}",
         decoding<StringEncodedOptionalDecimal>(showOptional), [] { return encodedUnderKey(StringEncodedOptionalDecimal()); }},
        {"JSONEncodedOptionalDictionary", "[1]", "none", "none", "none", "{}",
         decoding<Dictionary>(showOptional), [] { return encodedUnderKey(Dictionary()); }},
        {"JSONString", "1", "none", "none", "none", "{}",
         decoding<JSONString>(showOptional), [] { return encodedUnderKey(JSONString()); }},
        {"IntEncodedDate", R"("x")", "keyNotFound", "valueNotFound", "typeMismatch", R"({"v":0})",
         decoding<IntEncodedDate>(showPresent), [] { return encodedUnderKey(IntEncodedDate()); }},
        {"ResilientCodableEnum<Colour>", "1", "keyNotFound", "valueNotFound", "typeMismatch", R"({"v":""})",
         decoding<ResilientCodableEnum<Colour>>(showPresent),
         [] { return encodedUnderKey(ResilientCodableEnum<Colour>::unknown("")); }},
        {"ResilientDecodableArray<Int>", "{}", "keyNotFound", "valueNotFound", "typeMismatch", R"({"v":[]})",
         decoding<ResilientDecodableArray<int>>(showPresent), [] { return encodedUnderKey(ResilientDecodableArray<int>()); }},
        {"ResilientURL", "1", "keyNotFound", "valueNotFound", "typeMismatch", R"({"v":""})",
         decoding<ResilientURL>(showPresent), [] { return encodedUnderKey(ResilientURL("")); }},
        {"ResilientBase64EncodedImageURL", "1", "keyNotFound", "valueNotFound", "typeMismatch", R"({"v":"data:image\/png;base64,"})",
         decoding<ResilientBase64EncodedImageURL>(showPresent),
         [] { return encodedUnderKey(ResilientBase64EncodedImageURL::encoded(Base64EncodedImageURL::png({}))); }},
        {"IgnoreEncodable<String>", "1", "keyNotFound", "valueNotFound", "typeMismatch", "{}",
         decoding<IgnoreEncodable<std::string>>(showPresent), [] { return encodedUnderKey(IgnoreEncodable<std::string>{"x"}); }},
    };
    for (const auto& row : rows) {
        // Names the wrapper in a failure message, since all rows share the same four checks.
        SCOPED_TRACE(row.wrapper);
        EXPECT_EQ(row.decode("{}"), row.missing);
        EXPECT_EQ(row.decode(R"({"v":null})"), row.null);
        EXPECT_EQ(row.decode(R"({"v":)" + row.wrongType + "}"), row.wrong);
        EXPECT_EQ(row.encodeEmpty(), row.encodedEmpty);
    }
}

// The integer fields read exactly what the type holds: numbers beyond the
// signed 64-bit range fail on both sides, also where a double would round
// them into it.
// The one-way wrappers compare and hash as the value they wrap, so they
// can key a set as that value would.
TEST(FieldPolicyTests, IgnoreWrappersHashAsTheirValue) {
    // Both flag values are checked, as the default-constructed Flag carries the policy's false.
    EXPECT_EQ(std::hash<Flag>{}(Flag(true)), std::hash<bool>{}(true));
    EXPECT_EQ(std::hash<Flag>{}(Flag()), std::hash<bool>{}(false));
    EXPECT_EQ(std::hash<IgnoreEncodable<std::string>>{}({"x"}), std::hash<std::string>{}("x"));
    // The second "a" is dropped only if hash and equality both go by the wrapped string, which
    // leaves two members.
    const std::unordered_set<IgnoreEncodable<std::string>> names{{"a"}, {"b"}, {"a"}};
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.contains({"b"}));
}

TEST(FieldPolicyTests, IntegerFieldsRefuseNumbersBeyondSixtyFourBits) {
    using Zero = ResilientDefaultValueDecodable<ResilientDefault::Zero>;
    const auto asZero = decoding<Zero>(showDefault);
    const auto asDate = decoding<IntEncodedDate>(showPresent);
    const auto asOptionalDate = decoding<IntEncodedOptionalDate>(showOptional);
    const struct {
        const char* number;
        const char* zero;  // the default-value wrapper's reading; the dates read "value" where it has one
    } rows[] = {
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1700000000.0", "1700000000"},
        {"9223372036854775808", "dataCorrupted"},
        {"-9223372036854775809", "dataCorrupted"},
        {"-9223372036854775810", "dataCorrupted"},
        {"-9223372036854775809.0", "dataCorrupted"},
        {"-9.223372036854775808e18", "dataCorrupted"},
        {"1e19", "dataCorrupted"},
        {"-1e19", "dataCorrupted"},
        {"1.5", "typeMismatch"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        const std::string json = std::string(R"({"v":)") + row.number + "}";
        // Tells a number from an error kind by its first character after an optional minus; the
        // bool serves as index 0 or 1. For "-9223372036854775808" it looks at the 9, for
        // "dataCorrupted" at the d. The cast is needed because isdigit is undefined for negative
        // char values.
        const bool read = std::isdigit(static_cast<unsigned char>(row.zero[std::string_view(row.zero).starts_with('-')]));
        EXPECT_EQ(asZero(json), row.zero);
        // The date wrappers show no number, so they are held to "value" where the integer was read
        // and to the same error kind elsewhere.
        EXPECT_EQ(asDate(json), read ? "value" : row.zero);
        EXPECT_EQ(asOptionalDate(json), read ? "value" : row.zero);
    }
}

// A value read from the data is no default: it is written back even when
// it equals the default, and it compares equal to the default.
TEST(FieldPolicyTests, DefaultsRememberWhereTheyCameFrom) {
    const auto decoded = JSONDecoder().decode<Field<FalseDefault>>(R"({"v":false})").v;
    EXPECT_FALSE(decoded.isDefaultValue());
    EXPECT_EQ(decoded, FalseDefault());
    EXPECT_EQ(encodedUnderKey(decoded), R"({"v":false})");
    // Assigning clears the default mark even though the value stays false. An untouched
    // FalseDefault would be written as "{}".
    FalseDefault assigned;
    assigned.setWrappedValue(false);
    EXPECT_EQ(encodedUnderKey(assigned), R"({"v":false})");

    using List = ResilientDefaultValueDecodable<ResilientDefault::EmptyResilientArray<int>>;
    // Two layers act here: the inner array drops "x", while the outer wrapper still counts the
    // list as read from the data.
    const auto list = JSONDecoder().decode<Field<List>>(R"({"v":[1,"x",3]})").v;
    EXPECT_FALSE(list.isDefaultValue());
    EXPECT_EQ(list.wrappedValue().wrappedValue, (std::vector<int>{1, 3}));
    // Building from a list of elements also counts as giving a value, not as taking the default.
    const ResilientDefaultValueDecodable<ResilientDefault::EmptyArray<int>> literal{1, 2};
    EXPECT_EQ(literal.wrappedValue(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(literal.isDefaultValue());

    // Blank texts read as none; anything else keeps its spaces.
    for (const char* blank : {R"("")", R"(" ")", R"("\t\n\r")", R"("\u00a0\u2028")"}) {
        // The escapes stay unresolved in the raw literals and are decoded by the JSON reader.
        // Blank therefore includes characters beyond ASCII, here the no-break space U+00A0 and the
        // line separator U+2028.
        EXPECT_FALSE(JSONDecoder().decode<Field<NilIfEmptyDecodable<std::string>>>(std::string(R"({"v":)") + blank + "}").v.wrappedValue)
            << blank;
    }
    EXPECT_EQ(JSONDecoder().decode<Field<NilIfEmptyDecodable<std::string>>>(R"({"v":" a "})").v.wrappedValue, " a ");

    // A set flag that is never read is still written.
    EXPECT_EQ(encodedUnderKey(Flag(true)), R"({"v":true})");
    // Decoding ignores the data and yields the policy's false, so a true flag does not survive
    // being written and read again.
    EXPECT_EQ(JSONDecoder().decode<Field<Flag>>(R"({"v":true})").v.wrappedValue, false);
}

}  // namespace field_policy_tests
