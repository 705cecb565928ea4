/*
 * Checks reading and writing one platform font for a whole attributed string. Reading gives a font
 * just when the runs agree on it; writing covers the full text, and writing none strips the font
 * attribute while a link stays in place. Fonts are compared through their rich-text form, so two
 * platform fonts count as equal when they convert to the same one.
 */
#include "nvk/AttributedStringPlatformFont.h"
#include "nvk/NSTextContainer.h"
#include "nvk/PlatformFonts.h"
#include "nvk/RichTextAttributes.h"

#include <gtest/gtest.h>

namespace nvk {
namespace attributed_string_platform_font_tests {

// Stores the font in its rich-text form, the form the runs carry, so text built with this is read
// back by platformFont().
AttributeContainer withFont(const NSFont& font) {
    AttributeContainer container;
    container.set(kFontAttributeName, richTextFont(font));
    return container;
}

TEST(AttributedStringPlatformFont, ReadsTheFontOfTheWholeText) {
    const NSFont bold = NSFont::systemFont(17, NSFont::Weight::bold());
    const NSFont plain = NSFont::systemFont(11);

    EXPECT_FALSE(platformFont(AttributedString("")).has_value());
    EXPECT_FALSE(platformFont(AttributedString("no font")).has_value());

    const auto read = platformFont(AttributedString("all bold", withFont(bold)));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->pointSize(), 17);
    EXPECT_EQ(richTextFont(*read), richTextFont(bold));

    // Two fonts, or a run without one: no single font.
    AttributedString mixed("bold", withFont(bold));
    // The second run has a different font, 11 points regular against 17 points bold, so the read
    // yields nothing rather than the first run's font.
    mixed.append(AttributedString(" plain", withFont(plain)));
    EXPECT_FALSE(platformFont(mixed).has_value());
    AttributedString partly("bold", withFont(bold));
    partly.append(AttributedString(" bare"));
    EXPECT_FALSE(platformFont(partly).has_value());
}

TEST(AttributedStringPlatformFont, TheWeightSurvivesARoundTrip) {
    using W = NSFont::Weight;
    // The flag column expects the bold trait from bold upwards; semibold is still without it, so
    // the trait alone could not restore the weight.
    const struct {
        const char* name;
        W weight;
        bool boldTrait;
    } rows[] = {
        {"ultra light", W::ultraLight(), false}, {"thin", W::thin(), false},   {"light", W::light(), false},
        {"regular", W::regular(), false},        {"medium", W::medium(), false}, {"semibold", W::semibold(), false},
        {"bold", W::bold(), true},               {"heavy", W::heavy(), true},   {"black", W::black(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AttributedString text("weighted");
        setPlatformFont(text, NSFont::systemFont(15, row.weight));
        const auto read = platformFont(text);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(fontWeight(*read), row.weight);
        EXPECT_EQ(read->pointSize(), 15);
        EXPECT_EQ((read->fontDescriptor().symbolicTraits() & NSFontDescriptor::traitBold) != 0, row.boldTrait);
        // Written back, it is the same rich-text font.
        AttributedString again("again");
        setPlatformFont(again, *read);
        EXPECT_EQ(richTextFont(*platformFont(again)), richTextFont(*read));
    }
}

TEST(AttributedStringPlatformFont, WritesTheWholeTextAndRemovesWithNone) {
    AttributeContainer link;
    link.set(kLinkAttributeName, std::string("https://example.com"));
    AttributedString text("linked", link);
    // This run starts with a font and no link, the first with a link and no font, so the write has
    // to replace one and add the other without spreading the link.
    text.append(AttributedString(" tail", withFont(NSFont::systemFont(11))));

    const NSFont font = NSFont::systemFont(15);
    setPlatformFont(text, font);
    ASSERT_TRUE(platformFont(text).has_value());
    EXPECT_EQ(platformFont(text)->pointSize(), 15);

    setPlatformFont(text, std::nullopt);
    EXPECT_FALSE(platformFont(text).has_value());
    for (const auto& run : text.runs()) EXPECT_EQ(run.attributes.value(kFontAttributeName), nullptr);
    // The link stays where it was.
    EXPECT_NE(text.runs().front().attributes.value(kLinkAttributeName), nullptr);
    EXPECT_EQ(text.runs().back().attributes.value(kLinkAttributeName), nullptr);
}

}  // namespace attributed_string_platform_font_tests
}  // namespace nvk
