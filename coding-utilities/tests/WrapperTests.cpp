/*
 * Checks the single wrappers against exact results: data URL images, decimals held in strings,
 * dates held as integers, URLs, dictionaries with string-encoded values and merged objects. Most
 * tests decode a text, compare the value and encode it again, so reading and writing are held to
 * each other. Tables supply the many spellings and limits, with a trace that names the failing
 * row. The error test also fixes codes, messages and coding paths, so changing a message in a
 * wrapper means changing it here.
 */
#include "CodingTestSupport.h"

#include "nvk/Base64EncodedImageURL.h"
#include "nvk/IntEncodedDate.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncodedDictionary.h"
#include "nvk/JSONEncoder.h"
#include "nvk/MergedEncodable.h"
#include "nvk/ResilientURL.h"
#include "nvk/StringEncodedDecimal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace wrapper_tests {

using namespace nvk;
using test_support::Field;

// Goes through the encoder so that the text is escaped correctly as a JSON string. Slashes may
// come out as \/, which the decoder reads back as a plain slash.
std::string quoted(const std::string& text) { return JSONEncoder().encode(text); }

// The wrappers' own error texts, with the coding path they are bound to.
TEST(WrapperTests, ErrorTextsAndPaths) {
    // Here run must throw. The path is compared only when the error is a DecodingError or an
    // EncodingError; code and description are compared for every nvk error.
    struct Case {
        std::function<void()> run;
        std::int64_t code;
        std::string path;
        std::string description;
    };
    using Image = Field<Base64EncodedImageURL>;
    // Encodes as a bare array, so its root has no keys and it cannot take part in a merge.
    struct Left {
        std::vector<int> a;
        void encode(Encoder& encoder) const { encoder.encode(a); }
    };
    // Writes the single key "b"; two of these collide, which the errorOnConflict case relies on.
    struct Side {
        int b = 1;
        void encode(Encoder& encoder) const { encoder.container().encode("b", b); }
    };
    // Has a keyed root, so it fails only at the value: NaN cannot be written as a JSON number.
    struct Unencodable {
        void encode(Encoder& encoder) const { encoder.container().encode("n", std::numeric_limits<double>::quiet_NaN()); }
    };
    const std::string nanText = "Unable to encode Double.nan directly in JSON. Use "
                                "JSONEncoder.NonConformingFloatEncodingStrategy.convertToString to specify how the "
                                "value should be encoded.";
    // For images, a space inside the base64 text is an error, and the format name is matched with
    // regard to case, so image/PNG is refused. The prefix quoted in the message is the text before
    // the comma, or the whole text if there is none. In the merge cases the order of the sides
    // decides: Left before Unencodable reports the missing keyed root, while Unencodable before
    // Left reports the NaN at path "n".
    const std::vector<Case> cases{
        {[] { (void)JSONDecoder().decode<Image>(R"({"v":"data:image/png;base64,AAAA AAAA"})"); }, 4864, "v",
         "Failed to decode base64 png data URL"},
        {[] { (void)JSONDecoder().decode<Image>(R"({"v":"data:image/gif;base64,R0lG"})"); }, 4864, "v",
         R"(Unsupported or missing image format in data URL. Found prefix: "data:image/gif;base64")"},
        {[] { (void)JSONDecoder().decode<Image>(R"({"v":"data:image/PNG;base64,AAAA"})"); }, 4864, "v",
         R"(Unsupported or missing image format in data URL. Found prefix: "data:image/PNG;base64")"},
        {[] { (void)JSONDecoder().decode<Image>(R"({"v":"no comma"})"); }, 4864, "v",
         R"(Unsupported or missing image format in data URL. Found prefix: "no comma")"},
        {[] { (void)JSONDecoder().decode<Field<StringEncodedDecimal>>(R"({"v":"abc"})"); }, 4864, "v",
         "Invalid decimal string: abc"},
        {[] { (void)JSONDecoder().decode<Field<JSONEncodedDictionary<std::string, int>>>(R"({"v":[1]})"); }, 4864,
         "v", "Expected dictionary to decode JSON object."},
        {[] { (void)JSONEncoder().encode(MergedEncodable<Left, Side>{{{1}}, {}}); }, 4866, "",
         "MergedEncodable requires a keyed root object"},
        {[] {
             (void)JSONEncoder().encode(Field<MergedEncodable<Side, Side>>{
                 {{}, {}, MergeConflictStrategy::errorOnConflict}});
         },
         4866, "v", "Duplicate root key 'b' when merging"},
        {[] { (void)JSONEncoder().encode(MergedEncodable<int, Side>{1, {}}); }, 3840, "",
         "JSON text did not start with array or object and option to allow fragments not set."},
        // The first side's failure stops everything, whatever the second does.
        {[] { (void)JSONEncoder().encode(MergedEncodable<Left, Unencodable>{{{1}}, {}}); }, 4866, "",
         "MergedEncodable requires a keyed root object"},
        {[] { (void)JSONEncoder().encode(MergedEncodable<Left, int>{{{1}}, 1}); }, 4866, "",
         "MergedEncodable requires a keyed root object"},
        {[] { (void)JSONEncoder().encode(MergedEncodable<Unencodable, Left>{{}, {{1}}}); }, 4866, "n", nanText},
        {[] { (void)JSONEncoder().encode(MergedEncodable<Side, Unencodable>{{}, {}}); }, 4866, "n", nanText},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            cases[i].run();
            // Reached only when run returns normally. It records a failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), cases[i].code);
            EXPECT_EQ(error.description(), cases[i].description);
            if (const auto* decoding = dynamic_cast<const DecodingError*>(&error)) {
                EXPECT_EQ(codingPathDescription(decoding->codingPath()), cases[i].path);
            } else if (const auto* encoding = dynamic_cast<const EncodingError*>(&error)) {
                EXPECT_EQ(codingPathDescription(encoding->codingPath()), cases[i].path);
            }
        }
    }
}

TEST(WrapperTests, DataURLImages) {
    // An empty payload is valid and gives a png of zero bytes.
    const auto empty = JSONDecoder().decode<Base64EncodedImageURL>(quoted("data:image/png;base64,"));
    EXPECT_EQ(empty, Base64EncodedImageURL::png({}));
    EXPECT_EQ(JSONEncoder().encode(std::vector{empty}), R"(["data:image\/png;base64,"])");
    const auto svg = JSONDecoder().decode<Base64EncodedImageURL>(quoted("data:image/svg+xml;base64,PHN2Zz4="));
    EXPECT_EQ(svg, Base64EncodedImageURL::svg("<svg>"));
    // The URL itself has plain slashes; the \/ in the encoded texts is added by the JSON encoder.
    EXPECT_EQ(svg.dataURL(), "data:image/svg+xml;base64,PHN2Zz4=");
    // "<\xff>" in base64: the bad byte becomes U+FFFD.
    EXPECT_EQ(JSONDecoder().decode<Base64EncodedImageURL>(quoted("data:image/svg+xml;base64,PP8+")).svgText(),
              "<\xEF\xBF\xBD>");

    using Resilient = ResilientBase64EncodedImageURL;
    // The text that makes the strict wrapper throw is kept here as an unknown value together with
    // its error, and it is written back character by character.
    const auto spaced = JSONDecoder().decode<Resilient>(quoted("data:image/png;base64,AAAA AAAA"));
    // Checked with ASSERT because the following lines dereference the pointer.
    ASSERT_NE(spaced.unknownValue(), nullptr);
    EXPECT_EQ(spaced.unknownValue()->error->description(), "Failed to decode base64 png data URL");
    EXPECT_EQ(JSONEncoder().encode(std::vector{spaced}), R"(["data:image\/png;base64,AAAA AAAA"])");
    EXPECT_NE(JSONDecoder().decode<Resilient>(quoted("https://a.example/i.png")).remoteURL(), nullptr);
    // The scheme is compared without regard to case, but only https counts as a remote image: http
    // in the next line becomes an unknown value.
    EXPECT_NE(JSONDecoder().decode<Resilient>(quoted("HTTPS://a.example/i.png")).remoteURL(), nullptr);
    EXPECT_NE(JSONDecoder().decode<Resilient>(quoted("http://a.example/i.png")).unknownValue(), nullptr);
    // Two unknown values are equal if their texts are; the error, null on one side here, does not
    // count.
    EXPECT_EQ(Resilient::unknown("x", nullptr), Resilient::unknown("x", spaced.unknownValue()->error));
    EXPECT_EQ(Resilient::encoded(Base64EncodedImageURL::png({1, 2, 3})).debugDescription(),
              "ResilientBase64EncodedImageURL.encoded(png(3 bytes))");
    EXPECT_EQ(Resilient::encoded(svg).description(), "svg(\"<svg>\")");
    EXPECT_EQ(spaced.debugDescription(),
              "ResilientBase64EncodedImageURL.unknown(data:image/png;base64,AAAA AAAA, Failed to decode base64 png data URL)");
}

// Equal decimals, however written, are one set member and one map key in
// every form; none is a key apart from every value, zero included.
TEST(WrapperTests, DecimalsHashAsTheyCompare) {
    // Each group lists spellings of one value. In the last group the second spelling has 37 digits
    // before the point and one after it; e-17 moves the point 17 places left, which leaves 20
    // digits before it, as in the first spelling. All 38 digits must therefore take part in
    // comparison and hash.
    const std::vector<std::vector<const char*>> groups{
        {"12.50", "12.5", "1.25e1", "0012.500", "1250e-2"},
        {"0", "-0", "0.000", "0e5"},
        {"-0.001", "-1e-3", "-0.0010"},
        {"12345678901234567890.123456789012345678", "1234567890123456789012345678901234567.8e-17"},
    };
    std::unordered_set<Decimal> decimals;
    std::unordered_set<StringEncodedDecimal> encoded;
    std::unordered_map<StringEncodedOptionalDecimal, int> optionals;
    for (std::size_t group = 0; group < groups.size(); ++group) {
        for (const char* text : groups[group]) {
            SCOPED_TRACE(text);
            const auto value = Decimal::parse(text);
            ASSERT_TRUE(value);
            // The first spelling of the group is the reference for the others.
            const auto first = *Decimal::parse(groups[group].front());
            EXPECT_EQ(*value, first);
            EXPECT_EQ(std::hash<Decimal>{}(*value), std::hash<Decimal>{}(first));
            decimals.insert(*value);
            encoded.insert(JSONDecoder().decode<StringEncodedDecimal>(quoted(text)));
            // Spellings of one value must hit the same key, so each one overwrites the entry with
            // the same group number. A differing hash or comparison would add a second entry.
            optionals[JSONDecoder().decode<StringEncodedOptionalDecimal>(quoted(text))] = static_cast<int>(group);
        }
    }
    // Four members show both directions at once: no spelling split off from its group, and no two
    // groups fell together.
    EXPECT_EQ(decimals.size(), groups.size());
    EXPECT_EQ(encoded.size(), groups.size());
    EXPECT_TRUE(encoded.contains(StringEncodedDecimal{*Decimal::parse("12.5")}));
    ASSERT_EQ(optionals.size(), groups.size());
    // This spelling is not in the table, yet it finds the entry of group 0.
    EXPECT_EQ(optionals.at(StringEncodedOptionalDecimal{Decimal::parse("12.500")}), 0);

    const StringEncodedOptionalDecimal none{};
    const StringEncodedOptionalDecimal zero{Decimal()};
    // A map would work even with equal hashes; this expects in addition that none does not share
    // the hash of zero.
    EXPECT_NE(std::hash<StringEncodedOptionalDecimal>{}(none), std::hash<StringEncodedOptionalDecimal>{}(zero));
    optionals[none] = -1;
    // The key none adds a fifth entry and leaves that of zero alone, which still holds its group
    // number 1.
    EXPECT_EQ(optionals.size(), groups.size() + 1);
    EXPECT_EQ(optionals.at(zero), 1);
    EXPECT_EQ(optionals.at(none), -1);
}

TEST(WrapperTests, DatesDecimalsAndURLs) {
    using std::chrono::milliseconds;
    EXPECT_EQ(JSONDecoder().decode<IntEncodedDate>("-60").wrappedValue.time_since_epoch(), std::chrono::seconds(-60));
    // Milliseconds are cut off toward zero: 1.9 seconds give 1, and -1.9 seconds give -1 rather
    // than -2.
    EXPECT_EQ(JSONEncoder().encode(std::vector{IntEncodedDate{Date(milliseconds(1900))}}), "[1]");
    EXPECT_EQ(JSONEncoder().encode(std::vector{IntEncodedDate{Date(milliseconds(-1900))}}), "[-1]");

    const auto decimal = JSONDecoder().decode<StringEncodedDecimal>(quoted("12.50"));
    // The decimal keeps the value but not its spelling, so "12.50" is written back as "12.5".
    EXPECT_EQ(decimal.wrappedValue.description(), "12.5");
    EXPECT_EQ(decimal, StringEncodedDecimal{*Decimal::parse("12.5")});
    EXPECT_EQ(JSONEncoder().encode(std::vector{decimal}), R"(["12.5"])");
    // Parsing stops at the first character that cannot belong to the number, so "1,5" reads as 1.
    // The description never uses an exponent here: "1e3" comes out as 1000.
    const std::vector<std::pair<std::string, std::string>> texts{
        {"0", "0"}, {"-0.001", "-0.001"}, {"1200", "1200"}, {"1,5", "1"}, {"1e3", "1000"},
        {"12345678901234567890.123456789012345678", "12345678901234567890.123456789012345678"}};
    for (const auto& [in, out] : texts) EXPECT_EQ(Decimal::parse(in)->description(), out) << in;
    EXPECT_EQ(JSONDecoder().decode<StringEncodedOptionalDecimal>(quoted("0")).wrappedValue, Decimal());
    // A zero in the data is a value and must not be confused with a missing one.
    EXPECT_NE(JSONDecoder().decode<StringEncodedOptionalDecimal>(quoted("0")), StringEncodedOptionalDecimal{});

    // Schemes are accepted in either case, and a tel or sms address needs no host.
    for (const char* valid : {"https://a.example/p?q=1", "tel:+15550100", "TEL:+15550100", "sms:+15550100"}) {
        EXPECT_TRUE(ResilientURL(valid).isValid()) << valid;
    }
    // An invalid URL is no error when constructed: its text is kept and can be encoded unchanged,
    // and only get throws.
    const ResilientURL mail("mailto:a@b.example");
    EXPECT_FALSE(mail.isValid());
    EXPECT_FALSE(ResilientURL("").isValid());
    EXPECT_THROW((void)mail.get(), Error);
    EXPECT_EQ(JSONEncoder().encode(std::vector{mail}), R"(["mailto:a@b.example"])");
    // The reason is taken from the object itself, so this checks the layout of the text and not
    // the wording of the error.
    EXPECT_EQ(mail.debugDescription(),
              "ResilientURL.invalid(mailto:a@b.example, " + mail.error()->description() + ")");
    EXPECT_EQ(ResilientURL("https://a.example/").debugDescription(), "ResilientURL.valid(https://a.example/)");
    EXPECT_NE(ResilientURL("https://a.example/"), ResilientURL("a.example"));
}

// The exponent's range is the platform decimal's (38 digits times 10^-128
// to 10^127); every exponent digit counts, and a number outside the range
// is refused, never cut down to one inside it.
TEST(WrapperTests, DecimalExponentsAtAndBeyondTheRange) {
    const std::string zeros127(127, '0');
    const std::string nines38(38, '9');
    // Adding "1" to this text puts the digit at the 128th decimal place, which is 10^-128, the
    // smallest step.
    const std::string fraction = "0." + std::string(127, '0');
    struct Row {
        std::string text;
        std::optional<std::string> read;  // none: refused
    };
    // The upper limit follows from 38 digits and a highest exponent of 127. 1e164 fits as a 1 with
    // 37 zeros, times 10^127; 1e165 would need a 39th digit. For 12e163 the 12 takes two digits
    // and 36 zeros fill the rest, so 12e164 is one too many. Leading zeros in an exponent do not
    // matter, however many there are. A zero stays zero with any exponent, and an e without digits
    // after it is ignored.
    const std::vector<Row> rows{
        {"1e127", "1" + zeros127},
        {"1e+127", "1" + zeros127},
        {"1e164", "1" + std::string(164, '0')},  // 38 digits times 10^127
        {"1e165", std::nullopt},
        {nines38 + "e127", nines38 + zeros127},
        {nines38 + "e128", std::nullopt},
        {"12e163", "12" + std::string(163, '0')},
        {"12e164", std::nullopt},  // a second digit takes a place
        {"1" + std::string(165, '0'), std::nullopt},
        {"1" + std::string(200, '0') + "e-200", "1"},
        {"1e-128", fraction + "1"},
        {"0.1e-127", fraction + "1"},
        {"1e-129", std::nullopt},
        {"1.5e-128", std::nullopt},  // its 5 stands at 10^-129
        {"12.5e-127", "0." + std::string(125, '0') + "125"},
        {"1e999999", std::nullopt},
        {"1e1000000", std::nullopt},  // its seventh digit used to be dropped
        {"1e-1000000", std::nullopt},
        {"1e99999999999999999999999999999", std::nullopt},
        {"1e18446744073709551617", std::nullopt},  // 2^64 + 1
        {"-1e-99999999999999999999", std::nullopt},
        {"1e0000000000001", "10"},
        {"1e00000000000000000000000000000000000000000000000127", "1" + zeros127},
        {"-1e-0000000000000000000000000000128", "-" + fraction + "1"},
        {"1e" + std::string(100000, '0') + "3", "1000"},
        {"1e" + std::string(100000, '0') + "165", std::nullopt},
        {"0e99999999999999999999999", "0"},
        {"12e", "12"},
        {"12e+x", "12"},
    };
    for (const auto& row : rows) {
        // Cut to 60 characters because some rows are more than 100000 characters long.
        SCOPED_TRACE(row.text.substr(0, 60));
        const auto parsed = Decimal::parse(row.text);
        ASSERT_EQ(parsed.has_value(), row.read.has_value());
        // For a refused number, agreeing on the refusal is the whole check.
        if (!parsed) continue;
        EXPECT_EQ(parsed->description(), *row.read);
        // The longest text is 38 digits followed by 127 zeros, which makes 165 characters, plus
        // one for a minus sign.
        EXPECT_LE(parsed->description().size(), 166U);
        EXPECT_EQ(Decimal::parse(parsed->description()), parsed) << "the text form reads back";
    }
    // The same refusals seen through the wrappers. The optional one throws as well: a text that is
    // present but out of range does not read as none.
    for (const char* text : {"1e999999", "1e1000000", "1e-129"}) {
        SCOPED_TRACE(text);
        try {
            (void)JSONDecoder().decode<Field<StringEncodedDecimal>>(R"({"v":")" + std::string(text) + R"("})");
            ADD_FAILURE() << "no error";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.code(), 4864);
            EXPECT_EQ(error.description(), "Invalid decimal string: " + std::string(text));
        }
        EXPECT_THROW((void)JSONDecoder().decode<StringEncodedOptionalDecimal>(quoted(text)), DecodingError);
    }
}

// Whole seconds from the first to the last second of the years 1 to 9999
// come back as written; a date beyond 64-bit seconds fails to encode.
TEST(WrapperTests, IntegerDatesAcrossTheYearsOneToNineThousandNineHundredNinetyNine) {
    // Must stay in ascending order, since each date is compared with the one before it. Apart from
    // -60 and 0, the values lie beyond what a 64-bit count of nanoseconds can hold, about
    // 9223372036 seconds either way, so a conversion through such a count would overflow.
    const std::int64_t seconds[] = {-62135596800, -9246096000, -60, 0, 9223372800, 10413792000, 253402300799};
    std::optional<Date> previous;
    for (const std::int64_t value : seconds) {
        const std::string text = std::to_string(value);
        SCOPED_TRACE(text);
        const auto date = JSONDecoder().decode<IntEncodedDate>(text).wrappedValue;
        // Exact comparison is sound here, as a double holds whole numbers of this size without
        // rounding.
        EXPECT_EQ(secondsSince1970(date), static_cast<double>(value));
        // A value that wrapped around would break the order of the dates.
        if (previous) {
            EXPECT_LT(*previous, date);
        }
        previous = date;
        EXPECT_EQ(JSONEncoder().encode(std::vector{IntEncodedDate{date}}), "[" + text + "]");
        EXPECT_EQ(JSONEncoder().encode(Field<IntEncodedOptionalDate>{{date}}), R"({"v":)" + text + "}");
    }
    // A signed 64-bit integer ends near 9.22e18, so 1e19 lies outside it on both sides, and
    // infinity has no integer form at all.
    for (const double beyond : {1e19, -1e19, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(beyond);
        // The date itself can be built from such a value; the refusal comes only when it is to be
        // written as an integer.
        const Date date{std::chrono::duration<double>(beyond)};
        EXPECT_THROW((void)JSONEncoder().encode(std::vector{IntEncodedDate{date}}), EncodingError);
        EXPECT_THROW((void)JSONEncoder().encode(Field<IntEncodedOptionalDate>{{date}}), EncodingError);
    }
}

TEST(WrapperTests, JSONEncodedDictionariesAndMergedObjects) {
    // Numbers are accepted directly or as text, so "2" gives 2. The entries that give no int, here
    // true, {} and "x", are dropped without an error.
    const auto ints = JSONDecoder().decode<JSONEncodedDictionary<std::string, int>>(
        R"({"a":1,"b":"2","c":true,"d":{},"e":"x"})");
    EXPECT_EQ(ints.wrappedValue, (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(JSONEncoder().encode(ints), R"({"a":"1","b":"2"})");
    const auto doubles = JSONDecoder().decode<JSONEncodedDictionary<std::string, double>>(R"({"a":2.5,"b":3.0})");
    // A whole double keeps its decimal point when written: 3.0 becomes "3.0", not "3".
    EXPECT_EQ(JSONEncoder().encode(doubles), R"({"a":"2.5","b":"3.0"})");
    const auto flags = JSONDecoder().decode<JSONEncodedDictionary<std::string, bool>>(R"({"a":true,"b":"false"})");
    EXPECT_EQ(JSONEncoder().encode(flags), R"({"a":"true","b":"false"})");
    EXPECT_FALSE((JSONDecoder().decode<JSONEncodedOptionalDictionary<std::string, int>>(R"("x")").wrappedValue));
    // An array slot cannot be left out as a key can, so the empty dictionary is written as null
    // here.
    EXPECT_EQ(JSONEncoder().encode(std::vector{JSONEncodedOptionalDictionary<std::string, int>{}}), "[null]");

    // AB and BC share only the key "b", with an int on one side and an object on the other, so the
    // result shows which side supplied it.
    struct AB {
        int a = 1, b = 2;
        void encode(Encoder& encoder) const {
            auto c = encoder.container();
            c.encode("a", a);
            c.encode("b", b);
        }
    };
    struct BC {
        std::map<std::string, int> b{{"x", 1}};
        int c = 3;
        void encode(Encoder& encoder) const {
            auto container = encoder.container();
            container.encode("b", b);
            container.encode("c", c);
        }
    };
    using Merged = MergedEncodable<AB, BC>;
    // The conflict is settled for the whole value: the chosen side's "b" is taken as it stands,
    // and nothing of the other side's is mixed in. The keys "a" and "c" come through under either
    // strategy.
    EXPECT_EQ(JSONEncoder().encode(Merged{{}, {}, MergeConflictStrategy::preferLeft}), R"({"a":1,"b":2,"c":3})");
    EXPECT_EQ(JSONEncoder().encode(Merged{{}, {}, MergeConflictStrategy::preferRight}), R"({"a":1,"b":{"x":1},"c":3})");
}

}  // namespace wrapper_tests
