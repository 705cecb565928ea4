/*
 * Checks that resilient wrappers keep what they can read and pass what they skip to a handler
 * found in the decoder's userInfo. Recorder and ErrorRecorder both hand out decoders with such a
 * handler: the first turns each call into strings, the second keeps copies of the errors so that
 * two ways of decoding can be compared in detail. The handlers write into the recorder that made
 * them, so it must stay in place and alive while its decoders are used. The last test covers
 * enumerations and dictionaries that carry unknown values along.
 */
#include "CodingTestSupport.h"

#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/JSONString.h"
#include "nvk/ResilientCodableDictionary.h"
#include "nvk/ResilientDecodableArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace resilient_decoding_tests {

using namespace nvk;
using test_support::Colour;
using test_support::Field;

// One handler call as text. The type is a type_info name, which differs between compilers, so
// compare it only with typeid(...).name(). The path is empty for errors that are not a
// DecodingError.
struct Report {
    std::string type;
    std::string kind;
    std::string path;
};

// Reports of all decoders made by one recorder gather in a single list, in the order of the calls;
// clear it before counting anew.
struct Recorder {
    std::vector<Report> reports;
    JSONDecoder decoder() {
        JSONDecoder decoder;
        // The lambda is wrapped in OnDecodeErrorHandler on purpose: a value of another type under
        // this key is not used as a handler.
        decoder.userInfo[std::string(kOnDecodeErrorKey)] =
            OnDecodeErrorHandler([this](const std::type_info& type, const Error& error) {
                const auto* decoding = dynamic_cast<const DecodingError*>(&error);
                // Everything needed is turned into strings during the call, so no reference to the
                // error is kept.
                reports.push_back({type.name(), test_support::errorKind(error),
                                   decoding ? codingPathDescription(decoding->codingPath()) : ""});
            });
        return decoder;
    }
};

// Of nine elements 1, 3 and 7 survive. The other six must each produce exactly one report, in
// array order.
TEST(ResilientDecodingTests, MixedArrayReportsEachBadElementOnce) {
    Recorder recorder;
    const auto decoded = recorder.decoder().decode<Field<ResilientDecodableArray<int>>>(
        R"({"v":[1,"two",3,null,4.5,{"x":1},[6],7,99999999999999999999]})");
    EXPECT_EQ(decoded.v.wrappedValue, (std::vector<int>{1, 3, 7}));
    const std::string arrayType = typeid(ResilientDecodableArray<int>).name();
    // The index is the position in the source, not among the kept elements: the null is reported
    // at 3 although only two elements were kept before it. Kinds differ too: null is
    // valueNotFound, and a number too large for the integer is dataCorrupted rather than
    // typeMismatch.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"typeMismatch", "v.Index 1"}, {"valueNotFound", "v.Index 3"}, {"typeMismatch", "v.Index 4"},
        {"typeMismatch", "v.Index 5"}, {"typeMismatch", "v.Index 6"}, {"dataCorrupted", "v.Index 8"}};
    // Must stop the test on a difference, because the loop indexes reports by the length of
    // expected.
    ASSERT_EQ(recorder.reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The handler is told the type of the array wrapper, not that of the element that failed.
        EXPECT_EQ(recorder.reports[i].type, arrayType);
        EXPECT_EQ(recorder.reports[i].kind, expected[i].first) << i;
        EXPECT_EQ(recorder.reports[i].path, expected[i].second) << i;
    }
    // Only the kept elements are written back.
    EXPECT_EQ(JSONEncoder().encode(decoded), R"({"v":[1,3,7]})");

    // Empty arrays report nothing; a handler of another type is no handler.
    recorder.reports.clear();
    EXPECT_TRUE(recorder.decoder().decode<ResilientDecodableArray<int>>("[]").empty());
    JSONDecoder wrongHandler;
    wrongHandler.userInfo[std::string(kOnDecodeErrorKey)] = std::string("not a handler");
    // Without a usable handler the bad element is still skipped, and nothing is thrown.
    EXPECT_EQ(wrongHandler.decode<ResilientDecodableArray<int>>(R"([1,"x"])").wrappedValue, std::vector<int>{1});
    // The list was emptied above, so an entry here could only come from decoding the empty array.
    EXPECT_TRUE(recorder.reports.empty());
}

// Decodes through the element's throwing decode only, as element types
// without tryDecode do.
template <class T>
struct ThrowingOnly {
    T value;
    // Reads T from the same decoder without adding a key or an index, so errors carry the same
    // path as for a bare T.
    static ThrowingOnly decode(Decoder& decoder) { return {decoder.decode<T>()}; }
    friend bool operator==(const ThrowingOnly&, const ThrowingOnly&) = default;
};

struct ErrorRecorder {
    std::vector<ErrorPtr> errors;
    JSONDecoder decoder() {
        JSONDecoder decoder;
        // The error is cloned because the handler receives only a reference. The type is ignored:
        // the two arrays being compared are different template instances, so it would never match.
        decoder.userInfo[std::string(kOnDecodeErrorKey)] = OnDecodeErrorHandler(
            [this](const std::type_info&, const Error& error) { errors.push_back(error.clone()); });
        return decoder;
    }
};

// Scalars skip bad elements without an exception; the handler must see
// the very error the throwing decode reports.
template <class T>
void expectSameReportsAsThrowingDecode(const std::string& text) {
    SCOPED_TRACE(text);
    // Guards the point of the comparison: if both types could use tryDecode, or neither, the test
    // would compare one route with itself.
    static_assert(TryDecodable<T> && !TryDecodable<ThrowingOnly<T>>);
    ErrorRecorder tried;
    ErrorRecorder thrown;
    const auto kept = tried.decoder().decode<Field<ResilientDecodableArray<T>>>(text);
    const auto keptByThrowing = thrown.decoder().decode<Field<ResilientDecodableArray<ThrowingOnly<T>>>>(text);
    // The sizes must agree before the loops index both sides. A failed ASSERT leaves only this
    // helper, so the caller goes on with the next element type.
    ASSERT_EQ(kept.v.size(), keptByThrowing.v.size());
    for (std::size_t i = 0; i < kept.v.size(); ++i) EXPECT_EQ(kept.v[i], keptByThrowing.v[i].value);
    ASSERT_EQ(tried.errors.size(), thrown.errors.size());
    for (std::size_t i = 0; i < tried.errors.size(); ++i) {
        const auto* a = dynamic_cast<const DecodingError*>(tried.errors[i].get());
        const auto* b = dynamic_cast<const DecodingError*>(thrown.errors[i].get());
        ASSERT_TRUE(a && b) << i;
        EXPECT_EQ(a->domain(), b->domain());
        EXPECT_EQ(a->code(), b->code());
        EXPECT_EQ(a->description(), b->description());
        EXPECT_EQ(a->userInfo(), b->userInfo());
        EXPECT_EQ(a->kind(), b->kind());
        EXPECT_EQ(a->type(), b->type());
        EXPECT_EQ(a->codingPath(), b->codingPath());
    }
}

TEST(ResilientDecodingTests, ScalarElementsReportWhatTheThrowingDecodeReports) {
    // Each element type accepts a different part of this list. For example, 3000000000 and -1 do
    // not fit std::uint8_t but fit double, and 1e300 fits double but not float.
    const std::string mixed = R"({"v":[1,"two",null,4.5,{"x":1},[6],true,3000000000,-1,1e300,7]})";
    expectSameReportsAsThrowingDecode<int>(mixed);
    expectSameReportsAsThrowingDecode<std::uint8_t>(mixed);
    expectSameReportsAsThrowingDecode<float>(mixed);
    expectSameReportsAsThrowingDecode<double>(mixed);
    expectSameReportsAsThrowingDecode<bool>(mixed);
    expectSameReportsAsThrowingDecode<std::string>(mixed);
    expectSameReportsAsThrowingDecode<std::optional<int>>(mixed);
}

// Three decodings share one recorder, and two reports are expected: the successful one must add
// none.
TEST(ResilientDecodingTests, JSONStringSwallowsAndReports) {
    Recorder recorder;
    const auto parsed = recorder.decoder().decode<Field<JSONString>>(R"({"v":"{\"a\":[1,2]}"})");
    ASSERT_TRUE(parsed.v.wrappedValue);
    EXPECT_EQ(*parsed.v.wrappedValue, JSONValue::object({{"a", JSONValue::array({1, 2})}}));
    EXPECT_EQ(JSONEncoder().encode(parsed), R"({"v":"{\"a\":[1,2]}"})");
    // The inner text {"a": breaks off, so the outer JSON is valid while the string's content is
    // not. The next case is a number instead of a string.
    EXPECT_FALSE(recorder.decoder().decode<Field<JSONString>>(R"({"v":"{\"a\":"})").v.wrappedValue);
    EXPECT_FALSE(recorder.decoder().decode<Field<JSONString>>(R"({"v":5})").v.wrappedValue);
    ASSERT_EQ(recorder.reports.size(), 2U);
    EXPECT_EQ(recorder.reports[0].type, typeid(JSONString).name());
    // A full sentence instead of a kind shows that this error is not a DecodingError, so errorKind
    // fell back to its description. Only the beginning is compared, as more text may follow.
    EXPECT_TRUE(recorder.reports[0].kind.starts_with("The given data was not valid JSON.")) << recorder.reports[0].kind;
    EXPECT_EQ(recorder.reports[1].kind, "typeMismatch");
    // Failure yields none even when no handler is set.
    EXPECT_FALSE(JSONDecoder().decode<Field<JSONString>>(R"({"v":"nope"})").v.wrappedValue);
}

TEST(ResilientDecodingTests, EnumerationsAndDictionariesKeepUnknownValues) {
    using Enum = ResilientCodableEnum<Colour>;
    const auto colours = JSONDecoder().decode<std::vector<Enum>>(R"(["green","blue"])");
    EXPECT_EQ(colours[0].knownValue(), Colour::green);
    // "blue" is no raw value of Colour, so its text is kept and later written back unchanged.
    EXPECT_EQ(colours[1].unknownRawValue(), "blue");
    EXPECT_EQ(JSONEncoder().encode(colours), R"(["green","blue"])");
    EXPECT_EQ(colours[1].debugDescription(), "ResilientCodableEnum<Colour>.unknown(blue)");
    EXPECT_EQ(Enum(Colour::red).debugDescription(), "ResilientCodableEnum<Colour>.known(red)");
    EXPECT_EQ(Enum(Colour::red).description(), "red");
    // An unknown value is not turned into a known one even if its text matches a case, and the
    // hashes are expected to differ as well.
    EXPECT_NE(Enum(Colour::green), Enum::unknown("green"));
    EXPECT_NE(std::hash<Enum>{}(Enum(Colour::green)), std::hash<Enum>{}(Enum::unknown("green")));
    // Construction from a raw string looks the case up first, and "blue" matches none.
    EXPECT_EQ(Enum::unknown("blue"), Enum("blue"));
    EXPECT_FALSE(Enum::fromIntValue(1));

    using Map = ResilientCodableDictionary<Colour, int>;
    // The null entry is dropped and the unknown key "violet" is kept, which leaves two entries.
    const auto map = JSONDecoder().decode<Map>(R"({"red":1,"green":null,"violet":3})");
    EXPECT_EQ(map.values.size(), 2U);
    EXPECT_EQ(map.values.at(Enum(Colour::red)), 1);
    EXPECT_EQ(map.values.at(Enum::unknown("violet")), 3);
    EXPECT_EQ(JSONEncoder().encode(map), R"({"red":1,"violet":3})");
    EXPECT_EQ(JSONDecoder().decode<Map>(R"({"violet":3,"red":1})"), map);
    // Leniency covers unknown keys and nulls only: a value of the wrong type fails the whole
    // dictionary.
    EXPECT_THROW((void)JSONDecoder().decode<Map>(R"({"red":1,"green":"x"})"), DecodingError);
}

}  // namespace resilient_decoding_tests
