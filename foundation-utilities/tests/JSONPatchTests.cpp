/*
 * Exercises JSONPatch from text to result: paths are parsed, records decoded from JSON, and
 * patches applied to documents whose outcome or raised error is compared. The table rows run
 * through json and patch into apply, and failures come back through applyError and sameError, so a
 * new behaviour usually needs just one more row. The later tests build patches directly to look at
 * what a row cannot show, such as which containers two documents share, whether an earlier text
 * survives later steps, and how deep a result may grow. Throughout, a document passed to apply as
 * a named object is expected to stay as it was.
 */
#include "nvk/JSONPatch.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <cmath>
#include <variant>

namespace nvk {
namespace json_patch_tests {

using Patch = JSONPatch;
using Op = JSONPatch::Operation;
using Path = JSONPatch::Path;
using Element = JSONPatch::Path::Element;
using Type = JSONPatch::TypeDescriptor;
using PatchError = JSONPatch::Error;

// Number kinds of the text survive this parse: 1 becomes an integer and 1.0 a double, and equality
// tells them apart, so expected results must be spelled with the right one.
JSONValue json(const char* text) { return JSONValue::parse(std::string_view(text)); }

// Can fail in two ways: malformed text throws from nlohmann's parser, while well-formed JSON that
// is no patch record throws from fromJSON. The tests of bad records rely on the second.
Patch patch(const char* text) { return Patch::fromJSON(nlohmann::json::parse(text)); }

// The error apply raised, or nullopt when it succeeded.
std::optional<PatchError::Cases> applyError(const Patch& p, const JSONValue& document) {
    // Other exception types pass through and fail the calling test, so a decoding failure cannot
    // be mistaken for an error of apply.
    try {
        (void)p.apply(document);
    } catch (const TypedError<PatchError>& error) {
        // Returned by value, because the caught exception is gone once the handler ends.
        return error.payload().cases;
    }
    // Callers must test the optional before they dereference it.
    return std::nullopt;
}

// Empty pieces vanish, so leading, doubled and trailing slashes make no difference. A piece that
// reads as a whole as a signed 64-bit decimal becomes an index, with a plus sign and leading zeros
// accepted. Anything else is a key, taken after its escapes are undone.
TEST(JSONPatchPathTest, ParsesPiecesEscapesAndIndexes) {
    struct Case {
        const char* text;
        std::vector<Element> elements;
    };
    // In a piece, ~1 stands for a slash and ~0 for a tilde. The order of undoing them matters: ~01
    // is a tilde followed by 1, so the key is ~1, but replacing ~0 first and ~1 second would end
    // in a slash. The smallest 64-bit integer still fits an index, while 12345678901234567890 lies
    // above the largest one and stays a key.
    const Case cases[] = {
        {"/a/b/0", {Element::key("a"), Element::key("b"), Element::index(0)}},
        {"a//b/", {Element::key("a"), Element::key("b")}},
        {"", {}},
        {"/", {}},
        {"a~1b", {Element::key("a/b")}},
        {"~01", {Element::key("~1")}},
        {"~0~1", {Element::key("~/")}},
        {"1.5", {Element::key("1.5")}},
        {"+3/007/-1", {Element::index(3), Element::index(7), Element::index(-1)}},
        {"-9223372036854775808", {Element::index(std::numeric_limits<std::int64_t>::min())}},
        {"12345678901234567890", {Element::key("12345678901234567890")}},
        {"-", {Element::key("-")}},
        {"+", {Element::key("+")}},
        {"1a", {Element::key("1a")}},
    };
    for (const auto& c : cases) EXPECT_EQ(Path::parse(c.text), Path(c.elements)) << c.text;

    // The text form has no leading slash and reads back as the path, as
    // does the same text with one.
    const struct {
        // Writing escapes the tilde before the slash. The key ~1/x first becomes ~01/x and then
        // ~01~1x; the other order would also escape the tilde that the slash had just produced and
        // give ~01~01x, which reads back as a different key.
        std::vector<Element> elements;
        const char* text;
    } texts[] = {
        {{Element::key("a/b"), Element::index(2)}, "a~1b/2"},
        {{Element::key("message"), Element::key("text")}, "message/text"},
        {{Element::key("~")}, "~0"},
        {{Element::key("~1/x"), Element::index(0)}, "~01~1x/0"},
        {{Element::index(-4)}, "-4"},
        {{}, ""},
    };
    for (const auto& c : texts) {
        EXPECT_EQ(Path(c.elements).stringValue(), c.text);
        EXPECT_EQ(Path::parse(c.text), Path(c.elements)) << c.text;
        EXPECT_EQ(Path::parse(std::string("/") + c.text), Path(c.elements)) << c.text;
    }
    // A key that reads as a number comes back as an index; an empty key is
    // dropped.
    EXPECT_EQ(Path::parse(Path({Element::key("7")}).stringValue()), Path({Element::index(7)}));
    EXPECT_EQ(Path::parse(Path({Element::key(""), Element::key("x")}).stringValue()), Path({Element::key("x")}));
}

// The members c, o, p and v hold channel, operation, path and value. Each may be absent, and an
// unknown member such as x is ignored.
TEST(JSONPatchRecordTest, DecodesEncodesAndFills) {
    // An explicit null under v is a value and must stay distinct from an absent v: the first can
    // be written into a document, the second makes an add fail with MissingValue.
    const Patch nullValue = patch(R"({"o":"replace","p":"a","v":null,"x":1})");
    EXPECT_EQ(nullValue.operation, Op::replace);
    ASSERT_TRUE(nullValue.value.has_value());
    EXPECT_TRUE(nullValue.value->isNull());
    EXPECT_FALSE(patch(R"({"o":"replace","p":"a"})").value.has_value());
    EXPECT_EQ(patch("{}"), Patch{});
    // For c, o and p a null counts as absent, unlike for v.
    EXPECT_EQ(patch(R"({"c":null,"o":null,"p":null})"), Patch{});
    EXPECT_EQ(patch(R"({"c":7})").channel, 7);

    // In order: an unknown operation name, a channel given as text, a fractional channel, a path
    // that is a number, and a record that is not an object. They are expected to fail alike, with
    // one domain and code.
    for (const char* bad : {R"({"o":"move"})", R"({"c":"1"})", R"({"c":1.5})", R"({"p":3})", R"([])"}) {
        try {
            patch(bad);
            // Reached when the bad record decoded without an error.
            ADD_FAILURE() << bad;
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "NSCocoaErrorDomain") << bad;
            EXPECT_EQ(error.code(), 4864) << bad;
        }
    }

    // Unset fields are left out of the output and not written as null, since a null v would read
    // back as a value.
    EXPECT_EQ(Patch{.operation = Op::append}.toJSON().dump(), R"({"o":"append"})");
    EXPECT_EQ(nullValue.toJSON().dump(), R"({"o":"replace","p":"a","v":null})");
    // The path is written in its own text form, so the leading slash of the input is lost; the
    // record still decodes to the same patch.
    EXPECT_EQ(patch(R"({"o":"add","p":"/a~1b/2"})").toJSON().dump(), R"({"o":"add","p":"a~1b/2"})");
    const Patch full = patch(R"({"c":2,"o":"truncate","p":"a~1b/3","v":[1.5]})");
    EXPECT_EQ(Patch::fromJSON(full.toJSON()), full);

    // Channel, operation and path are taken over from the previous record when they are missing.
    // The value is not: a record without v stays without one, so the 9 here must not turn up in
    // the last check.
    const Patch previous{.channel = 2, .operation = Op::append, .path = Path::parse("a"), .value = JSONValue(9)};
    const Patch filled = Patch{.value = JSONValue("x")}.fillingMissing(previous);
    EXPECT_EQ(filled, (Patch{.channel = 2, .operation = Op::append, .path = Path::parse("a"), .value = JSONValue("x")}));
    EXPECT_FALSE(Patch{}.fillingMissing(previous).value.has_value());
}

// One row: a patch record applied to a document, and either the result or
// the error.
struct ApplyCase {
    const char* name;
    const char* document;
    const char* patch;
    const char* result;  // null when an error is expected
    // Must be set whenever result is null, because the loop dereferences it in that case.
    std::optional<PatchError::Cases> error = std::nullopt;
};

// The path is what was left to walk at the failing container, not the whole path of the patch. The
// operation is optional because an append reports none, and an add reports replace.
PatchError::Cases outOfBounds(std::int64_t index, std::int64_t count, std::optional<Op> op, const char* path) {
    return PatchError::IndexOutOfBounds{index, count, op, Path::parse(path)};
}
PatchError::Cases invalidType(std::vector<Type> expected) { return PatchError::InvalidType{std::move(expected)}; }
PatchError::Cases keyNotFound(const char* key) { return PatchError::KeyNotFound{key}; }

bool sameError(const PatchError::Cases& a, const PatchError::Cases& b) {
    // Comparing the alternatives first guarantees that the std::get below finds the same case and
    // cannot throw.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& left) {
            using Case = std::decay_t<decltype(left)>;
            // This case holds a pointer to an underlying error, so two of them count as equal
            // whatever the cause. The cause has its own test, SubPatchErrorsCarryTheCodersError.
            if constexpr (std::is_same_v<Case, PatchError::InvalidSubPatch>) {
                return true;
            } else {
                return left == std::get<Case>(b);
            }
        },
        a);
}

// Add and replace act alike here: a key is set whether or not it exists, and an add at an existing
// index overwrites the element and shifts nothing. Index n of an array with n elements appends;
// anything further is out of bounds. A null met on the way turns into an array or an object to
// suit the next piece, but a missing key is filled with an object, so a/0 on {} fails with
// InvalidType.
TEST(JSONPatchApplyTest, OperationsAndTheErrorsTheyRaise) {
    // The hex escape ends at x because x is no hex digit. A letter from a to f in its place would
    // be read as part of the escape.
    const std::string accented = "ae\xCC\x81xyz";  // a, e + combining acute, x, y, z
    // Remove walks like add, so a/b on {} leaves {"a":{}} behind, yet it does not turn a null root
    // into a container. Append joins an array operand element by element: [3] on [1,2] gives
    // [1,2,3]. Truncate drops the fraction of its length, 2.9 giving 2, and checks the length
    // before walking the path, so x/y with true reports the type and not the missing key. For the
    // error path, a/0/4/x on {"a":[[1]]} reaches [1], where index 4 fails with count 1 and 4/x
    // remaining.
    const ApplyCase cases[] = {
        // add and replace
        {"add at the root", R"({"a":1})", R"({"o":"add","p":"","v":[1]})", "[1]"},
        {"replace a missing key adds it", R"({})", R"({"o":"replace","p":"a","v":1})", R"({"a":1})"},
        {"add overwrites a key", R"({"a":1})", R"({"o":"add","p":"a","v":2})", R"({"a":2})"},
        {"add at index 1 overwrites", "[1,2,3]", R"({"o":"add","p":"1","v":"x"})", R"([1,"x",3])"},
        {"add at index n appends", "[1,2,3]", R"({"o":"add","p":"3","v":"x"})", R"([1,2,3,"x"])"},
        {"add past the end", "[1,2,3]", R"({"o":"add","p":"5","v":"x"})", nullptr, outOfBounds(5, 3, Op::replace, "5")},
        {"add at a negative index", "[1,2,3]", R"({"o":"add","p":"-1","v":"x"})", nullptr,
         outOfBounds(-1, 3, Op::replace, "-1")},
        {"index beyond 64 bits is a key", "[1]", R"({"o":"add","p":"99999999999999999999","v":1})", nullptr,
         invalidType({Type::jsonValueMap})},
        {"missing containers are objects", "{}", R"({"o":"add","p":"a/b","v":1})", R"({"a":{"b":1}})"},
        {"add at n grows an object", "[]", R"({"o":"add","p":"0/k","v":1})", R"([{"k":1}])"},
        {"null as an array", "null", R"({"o":"add","p":"0","v":1})", "[1]"},
        {"null as an array, deeper", "null", R"({"o":"add","p":"0/a","v":1})", R"([{"a":1}])"},
        {"null at index 1", "null", R"({"o":"add","p":"1","v":1})", nullptr, outOfBounds(1, 0, Op::replace, "1")},
        {"null as an object", R"({"n":null})", R"({"o":"add","p":"n/a/b","v":1})", R"({"n":{"a":{"b":1}}})"},
        {"no array below a missing key", "{}", R"({"o":"add","p":"a/0","v":1})", nullptr,
         invalidType({Type::jsonValueList})},
        {"last key on an array", "[]", R"({"o":"add","p":"a","v":1})", nullptr, invalidType({Type::jsonValueMap})},
        {"inner key on an array", "[]", R"({"o":"add","p":"a/b","v":1})", nullptr, keyNotFound("a")},
        {"index on a text", R"("s")", R"({"o":"add","p":"0","v":1})", nullptr, invalidType({Type::jsonValueList})},
        {"deep error reports its own path", R"({"a":[[1]]})", R"({"o":"add","p":"a/0/4/x","v":1})", nullptr,
         outOfBounds(4, 1, Op::replace, "4/x")},
        // remove
        {"remove the root", "[1]", R"({"o":"remove","p":""})", "null"},
        {"remove a missing key", R"({"a":1})", R"({"o":"remove","p":"b"})", R"({"a":1})"},
        {"remove below a missing key", "{}", R"({"o":"remove","p":"a/b"})", R"({"a":{}})"},
        {"remove deep below a missing key", R"({"x":1})", R"({"o":"remove","p":"a/b/c"})", R"({"x":1,"a":{"b":{}}})"},
        {"remove an index below a missing key", "{}", R"({"o":"remove","p":"a/0"})", nullptr,
         invalidType({Type::jsonValueList})},
        {"remove below a missing inner key", R"({"a":{"y":2}})", R"({"o":"remove","p":"a/b/c"})",
         R"({"a":{"y":2,"b":{}}})"},
        {"remove below a text", R"({"a":"s"})", R"({"o":"remove","p":"a/b"})", nullptr, invalidType({Type::jsonValueMap})},
        {"remove a nested key", R"({"a":{"b":1,"c":2}})", R"({"o":"remove","p":"/a/b"})", R"({"a":{"c":2}})"},
        {"remove an element", "[1,2,3]", R"({"o":"remove","p":"0"})", "[2,3]"},
        {"remove past the end", "[1,2,3]", R"({"o":"remove","p":"3"})", nullptr, outOfBounds(3, 3, Op::remove, "3")},
        {"remove at a negative index", "[1]", R"({"o":"remove","p":"-1"})", nullptr, outOfBounds(-1, 1, Op::remove, "-1")},
        {"remove a key of null", "null", R"({"o":"remove","p":"a"})", nullptr, invalidType({Type::jsonValueMap})},
        {"remove an index of null", "null", R"({"o":"remove","p":"0"})", nullptr, invalidType({Type::jsonValueList})},
        // append
        {"append text", R"({"t":"abc"})", R"({"o":"append","p":"t","v":"def"})", R"({"t":"abcdef"})"},
        {"append an element", "[1,2]", R"({"o":"append","p":"","v":4})", "[1,2,4]"},
        {"append an array", "[1,2]", R"({"o":"append","p":"","v":[3]})", "[1,2,3]"},
        {"append an object", R"({"a":1})", R"({"o":"append","p":"","v":{"b":2,"a":9}})", R"({"a":9,"b":2})"},
        {"append to a missing key", "{}", R"({"o":"append","p":"a/b","v":"x"})", R"({"a":{"b":"x"}})"},
        {"append to an integer", "5", R"({"o":"append","p":"","v":1})", nullptr,
         invalidType({Type::jsonValueList, Type::text, Type::jsonValueMap})},
        {"append a number to text", R"("s")", R"({"o":"append","p":"","v":1})", nullptr, invalidType({Type::text})},
        {"append a list to an object", "{}", R"({"o":"append","p":"","v":[]})", nullptr, invalidType({Type::jsonValueMap})},
        {"append at index n", "[1,2]", R"({"o":"append","p":"2","v":1})", nullptr, outOfBounds(2, 2, std::nullopt, "2")},
        {"append below a text", R"({"t":"s"})", R"({"o":"append","p":"t/0","v":1})", nullptr, invalidType({Type::anyValue})},
        // truncate
        {"truncate an array", "[1,2,3]", R"({"o":"truncate","p":"","v":10})", "[1,2,3]"},
        {"truncate with a double", "[1,2,3]", R"({"o":"truncate","p":"","v":2.9})", "[1,2]"},
        {"truncate to zero", "[1,2,3]", R"({"o":"truncate","p":"","v":0})", "[]"},
        {"truncate with text", "[1]", R"({"o":"truncate","p":"","v":"2"})", nullptr, invalidType({Type::signedInteger})},
        {"truncate with a negative length", "[1]", R"({"o":"truncate","p":"","v":-1})", nullptr,
         invalidType({Type::signedInteger})},
        {"truncate with a huge double", "[1]", R"({"o":"truncate","p":"","v":1e300})", nullptr,
         invalidType({Type::signedInteger})},
        {"truncate checks the length first", "{}", R"({"o":"truncate","p":"x/y","v":true})", nullptr,
         invalidType({Type::signedInteger})},
        {"truncate a missing key", "{}", R"({"o":"truncate","p":"x","v":1})", nullptr, keyNotFound("x")},
        {"truncate a number", "1", R"({"o":"truncate","p":"","v":1})", nullptr, invalidType({Type::text, Type::jsonValueList})},
        // missing fields
        {"no operation", "{}", R"({"p":"a","v":1})", nullptr, PatchError::MissingOperation{}},
        {"add without value or path", "{}", R"({"o":"add"})", nullptr, PatchError::MissingValue{}},
        {"add without path", "{}", R"({"o":"add","v":1})", nullptr, PatchError::MissingPath{}},
        {"truncate without either", "{}", R"({"o":"truncate"})", nullptr, PatchError::MissingPath{}},
        {"remove ignores a value", R"({"a":1})", R"({"o":"remove","p":"a","v":5})", "{}"},
        // sub-patches
        {"patch below a path", R"({"a":{"c":1}})",
         R"({"o":"patch","p":"a","v":[{"o":"replace","p":"b","v":1},{"o":"remove","p":"c"}]})", R"({"a":{"b":1}})"},
        {"patch without a path", R"({})", R"({"o":"patch","v":[{"o":"add","p":"x","v":2}]})", R"({"x":2})"},
        {"patch at the patch's path", R"({"a":"s"})", R"({"o":"patch","p":"a","v":[{"o":"append","v":"t"}]})",
         R"({"a":"st"})"},
        {"empty patch", R"({"a":1})", R"({"o":"patch","p":"a","v":[]})", R"({"a":1})"},
        {"second sub-patch fails unwrapped", R"({"a":[1]})",
         R"({"o":"patch","p":"a","v":[{"o":"add","p":"0","v":2},{"o":"add","p":"7","v":3}]})", nullptr,
         outOfBounds(7, 1, Op::replace, "7")},
        {"patch without an operand", "{}", R"({"o":"patch"})", nullptr, PatchError::InvalidSubPatch{}},
        {"patch with a number", "{}", R"({"o":"patch","v":1})", nullptr, PatchError::InvalidSubPatch{}},
    };
    for (const auto& c : cases) {
        const JSONValue document = json(c.document);
        const JSONValue before = document;
        const Patch p = patch(c.patch);
        if (c.result != nullptr) {
            // Catching here keeps the name of the row with the message and lets the loop go on to
            // the next row.
            try {
                EXPECT_EQ(p.apply(document), json(c.result)) << c.name;
            } catch (const Error& error) {
                ADD_FAILURE() << c.name << ": " << error.description();
            }
        } else {
            const auto error = applyError(p, document);
            // An ASSERT, because the next check dereferences the optional.
            ASSERT_TRUE(error.has_value()) << c.name;
            EXPECT_TRUE(sameError(*error, *c.error)) << c.name << ": "
                                                     << PatchError{*error}.errorDescription();
        }
        // Checked after both branches: a patch that fails midway must leave the caller's document
        // as whole as one that succeeds.
        EXPECT_EQ(document, before) << c.name << ": the caller's document changed";
        // Equality takes 0.0 and -0.0, or two spellings of an accented letter, for the same, so
        // the encoded texts are compared as well.
        EXPECT_EQ(document.encoded(), before.encoded()) << c.name;
    }

    // Length counts characters as a reader sees them. Two characters keep a and the e with its
    // accent, four bytes in all; counting bytes or code points would cut the accent off and leave
    // a plain e.
    const Patch truncateText{.operation = Op::truncate, .path = Path(), .value = JSONValue(2)};
    EXPECT_EQ(truncateText.apply(JSONValue(accented)), JSONValue("ae\xCC\x81"));
}

// The value of a patch operation is decoded as a list of records. A failure in that step is
// wrapped in InvalidSubPatch, whereas a record that decodes well but fails when applied raises its
// own error, as the row with the second sub-patch shows.
TEST(JSONPatchApplyTest, SubPatchErrorsCarryTheCodersError) {
    // Gives nullptr when the patch succeeds or fails with another case, so the checks below assert
    // a non-null pointer before they use it.
    const auto underlying = [](const char* text) -> ErrorPtr {
        try {
            (void)patch(text).apply(JSONValue::Object{});
        } catch (const TypedError<PatchError>& error) {
            if (const auto* sub = std::get_if<PatchError::InvalidSubPatch>(&error.payload().cases)) {
                return sub->underlyingError;
            }
        }
        return nullptr;
    };
    const ErrorPtr missing = underlying(R"({"o":"patch"})");
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(missing->as<PatchError>(), nullptr);
    // A missing operand is reported by a PatchError inside a PatchError: the outer case says the
    // sub-patches are unusable, the inner one why.
    EXPECT_TRUE(std::holds_alternative<PatchError::MissingValue>(missing->as<PatchError>()->cases));
    const ErrorPtr notAList = underlying(R"({"o":"patch","v":1})");
    ASSERT_NE(notAList, nullptr);
    EXPECT_EQ(notAList->code(), 4864);
    // The list itself is fine here and the unknown operation inside it fails, with the same code
    // as an operand that is no list.
    const ErrorPtr badRecord = underlying(R"({"o":"patch","v":[{"o":"move"}]})");
    ASSERT_NE(badRecord, nullptr);
    EXPECT_EQ(badRecord->code(), 4864);

    // A non-finite number cannot be encoded for decoding.
    const Patch nonFinite{.operation = Op::patch, .value = JSONValue::array({JSONValue::object({{"v", NAN}})})};
    try {
        (void)nonFinite.apply(JSONValue());
        ADD_FAILURE();
    } catch (const TypedError<PatchError>& error) {
        const auto& sub = std::get<PatchError::InvalidSubPatch>(error.payload().cases);
        // The code differs from the 4864 above, which tells a failure to write the operand from a
        // failure to read it.
        EXPECT_EQ(sub.underlyingError->code(), 4866);
    }
}

// object() and array() return pointers to the stored container, so comparing two such pointers
// shows whether two values share storage, which comparing contents could not.
TEST(JSONPatchApplyTest, CopiesOnlyTheContainersOnThePath) {
    JSONValue document = json(R"({"big":{"list":[1,2,3]},"deep":{"x":{"t":"ab"}}})");
    const JSONValue before = document;
    const Patch p{.operation = Op::append, .path = Path::parse("deep/x/t"), .value = JSONValue("c")};
    // Passing a named object leaves document holding its containers, so apply has to copy those it
    // changes: the root, deep and x. The member big lies off the path and stays shared.
    const JSONValue after = p.apply(document);
    EXPECT_EQ(after.object()->at("big").object(), before.object()->at("big").object());
    EXPECT_NE(after.object()->at("deep").object(), before.object()->at("deep").object());
    EXPECT_EQ(*after.valueAtKeyPath(std::vector<std::string>{"deep", "x", "t"})->string(), "abc");
    EXPECT_EQ(document, before);

    // Moved in, an unshared document is patched in place.
    JSONValue owned = json(R"({"big":{"list":[1]}})");
    // Taken before the move, so that it can be compared afterwards with the array in the result.
    const auto* list = owned.object()->at("big").object()->at("list").array();
    // The move makes apply the sole owner, so nothing else can see the change and no copy is
    // needed. Passing owned without std::move would leave a second owner, and the check of the
    // address below would fail.
    const JSONValue moved =
        Patch{.operation = Op::append, .path = Path::parse("big/list"), .value = JSONValue(4)}.apply(std::move(owned));
    EXPECT_EQ(moved, json(R"({"big":{"list":[1,4]}})"));
    EXPECT_EQ(moved.object()->at("big").object()->at("list").array(), list);
}

// The risky sequence is a cut followed by an append. Cutting "hello world" to 5 gives "hello"; if
// both shared one buffer, appending ", there" in place would write over " world" in the document
// kept from the first step.
TEST(JSONPatchApplyTest, TextsAppendedAndTruncatedLeaveEarlierDocumentsTheirText) {
    // Each step patches the previous document, every document kept: a step
    // that writes where an earlier document's text lies would show there.
    const std::vector<std::pair<Patch, std::string>> steps = {
        {Patch{.operation = Op::append, .path = Path::parse("t"), .value = JSONValue(" world")}, "hello world"},
        {Patch{.operation = Op::truncate, .path = Path::parse("t"), .value = JSONValue(5)}, "hello"},
        {Patch{.operation = Op::append, .path = Path::parse("t"), .value = JSONValue(", there")}, "hello, there"},
        {Patch{.operation = Op::truncate, .path = Path::parse("t"), .value = JSONValue(0)}, ""},
        {Patch{.operation = Op::append, .path = Path::parse("t"), .value = JSONValue("é")}, "é"},
        {Patch{.operation = Op::replace, .path = Path::parse("t"), .value = JSONValue("new")}, "new"},
        {Patch{.operation = Op::append, .path = Path::parse("t"), .value = JSONValue("er")}, "newer"},
    };
    std::vector<JSONValue> documents = {json(R"({"t":"hello"})")};
    // apply has finished before push_back runs, so the reference from back() is no longer in use
    // if the vector reallocates.
    for (const auto& [step, text] : steps) documents.push_back(step.apply(documents.back()));
    EXPECT_EQ(documents.front(), json(R"({"t":"hello"})"));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Entry 0 is the starting document, so the result of step i lies at i + 1. The texts are
        // compared after the last step, when a late overwrite would already have happened.
        EXPECT_EQ(*documents[i + 1].object()->at("t").string(), steps[i].second) << "after step " << i;
    }
}

// Depth counts containers, and a number adds none. A path of kMaximumDepth keys that ends in a
// number is therefore exactly at the limit, and an empty array in place of the number goes one
// beyond it.
TEST(JSONPatchApplyTest, KeepsDocumentsWithinTheNestingLimit) {
    std::string path;
    // Each round adds one key; the trailing slash adds no piece, since empty pieces are dropped.
    for (std::size_t i = 0; i < JSONValue::kMaximumDepth; ++i) path += "a/";
    const Patch atLimit{.operation = Op::add, .path = Path::parse(path), .value = JSONValue(1)};
    EXPECT_EQ(atLimit.apply(JSONValue()).depth(), JSONValue::kMaximumDepth);
    const Patch tooDeep{.operation = Op::add, .path = Path::parse(path), .value = JSONValue::array({})};
    const auto error = applyError(tooDeep, JSONValue());
    ASSERT_TRUE(error.has_value());
    // The error carries the depth the result would have had, not the limit.
    EXPECT_TRUE(sameError(*error, PatchError::DepthLimitExceeded{JSONValue::kMaximumDepth + 1}));
    // The path is two keys longer than the limit. The check asks for some patch error and leaves
    // open which one it is.
    const Patch longRemove{.operation = Op::remove, .path = Path::parse(path + "a/b")};
    EXPECT_TRUE(applyError(longRemove, JSONValue()).has_value());
}

}  // namespace json_patch_tests
}  // namespace nvk
