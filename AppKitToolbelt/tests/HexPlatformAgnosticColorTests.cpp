/*
 * Checks a colour value that travels as hex text: parsing, formatting, construction from a
 * platform colour and JSON coding. Text is cleaned, scanned and split into a 24-bit RGB number
 * plus opacity; formatting goes the other way and cuts each channel to a byte. Construction and
 * coding rest on that pair, so a change to the rounding or the length rule shows up in several
 * tests here. Unreadable text gives an empty result rather than an error.
 */
#include "nvk/HexPlatformAgnosticColor.h"

#include <gtest/gtest.h>

#include "nvk/CodingError.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"

namespace hex_platform_agnostic_color_tests {

using nvk::HexPlatformAgnosticColor;
using nvk::NSAppearance;
using nvk::NSColor;

// Length is judged after outer whitespace and hashes are gone: 6 characters mean RGB, 8 mean RGB
// with opacity in the low byte. FF880080 has 8, so its first three bytes give FF8800 and its last,
// 0x80, gives 128 / 255. A 0x prefix counts towards the length too, so 0x1234 passes as six
// characters and leaves red at zero.
TEST(HexPlatformAgnosticColorTests, ParsesByTheCleanedLength) {
    using Parsed = HexPlatformAgnosticColor::Parsed;
    struct Case {
        const char* text;
        std::optional<Parsed> expected;
    } cases[] = {
        {" #ff8800\n", Parsed{0xFF8800, 1.0}},
        {"FF880080", Parsed{0xFF8800, 128.0 / 255}},
        {"\t#FF8800 80 ", std::nullopt},         // 9 characters after cleaning
        {"#FF#8800", Parsed{0xFF8800, 1.0}},     // every hash goes, also inside
        {"#fff", std::nullopt},
        {"#FF88001", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"zz8800", std::nullopt},                // no leading digit
        {"12 456", Parsed{0x12, 1.0}},           // the number ends at the blank, the count does not
        {"0x1234", Parsed{0x1234, 1.0}},
        {"\u00A0#00ff00\u2028", Parsed{0x00FF00, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexPlatformAgnosticColor::parseHexString(c.text), c.expected);
    }
}

TEST(HexPlatformAgnosticColorTests, ScannerRules) {
    EXPECT_EQ(nvk::scanHexLongLong("  \n0Xff"), 0xFFu);
    EXPECT_EQ(nvk::scanHexLongLong("0xg"), 0u);  // the zero is a digit
    EXPECT_EQ(nvk::scanHexLongLong("x12"), std::nullopt);
    // Eighteen F digits need 72 bits; the result stops at the 64-bit maximum instead of wrapping.
    EXPECT_EQ(nvk::scanHexLongLong("FFFFFFFFFFFFFFFFFF"), UINT64_MAX);
}

// Channels are multiplied by 255 and cut, not rounded: 0.5 gives 127.5, hence 7F. The flag drops
// the opacity byte just for a fully opaque colour; 0.999 gives 254.7, hence FE, and the byte stays
// although the flag is set.
TEST(HexPlatformAgnosticColorTests, FormatsWithTruncatedBytes) {
    struct Case {
        NSColor color;
        bool omit;
        const char* expected;
    } cases[] = {
        {NSColor::sRGB(1, 0.5, 0), true, "#FF7F00"},
        {NSColor::sRGB(1, 0.5, 0), false, "#FF7F00FF"},
        {NSColor::sRGB(1, 0.5, 0, 0.999), true, "#FF7F00FE"},
        {NSColor::sRGB(0, 0, 1, 0.5), true, "#0000FF7F"},
        {NSColor::white(0.5), true, "#7F7F7F"},
        {NSColor::deviceRGB(0, 1, 0), false, "#00FF00FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexPlatformAgnosticColor::hexString(c.color, c.omit), c.expected);
    // A pattern has no RGB components to format, so both functions report no value.
    EXPECT_EQ(HexPlatformAgnosticColor::hexString(NSColor::pattern("stripes"), true), std::nullopt);
    EXPECT_EQ(nvk::sRGBAComponents(NSColor::pattern("stripes")), std::nullopt);
}

TEST(HexPlatformAgnosticColorTests, CatalogueColoursFollowTheDrawingAppearance) {
    NSColor label = NSColor::labelColor();
    // The same label object is formatted twice. Its channels are looked up at the time of the call
    // from the appearance then in force.
    EXPECT_EQ(HexPlatformAgnosticColor::hexString(label, false), "#000000D8");
    NSAppearance::darkAqua().performAsCurrentDrawingAppearance(
        [&] { EXPECT_EQ(HexPlatformAgnosticColor::hexString(label, false), "#FFFFFFD8"); });
    // The dark appearance lasts as long as the callback; if it stayed, later colour lookups on
    // this thread would come out dark.
    EXPECT_EQ(NSAppearance::currentDrawingAppearance(), NSAppearance::aqua());
    EXPECT_EQ(NSAppearance::darkAqua().bestMatchFromAppearancesWithNames({"NSAppearanceNameDarkAqua", "NSAppearanceNameAqua"}),
              "NSAppearanceNameDarkAqua");
    EXPECT_EQ(NSAppearance::named("NSAppearanceNameVibrantLight"), std::nullopt);
}

TEST(HexPlatformAgnosticColorTests, InitTruncatesWhilePlatformColorKeepsPrecision) {
    HexPlatformAgnosticColor viaHex(NSColor::sRGB(1, 0, 0, 0.5));
    ASSERT_TRUE(viaHex.color());
    // The constructor goes through hex text, so 0.5 becomes 7F and returns as 127 / 255, about
    // 0.498. The setter below skips that trip and keeps 0.5, which makes the two values unequal.
    EXPECT_EQ(viaHex.color()->opacity, 127.0 / 255);
    HexPlatformAgnosticColor direct;
    direct.setPlatformColor(NSColor::sRGB(1, 0, 0, 0.5));
    EXPECT_EQ(direct.color()->opacity, 0.5);
    // Red, green and blue are held on a scale of 0 to 255, opacity on 0 to 1.
    EXPECT_EQ(direct.color()->red, 255);
    EXPECT_NE(viaHex, direct);
    EXPECT_FALSE(HexPlatformAgnosticColor(std::nullopt).color());
    EXPECT_FALSE(HexPlatformAgnosticColor(NSColor::pattern("p")).color());
    EXPECT_EQ(std::hash<HexPlatformAgnosticColor>()(HexPlatformAgnosticColor()),
              std::hash<HexPlatformAgnosticColor>()(HexPlatformAgnosticColor(std::nullopt)));
}

TEST(HexPlatformAgnosticColorTests, CodesAsOneHexString) {
    nvk::JSONEncoder encoder;
    nvk::JSONDecoder decoder;
    EXPECT_EQ(encoder.encode(HexPlatformAgnosticColor()), "null");
    EXPECT_EQ(encoder.encode(HexPlatformAgnosticColor(NSColor::sRGB(1, 0.5, 0))), "\"#FF7F00\"");
    EXPECT_EQ(encoder.encode(HexPlatformAgnosticColor(NSColor::sRGB(1, 0.5, 0, 0.5))), "\"#FF7F007F\"");
    // A string that does not parse decodes to an empty colour, as null does. Another JSON type,
    // such as the number 12 below, throws.
    EXPECT_FALSE(decoder.decode<HexPlatformAgnosticColor>("\"not a colour\"").color());
    EXPECT_FALSE(decoder.decode<HexPlatformAgnosticColor>("null").color());
    auto decoded = decoder.decode<HexPlatformAgnosticColor>("\"#ff880080\"");
    ASSERT_TRUE(decoded.color());
    EXPECT_EQ(*decoded.color(), (HexPlatformAgnosticColor::RGBAComponents{255, 136, 0, 128.0 / 255}));
    EXPECT_THROW(decoder.decode<HexPlatformAgnosticColor>("12"), nvk::DecodingError);

    // Decoding through a container adds one more case: an absent key must give an empty colour,
    // not a missing-key error.
    struct Holder {
        HexPlatformAgnosticColor tint;
        static Holder decode(nvk::Decoder& d) { return {d.container().decode<HexPlatformAgnosticColor>("tint")}; }
    };
    EXPECT_FALSE(decoder.decode<Holder>("{}").tint.color());
}

}  // namespace hex_platform_agnostic_color_tests
