#include "nvk/JSONDecoder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace json_text_tests {

using namespace nvk;
using namespace std::string_literals;

// A raw NUL ends the input for nlohmann's lexer; every one of these was
// read as the value before it.
TEST(JSONTextTests, ARawNULIsRefusedWhereverItStands) {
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
            EXPECT_EQ(error.context().underlyingError->description(),
                      "Unexpected NUL byte at offset " + std::to_string(text.find('\0')) + ".");
        }
        EXPECT_THROW((void)JSONDecoder().decode<std::vector<int>>(text), DecodingError);
    }
    // Escaped, a NUL is an ordinary character of a string.
    EXPECT_EQ(JSONDecoder::parse(R"(["a\u0000b"])"), nlohmann::json::array({"a\0b"s}));
}

TEST(JSONTextTests, CanonicallyEquivalentKeysAreOneMemberTheLastValueWinning) {
    const std::string composed = "\xC3\xA9";      // é as one scalar
    const std::string decomposed = "e\xCC\x81";   // e and a combining acute
    const std::string kelvin = "\xE2\x84\xAA";    // KELVIN SIGN, canonically K
    const std::string angstrom = "\xE2\x84\xAB";  // ANGSTROM SIGN, canonically Å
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
    const auto decoded = JSONDecoder().decode<std::map<std::string, int>>(cases[0].text);
    EXPECT_EQ(decoded, (std::map<std::string, int>{{composed, 2}}));
}

}  // namespace json_text_tests
