/*
 * Exercises two attributed string types. AttributedString is indexed by byte offsets that must
 * fall on character boundaries, and its tests cover counting, equality and edits.
 * NSAttributedString and its mutable form count UTF-16 units and take ranges as location and
 * length; their tests cover conversion, inheritance on replacement and enumeration. The last test
 * drives random edits through the mutable type and a simple model side by side and compares them
 * after each step.
 */
#include "nvk/AttributedString.h"
#include "nvk/NSAttributedString.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace attributed_string_tests {

using nvk::AttributeContainer;
using nvk::AttributedString;
using nvk::Attributes;
using nvk::RichTextFont;
using nvk::NSAttributedString;
using nvk::NSMutableAttributedString;
using nvk::NSRange;

AttributeContainer bold() { return AttributeContainer().set(nvk::kFontAttributeName, RichTextFont{}.adding(RichTextFont::kBoldTrait)); }
AttributeContainer link(const char* url) { return AttributeContainer().set(nvk::kLinkAttributeName, std::string(url)); }

// The count is of characters as a reader sees them, while offsets are in UTF-8 bytes. In the
// second case e takes one byte and the accent two, so character 1 starts at byte 3. A flag is two
// code points of four bytes each, so the second flag starts at byte 8.
TEST(AttributedStringTests, CountsAndMovesByGraphemeClusters) {
    struct Case {
        const char* text;
        std::size_t characters;
        std::size_t secondCharacterOffset;  // byte offset of character 1
    };
    const Case cases[] = {
        {"abc", 3, 1},
        {"e\u0301x", 2, 3},                        // e + combining acute is one character
        {"\U0001F44D\U0001F3FDa", 2, 8},           // thumbs up + skin tone
        {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 2, 8},  // two flags
        {"\r\nx", 2, 2},                           // CR LF is one character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const AttributedString s(c.text);
        EXPECT_EQ(s.characterCount(), c.characters);
        // The move returns an optional, so this must hold before the next line looks inside it.
        ASSERT_TRUE(s.index(s.startIndex(), 1));
        EXPECT_EQ(s.index(s.startIndex(), 1)->offset, c.secondCharacterOffset);
        // The count is unsigned, so it is cast before being negated. Going back by the full count
        // from the end must land exactly on the start.
        EXPECT_EQ(s.index(s.endIndex(), -static_cast<std::ptrdiff_t>(c.characters)), s.startIndex());
        EXPECT_FALSE(s.index(s.endIndex(), 1));
    }
}

TEST(AttributedStringTests, PlainPositionsInsideACharacterHaveNoIndex) {
    // Byte 0 is e, bytes 1 and 2 are the accent, byte 3 is x. Offset 4 is the end and still a
    // valid index; 5 lies beyond it.
    const AttributedString s("e\u0301x");
    EXPECT_TRUE(s.index(std::size_t{0}));
    EXPECT_FALSE(s.index(std::size_t{1}));  // between e and its accent
    EXPECT_FALSE(s.index(std::size_t{2}));  // inside the accent's bytes
    EXPECT_TRUE(s.index(std::size_t{3}));
    EXPECT_TRUE(s.index(std::size_t{4}));
    EXPECT_FALSE(s.index(std::size_t{5}));
}

TEST(AttributedStringTests, EqualityIsCanonicalAndRunWise) {
    // twoRuns and sameRuns reach the same result by different routes, one by styling part of a
    // text and the other by appending pieces. split joins two unstyled pieces, which must merge
    // into a single run to equal "ab".
    AttributedString twoRuns("ab");
    twoRuns.setAttributes(bold(), AttributedString::Range{{0}, {1}});
    AttributedString sameRuns("a", bold());
    sameRuns.append(AttributedString("b"));
    AttributedString split("a");
    split.append(AttributedString("b"));

    struct Case {
        const char* name;
        AttributedString a;
        AttributedString b;
        bool equal;
    };
    const Case cases[] = {
        {"precomposed and decomposed", AttributedString("caf\u00e9"), AttributedString("cafe\u0301"), true},
        {"same characters, other attributes", AttributedString("x", bold()), AttributedString("x", link("u")), false},
        {"attributes against none", AttributedString("x", bold()), AttributedString("x"), false},
        {"runs built differently", twoRuns, sameRuns, true},
        {"adjacent equal runs are one", split, AttributedString("ab"), true},
        {"other characters", AttributedString("ab"), AttributedString("ba"), false},
        {"empty", AttributedString(), AttributedString(""), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Equal values must hash alike, even when their bytes differ as in the two spellings of
        // café. Nothing is asked of the hashes of unequal values, since those may collide.
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash());
        }
    }
}

TEST(AttributedStringTests, EditsKeepRunsAndText) {
    AttributedString s("hello world");
    // Range bounds here are lower and upper offsets. Bold covers 0 to 5, then link a covers 3 to
    // 8. Link b is merged over the whole text with keepCurrent, so it lands just where no link
    // exists: 0 to 3 and 8 to 11.
    s.mergeAttributes(bold(), AttributeContainer::MergePolicy::keepNew, AttributedString::Range{{0}, {5}});
    s.mergeAttributes(link("a"), AttributeContainer::MergePolicy::keepNew, AttributedString::Range{{3}, {8}});
    s.mergeAttributes(link("b"), AttributeContainer::MergePolicy::keepCurrent);
    // Replaces the space, which had link a, with a bold underscore. The new text brings its own
    // attributes and takes no link from its surroundings, which splits the old link a run in two.
    s.replaceSubrange({{5}, {6}}, AttributedString("_", bold()));

    const auto runs = s.runs();
    // The expected runs are 0 to 3 bold with b, 3 to 5 bold with a, 5 to 6 bold, 6 to 8 with a,
    // and 8 to 11 with b.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(s.string(), "hello_world");
    EXPECT_EQ(runs[0].range, (AttributedString::Range{{0}, {3}}));
    EXPECT_EQ(runs[0].attributes, AttributeContainer(bold()).set(nvk::kLinkAttributeName, std::string("b")));
    EXPECT_EQ(runs[1].attributes, AttributeContainer(bold()).set(nvk::kLinkAttributeName, std::string("a")));
    EXPECT_EQ(runs[2].attributes, bold());
    EXPECT_EQ(runs[3].attributes, link("a"));
    EXPECT_EQ(runs[4].attributes, link("b"));
    // The text has 11 bytes, so an upper bound of 40 is out of range and must throw instead of
    // being cut short.
    EXPECT_THROW(s.slice(AttributedString::Range{{3}, {40}}), std::out_of_range);
}

TEST(NSAttributedStringTests, CountsUTF16AndReplacesUnpairedSurrogates) {
    const NSAttributedString s("a\U0001F600");
    // The emoji lies outside the basic plane and takes two UTF-16 units, which makes three with
    // the a.
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(s.string(), "a\U0001F600");
    // A high surrogate with no partner becomes U+FFFD. In the next check C3 opens a two-byte
    // sequence that 28 cannot continue, so just the C3 is replaced and the parenthesis survives.
    EXPECT_EQ(NSAttributedString(std::u16string(u"x\xD800y")).string(), "x\uFFFDy");
    EXPECT_EQ(NSAttributedString("\xC3\x28").string(), "\uFFFD(");  // invalid UTF-8 in
}

TEST(NSAttributedStringTests, ReplacedCharactersInheritAttributesButNotAttachments) {
    const Attributes boldAttributes{{std::string(nvk::kFontAttributeName), RichTextFont{}.adding(RichTextFont::kBoldTrait)}};
    const Attributes linkAttributes{{std::string(nvk::kLinkAttributeName), std::string("u")}};
    // The base has five units: a and b bold, c and d linked, and at location 4 an attachment
    // character that also has the link.
    NSMutableAttributedString base("ab", boldAttributes);
    base.append(NSAttributedString("cd", linkAttributes));
    base.append(NSAttributedString::withAttachment(std::make_shared<nvk::NSTextAttachment>(), linkAttributes));

    struct Case {
        const char* name;
        NSRange range;
        Attributes expected;
    };
    // Ranges are location and length. {1, 2} covers b and c, and the new text takes after b. At
    // {2, 0} the b before wins over the c after. For the attachment the link is inherited but the
    // attachment itself is not, and comparing the whole attribute set proves it.
    const Case cases[] = {
        {"first replaced character", {1, 2}, boldAttributes},
        {"empty range takes the one before", {2, 0}, boldAttributes},
        {"empty range at the start takes the one after", {0, 0}, boldAttributes},
        {"attachment character", {4, 1}, linkAttributes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that no edit carries over into the next.
        NSMutableAttributedString s = base;
        s.replaceCharacters(c.range, std::string_view("XY"));
        EXPECT_EQ(s.attributes(c.range.location), c.expected);
        // Two characters go in for range.length taken out: {1, 2} leaves the length at 5, while
        // {2, 0} raises it to 7.
        EXPECT_EQ(s.length(), base.length() - c.range.length + 2);
    }
}

TEST(NSAttributedStringTests, EnumeratesRunsOfOneAttributeIncludingAbsentStretches) {
    NSMutableAttributedString s("aabbcc");
    // The link covers units 2 and 3, and the font units 3 to 5. The stored runs therefore break at
    // 3, in the middle of the link.
    s.addAttribute(nvk::kLinkAttributeName, std::string("x"), {2, 2});
    s.addAttribute(nvk::kFontAttributeName, RichTextFont{}, {3, 3});  // splits runs the link does not see

    std::vector<std::pair<bool, NSRange>> forward;
    // Starts at 1, so the first stretch without a link is clipped to {1, 1}. Stretches without the
    // attribute are reported too, with a null value, and the link arrives as one range despite the
    // font change at 3.
    s.enumerateAttribute(nvk::kLinkAttributeName, {1, 5}, NSAttributedString::EnumerationOptions::none,
                         [&](const nvk::AttributeValue* v, NSRange r, bool&) { forward.emplace_back(v != nullptr, r); });
    EXPECT_EQ(forward, (std::vector<std::pair<bool, NSRange>>{{false, {1, 1}}, {true, {2, 2}}, {false, {4, 2}}}));

    std::vector<NSRange> backward;
    s.enumerateAttribute(nvk::kLinkAttributeName, {0, 6}, NSAttributedString::EnumerationOptions::reverse,
                         [&](const nvk::AttributeValue*, NSRange r, bool&) { backward.push_back(r); });
    // Reverse order changes which range comes first, not how the ranges are cut.
    EXPECT_EQ(backward, (std::vector<NSRange>{{4, 2}, {2, 2}, {0, 2}}));

    NSRange effective;
    // The effective range is that of the link alone, so asking at 3 gives {2, 2} although the font
    // starts there.
    ASSERT_NE(s.attribute(nvk::kLinkAttributeName, 3, &effective), nullptr);
    EXPECT_EQ(effective, (NSRange{2, 2}));
    // Removal runs over the whole text, including units that never had the attribute. What remains
    // must equal a string that was never styled.
    s.removeAttribute(nvk::kLinkAttributeName, {0, 6});
    s.removeAttribute(nvk::kFontAttributeName, {0, 6});
    EXPECT_EQ(s, NSAttributedString("aabbcc"));
    // Location 5 plus length 2 ends at 7, one past the six units.
    EXPECT_THROW(s.attributedSubstring({5, 2}), std::out_of_range);
}

// Random edits against a model that keeps one attribute set per code unit:
// the text, every location's attributes and maximal runs must agree.
TEST(NSAttributedStringTests, EditsAgreeWithAPerCharacterModel) {
    // The fixed seed makes the generator give the same numbers on each run, so a failing step can
    // be reached again.
    std::mt19937 random(7);
    // The upper bound is included: pick(3) yields 0 to 3, matching the four palette entries and
    // the four kinds of edit.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    const Attributes palette[] = {
        {},
        {{std::string(nvk::kLinkAttributeName), std::string("a")}},
        {{std::string(nvk::kLinkAttributeName), std::string("b")}},
        {{std::string(nvk::kFontAttributeName), RichTextFont{}.adding(RichTextFont::kBoldTrait)}},
    };
    NSMutableAttributedString text;
    std::u16string modelText;
    // Holds one entry per UTF-16 unit of modelText, and each edit below must keep the two the same
    // length.
    std::vector<Attributes> model;
    for (int step = 0; step < 2000; ++step) {
        // The location may equal the length, which tests edits at the very end. The length is at
        // most 4 and never runs past the text, so each range is valid.
        const std::size_t location = pick(modelText.size());
        const std::size_t length = pick(std::min<std::size_t>(4, modelText.size() - location));
        const Attributes& attributes = palette[pick(3)];
        switch (pick(3)) {
            case 0: {
                // Zero to three copies of a letter that changes with the step. With zero copies
                // the edit is a plain deletion, or nothing if the range is empty too.
                const std::u16string inserted(pick(3), static_cast<char16_t>(u'a' + step % 26));
                text.replaceCharacters({location, length}, NSAttributedString(inserted, attributes));
                modelText.replace(location, length, inserted);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(location),
                            model.begin() + static_cast<std::ptrdiff_t>(location + length));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(location), inserted.size(), attributes);
                break;
            }
            case 1:
                text.setAttributes(attributes, {location, length});
                for (std::size_t i = location; i < location + length; ++i) model[i] = attributes;
                break;
            case 2:
                text.addAttributes(attributes, {location, length});
                // Adding overwrites values under the same key and keeps the other keys, where case
                // 1 replaces the whole set.
                for (std::size_t i = location; i < location + length; ++i) {
                    for (const auto& [k, v] : attributes) model[i].insert_or_assign(k, v);
                }
                break;
            default:
                text.removeAttribute(nvk::kLinkAttributeName, {location, length});
                for (std::size_t i = location; i < location + length; ++i) model[i].erase(std::string(nvk::kLinkAttributeName));
        }
        ASSERT_EQ(text.utf16(), modelText) << step;
        // Has no increment of its own: each pass jumps to the end of the run it has just checked,
        // and the model must agree with that run throughout.
        for (std::size_t i = 0; i < model.size();) {
            NSRange run;
            ASSERT_EQ(text.attributes(i, &run), model[i]) << step << " at " << i;
            // The walk arrives at i from the end of the previous run. If this run began earlier,
            // two runs would overlap.
            ASSERT_EQ(run.location, i) << step;  // runs are maximal
            for (std::size_t k = i; k < run.end(); ++k) ASSERT_EQ(model[k], model[i]) << step;
            // The run must also stop for a reason, either the end of the text or different
            // attributes in the next unit. Otherwise two equal neighbours were left unmerged.
            ASSERT_TRUE(run.end() == model.size() || model[run.end()] != model[i]) << step;
            i = run.end();
        }
    }
}

}  // namespace attributed_string_tests
