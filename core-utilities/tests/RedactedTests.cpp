/*
 * Pins down how secrets stay out of text while remaining usable in code. Plain strings are masked
 * by length, and the wrapper prints only its type name, through descriptions and streams alike.
 * JSON coding, equality and hashing still reach the wrapped value, so a wrapped date survives a
 * round trip and a wrapped string works as a set key.
 */
#include "nvk/Redacted.h"
#include "nvk/RedactedDebugStringConvertible.h"
#include "nvk/RedactedJSON.h"

#include <gtest/gtest.h>

#include "nvk/JSON.h"

#include <chrono>
#include <sstream>
#include <string>
#include <unordered_set>

namespace nvk {
namespace redacted_tests {

using Date = std::chrono::system_clock::time_point;

// The date offset after the reference date 2001-01-01 00:00:00 UTC.
Date referenceDatePlus(std::chrono::milliseconds offset) {
    return Date(std::chrono::sys_days(std::chrono::year{2001} / 1 / 1) + offset);
}

namespace inner {
// Sits in a nested namespace because the printed name is expected to be just `Token`, without
// qualifiers.
struct Token {};
}  // namespace inner

TEST(RedactedTests, TextRedactsByCharacterCount) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The cut-over lies between 15 and 16 characters: 15 give 15 asterisks, 16 give the sentence
    // with the length. Characters are what a reader perceives, so the family emoji, five code
    // points, is one asterisk, and "e" with its combining accent, "t" and the precomposed accented
    // letter make three.
    const Case cases[] = {
        {"", ""},
        {"abc", "***"},
        {std::string(15, 'x'), std::string(15, '*')},
        {std::string(16, 'x'), "<redacted string of length 16>"},
        {std::string(20, 'y'), "<redacted string of length 20>"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "*"},  // one family emoji
        {"e\u0301t\u00e9", "***"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactedDescription(c.text), c.expected) << c.text;
    static_assert(RedactedDebugStringConvertible<std::string>);
}

TEST(RedactedTests, DescriptionWithOrWithoutRedaction) {
    EXPECT_EQ(description(std::string("abc"), true), "***");
    EXPECT_EQ(description(std::string("abc"), false), "\"abc\"");
    EXPECT_EQ(description(std::string("a\"b\n"), false), "\"a\\\"b\\n\"");
}

TEST(RedactedTests, WrapperShowsOnlyTheType) {
    const Redacted<std::string> token(std::string("secret-token"));
    EXPECT_EQ(token.description(), "<redacted value of type `String`>");
    EXPECT_EQ(token.debugDescription(), "Redacted<String>");
    std::ostringstream stream;
    stream << token;
    EXPECT_EQ(stream.str(), "<redacted value of type `String`>");
    EXPECT_EQ(stream.str().find("secret"), std::string::npos);
    EXPECT_EQ(Redacted<Date>(Date{}).debugDescription(), "Redacted<Date>");
    EXPECT_EQ(Redacted<Date>(Date{}).description(), "<redacted value of type `Date`>");
    EXPECT_EQ(Redacted<inner::Token>(inner::Token{}).debugDescription(), "Redacted<Token>");
    // `long` is expected under the name `Int`, not its C++ spelling.
    EXPECT_EQ(Redacted<long>(1).description(), "<redacted value of type `Int`>");
}

TEST(RedactedTests, CodingEqualityAndHashingSeeTheValue) {
    // A date encodes as a date: seconds since the reference date, a number.
    const Redacted<Date> date(referenceDatePlus(std::chrono::milliseconds(12'500)));
    // 12,500 ms after the reference date becomes 12.5, the same number an unwrapped date gives,
    // and decoding it restores an equal wrapper.
    const nlohmann::json encoded = date;
    EXPECT_EQ(encoded, nlohmann::json(12.5));
    EXPECT_EQ(encoded, nlohmann::json(date.wrappedValue()));
    EXPECT_EQ(encoded.get<Redacted<Date>>(), date);

    EXPECT_EQ(Redacted<std::string>("a"), Redacted<std::string>("a"));
    EXPECT_NE(Redacted<std::string>("a"), Redacted<std::string>("b"));
    std::unordered_set<Redacted<std::string>> set{Redacted<std::string>("a"), Redacted<std::string>("a")};
    EXPECT_EQ(set.size(), 1u);
    EXPECT_THROW((void)nlohmann::json("x").get<Redacted<Date>>(), Error);
}

}  // namespace
}  // namespace nvk
