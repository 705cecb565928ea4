#include "nvk/UTF8.h"

#include <gtest/gtest.h>

#include <string>

namespace utf8_tests {

using nvk::isWellFormedUTF8;

TEST(UTF8Tests, AcceptsWellFormedTextAndRefusesEveryMalformedShape) {
    struct Case {
        std::string bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {std::string("nul\0inside", 10), true},
        {"\xC3\xA9t\xC3\xA9", true},        // two-byte
        {"\xE2\x82\xAC", true},             // three-byte
        {"\xF0\x9F\x98\x80", true},         // four-byte
        {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
        {"\x80", false},                    // stray continuation
        {"\xC3", false},                    // cut short at the end
        {"\xE2\x82", false},
        {"\xC3(", false},                   // lead without continuation
        {"\xC0\xAF", false},                // overlong '/'
        {"\xE0\x80\xAF", false},            // overlong, three bytes
        {"\xED\xA0\x80", false},            // surrogate
        {"\xF4\x90\x80\x80", false},        // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},    // five-byte form
        {"\xFF", false},
        {"ok \xE2\x82\xAC then \x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isWellFormedUTF8(c.bytes), c.wellFormed) << testing::PrintToString(c.bytes);
}

}  // namespace utf8_tests
