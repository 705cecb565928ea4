#include "nvk/AttributedStringPlatformFont.h"
#include "nvk/NSTextContainer.h"
#include "nvk/RichTextAttributes.h"

#include <gtest/gtest.h>

namespace nvk {
namespace attributed_string_platform_font_tests {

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
    mixed.append(AttributedString(" plain", withFont(plain)));
    EXPECT_FALSE(platformFont(mixed).has_value());
    AttributedString partly("bold", withFont(bold));
    partly.append(AttributedString(" bare"));
    EXPECT_FALSE(platformFont(partly).has_value());
}

TEST(AttributedStringPlatformFont, WritesTheWholeTextAndRemovesWithNone) {
    AttributeContainer link;
    link.set(kLinkAttributeName, std::string("https://example.com"));
    AttributedString text("linked", link);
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
