/*
 * Checks how JSONDecoder turns text into a tree and what it reports when it can't. Malformed texts
 * must surface as a DecodingError whose underlying error gives a position without quoting the
 * input, and keys that are canonically equivalent must collapse into one member. The last test
 * runs detail::readJSONTree, nlohmann's parser and JSONDecoder::parse over the same table, so a
 * text the fast reader declines still has to come out of parse() as nlohmann reads it.
 */
#include "nvk/JSONDecoder.h"

#include "../src/JSONTreeReader.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <map>
#include <optional>
#include <string>

namespace json_text_tests {

using namespace nvk;
using namespace std::string_literals;

// A raw NUL ends the input for nlohmann's lexer; every one of these was
// read as the value before it.
TEST(JSONTextTests, ARawNULIsRefusedWhereverItStands) {
    // The s suffix builds each string with its full length; through a plain const char* the text
    // would be cut at its first NUL and the case would test nothing.
    const std::string cases[] = {
        "[1,2]\0garbage"s, "{\"a\":1}\0{\"b\":2}"s, "[1,2]\0"s, "\0[1,2]"s, "\0"s,
        "\"a\0b\""s,       "{\"a\0\":1}"s,          "7\0 8"s,
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(nlohmann::json(text).dump());
        try {
            (void)JSONDecoder::parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.code(), 4864);
            EXPECT_TRUE(error.codingPath().empty());
            EXPECT_EQ(error.debugDescription(), "The given data was not valid JSON.");
            ASSERT_NE(error.context().underlyingError, nullptr);
            // The offset is zero-based and names the first NUL: 5 for the "[1,2]" texts that have
            // it after the bracket, 0 where the NUL leads.
            EXPECT_EQ(error.context().underlyingError->description(),
                      "Unexpected NUL byte at offset " + std::to_string(text.find('\0')) + ".");
        }
        // For the texts starting with "[1,2]" the part before the NUL would decode as a vector, so
        // there the throw can only come from the NUL.
        EXPECT_THROW((void)JSONDecoder().decode<std::vector<int>>(text), DecodingError);
    }
    // Escaped, a NUL is an ordinary character of a string.
    EXPECT_EQ(JSONDecoder::parse(R"(["a\u0000b"])"), nlohmann::json::array({"a\0b"s}));
}

// Where a text stops being JSON is kept, never the text: the parser's own
// message quotes what it read last, and a token answer is a secret.
TEST(JSONTextTests, AnUnreadableTextGivesItsPositionAndNoneOfItsText) {
    struct Case {
        std::string text;
        // The whole expected description of the underlying error.
        std::string position;
    };
    const Case cases[] = {
        {"tok-SECRET", "Unexpected input at byte 2 (line 1, column 2)."},
        {R"({"id_token":"tok-SECRET)", "Unexpected input at byte 24 (line 1, column 24)."},
        {R"({"id_token":tok-SECRET})", "Unexpected input at byte 14 (line 1, column 14)."},
        {R"({"id_token":"a"} tok-SECRET)", "Unexpected input at byte 19 (line 1, column 19)."},
        {"{\n  \"id_token\": \"a\",\n  tok-SECRET\n}", "Unexpected input at byte 25 (line 3, column 4)."},
        // A number out of range: nlohmann names no position.
        {"[1e999999999999]", "Unreadable JSON (parser error 406)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)JSONDecoder::parse(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.debugDescription(), "The given data was not valid JSON.");
            ASSERT_NE(error.context().underlyingError, nullptr);
            const std::string underlying = error.context().underlyingError->description();
            EXPECT_EQ(underlying, c.position);
            EXPECT_EQ(underlying.find("SECRET"), std::string::npos);
            // "tok" also occurs in the key id_token, so this catches a leaked key name as well as
            // a leaked value.
            EXPECT_EQ(underlying.find("tok"), std::string::npos);
        }
    }
}

// The surviving member keeps the spelling of the key that came first and takes the value that came
// last: composed 1 then decomposed 2 gives the composed key with 2.
TEST(JSONTextTests, CanonicallyEquivalentKeysAreOneMemberTheLastValueWinning) {
    const std::string composed = "\xC3\xA9";      // é as one scalar
    const std::string decomposed = "e\xCC\x81";   // e and a combining acute
    const std::string kelvin = "\xE2\x84\xAA";    // KELVIN SIGN, canonically K
    const std::string angstrom = "\xE2\x84\xAB";  // ANGSTROM SIGN, canonically Å
    // U+00C5, two bytes against the three of the angstrom sign, so comparing bytes would keep the
    // two keys apart.
    const std::string ringedA = "\xC3\x85";
    struct Case {
        const char* name;
        std::string text;
        nlohmann::json expected;
    };
    using J = nlohmann::json;
    const Case cases[] = {
        {"composed first", R"({")" + composed + R"(":1,")" + decomposed + R"(":2})", J{{composed, 2}}},
        {"decomposed first", R"({")" + decomposed + R"(":1,")" + composed + R"(":2})", J{{decomposed, 2}}},
        {"ASCII first", R"({"K":1,"a":0,")" + kelvin + R"(":2})", J{{"K", 2}, {"a", 0}}},
        {"ASCII last", R"({")" + kelvin + R"(":1,"a":0,"K":2})", J{{kelvin, 2}, {"a", 0}}},
        {"two signs", R"({")" + angstrom + R"(":1,")" + ringedA + R"(":2})", J{{angstrom, 2}}},
        {"values are replaced, not merged",
         R"({")" + composed + R"(":{"x":1},")" + decomposed + R"(":{"y":2}})", J{{composed, {{"y", 2}}}}},
        {"in an array", R"([{")" + composed + R"(":1,")" + decomposed + R"(":2}])", J::array({{{composed, 2}}})},
        {"repeated bytes", R"({"a":1,"a":2})", J{{"a", 2}}},
        {"different letters stay apart", R"({")" + composed + R"(":1,"e":2})", J{{composed, 1}, {"e", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JSONDecoder::parse(c.text), c.expected);
    }
    // std::map compares keys by bytes and would hold two entries if both spellings reached it, so
    // the merge must come before typed decoding.
    const auto decoded = JSONDecoder().decode<std::map<std::string, int>>(cases[0].text);
    EXPECT_EQ(decoded, (std::map<std::string, int>{{composed, 2}}));
}

// The fast reader gives nlohmann's own tree, number types included, or
// leaves the text to nlohmann's parser; either way parse() reads it as
// nlohmann does.
TEST(JSONTextTests, TheFastReaderReadsAsNlohmannDoesOrDeclines) {
    struct Case {
        const char* name;
        std::string text;
        // Whether readJSONTree must accept the text; false does not mean the text is invalid JSON.
        bool fastReads;
    };
    // The integer cases sit on the type limits: 18446744073709551615 is the largest 64-bit
    // unsigned value and one more becomes a double, as does one below -9223372036854775808. The
    // underflow and byte order mark cases are declined by the fast reader although nlohmann
    // accepts them, so they exercise the fallback.
    const Case cases[] = {
        {"object", R"({"ok":true,"pad":"aaaa","n":null,"list":[1,-1,1.5,"x"]})", true},
        {"unsigned", "18446744073709551615", true},
        {"past unsigned: a double", "18446744073709551616", true},
        {"signed minimum", "-9223372036854775808", true},
        {"past signed: a double", "-9223372036854775809", true},
        {"negative zero is signed", "-0", true},
        {"exponent: a double", "1E2", true},
        {"smallest subnormal", "5e-324", true},
        {"escapes", R"("\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t")", true},
        {"escaped NUL", R"(["a\u0000b"])", true},
        {"surrounding blanks", " \t\r\n[ 1 , 2 ] \n", true},
        {"repeated key", R"({"a":1,"a":2})", true},
        {"underflow", "1e-400", false},
        {"overflow", "1e400", false},
        {"lone low surrogate", R"("\udc00")", false},
        {"lone high surrogate", R"("\ud800")", false},
        {"byte order mark", "\xEF\xBB\xBF{}", false},
        {"empty", "", false},
        {"trailing comma", "[1,]", false},
        {"trailing text", R"({"a":1}x)", false},
        {"raw control character", "\"\x01\"", false},
        {"malformed UTF-8", "\"\xC3\x28\"", false},
        {"overlong UTF-8", "\"\xC0\xAF\"", false},
        {"UTF-8 of a surrogate", "\"\xED\xA0\x80\"", false},
        {"leading zero", "01", false},
        {"NaN", "NaN", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json fast;
        EXPECT_EQ(detail::readJSONTree(c.text, fast), c.fastReads);
        // An optional, because a null json could not be told from a text that parsed as null.
        std::optional<nlohmann::json> reference;
        try {
            reference = nlohmann::json::parse(c.text);
        } catch (const nlohmann::json::exception&) {
        }
        if (c.fastReads) {
            // Stops the test before the dereferences below if the fast reader accepted a text that
            // nlohmann refuses.
            ASSERT_TRUE(reference);
            EXPECT_EQ(fast.dump(), reference->dump());
            // The dump alone is not enough: "-0" prints as 0, just like an unsigned zero. This
            // compares the root value's type only; the mixed array at the end covers nested
            // numbers.
            EXPECT_EQ(fast.type(), reference->type());
        }
        // Runs for declined texts too, which is where parse() has to fall back.
        if (reference) {
            const auto parsed = JSONDecoder::parse(c.text);
            EXPECT_EQ(parsed.dump(), reference->dump());
            EXPECT_EQ(parsed.type(), reference->type());
        } else {
            EXPECT_THROW((void)JSONDecoder::parse(c.text), DecodingError);
        }
    }
    // Integer types as nlohmann gives them.
    nlohmann::json numbers;
    ASSERT_TRUE(detail::readJSONTree("[5,-5,-0,5.0]", numbers));
    EXPECT_TRUE(numbers[0].is_number_unsigned());
    // is_number_integer() is true for unsigned numbers as well, so signedness needs the second
    // condition.
    EXPECT_TRUE(numbers[1].is_number_integer() && !numbers[1].is_number_unsigned());
    EXPECT_TRUE(numbers[2].is_number_integer() && !numbers[2].is_number_unsigned());
    // 5.0 stays a double although its value is whole.
    EXPECT_TRUE(numbers[3].is_number_float());
}

}  // namespace json_text_tests
