/*
 * Checks a value that holds either plain or attributed text, through its equality, its hash and
 * its plain string. Each table row pairs two values with the expected result, and the loop
 * compares them and then their hashes. The kind of text counts as well as the characters, so the
 * same word held both ways is unequal.
 */
#include "nvk/AttributableText.h"

#include <gtest/gtest.h>

namespace attributable_text_tests {

using nvk::AttributableText;
using nvk::AttributeContainer;
using nvk::AttributedString;

// Puts the bold font over the whole text, so the result differs from a bare AttributedString of
// the same characters in its attributes alone.
AttributedString boldText(const char* text) {
    return AttributedString(text, AttributeContainer().set(nvk::kFontAttributeName, nvk::RichTextFont{}.adding(nvk::RichTextFont::kBoldTrait)));
}

TEST(AttributableTextTests, EqualityAndHashing) {
    struct Case {
        const char* name;
        AttributableText a;
        AttributableText b;
        bool equal;
    };
    // The two spellings of "é" differ in UTF-8, five bytes against six for the whole word, so
    // comparing or hashing raw bytes would fail that row.
    const Case cases[] = {
        {"plain and rich with the same characters", AttributableText::text("hi"),
         AttributableText::attributedText(AttributedString("hi")), false},
        {"rich with different attributes", AttributableText::attributedText(boldText("hi")),
         AttributableText::attributedText(AttributedString("hi")), false},
        {"plain, canonically equivalent", AttributableText::text("caf\u00e9"), AttributableText::text("cafe\u0301"), true},
        {"rich, equal", AttributableText::attributedText(boldText("x")), AttributableText::attributedText(boldText("x")),
         true},
        {"plain, different", AttributableText::text("a"), AttributableText::text("b"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Unequal values may legally share a hash, so only equal pairs are held to a hash rule
        // here.
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash());
        }
    }
    // The case number goes into the hash, so equal characters in the two
    // cases hash apart.
    EXPECT_NE(std::hash<AttributableText>{}(AttributableText::text("hi")),
              std::hash<AttributableText>{}(AttributableText::attributedText(AttributedString("hi"))));
}

TEST(AttributableTextTests, StringIsThePlainCharacters) {
    EXPECT_EQ(AttributableText::text("plain").string(), "plain");
    EXPECT_EQ(AttributableText::attributedText(boldText("rich \U0001F600")).string(), "rich \U0001F600");
    EXPECT_EQ(AttributableText::attributedText(AttributedString()).string(), "");
}

}  // namespace attributable_text_tests
