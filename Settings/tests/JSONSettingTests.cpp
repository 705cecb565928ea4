/*
 * Tests settings stored as text: Codable values as JSON and dates as a decimal count of seconds.
 * Most tests write through a SettingKey or directly into a memory suite, then compare the raw
 * stored text, the value read back and the journal. The journal is shared between tests, so a test
 * clears it before the step whose messages it checks.
 */
#include "SettingsTestSupport.h"

#include "nvk/Codable.h"
#include "nvk/JSONSetting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace json_setting_tests {

using namespace nvk;
using nvk::test_support::LogJournal;
using nvk::test_support::memorySuite;

// A two-field value whose decode and encode use the same key names, as the round trip requires.
struct Profile {
    std::string name;
    std::int64_t age = 0;
    friend bool operator==(const Profile&, const Profile&) = default;
    static Profile decode(Decoder& decoder) {
        auto c = decoder.container();
        return Profile{c.decode<std::string>("name"), c.decode<std::int64_t>("age")};
    }
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("name", name);
        c.encode("age", age);
    }
};

// Holds infinity by default, for which JSON has no number, so encoding a default-made one fails
// while NotFinite{1.0} encodes. The description is the text expected in the encoding error.
struct NotFinite {
    double value = std::numeric_limits<double>::infinity();
    friend bool operator==(const NotFinite&, const NotFinite&) = default;
    static NotFinite decode(Decoder& decoder) { return NotFinite{decoder.singleValueContainer().decode<double>()}; }
    void encode(Encoder& encoder) const { encoder.singleValueContainer().encodeDouble(value); }
    std::string description() const { return "NotFinite(value: inf)"; }
};

TEST(JSONSettingTests, ValuesRoundTripAsCompactJSONText) {
    auto store = memorySuite();
    auto key = SettingKey<JSONSetting<Profile>>::rawValueKey("profile", Profile{"none", 0}, store);
    key.setValue(Profile{"Ann", 40});
    // age comes first although encode writes name first: the order of the text does not follow the
    // order of the encode calls.
    EXPECT_EQ(*store->object("profile")->string(), "{\"age\":40,\"name\":\"Ann\"}");
    EXPECT_EQ(key.value().value, (Profile{"Ann", 40}));
}

TEST(JSONSettingTests, UndecodableTextLogsTheWholeTextAndReadsTheDefault) {
    auto& journal = LogJournal::installed();
    auto store = memorySuite();
    auto key = SettingKey<JSONSetting<Profile>>::rawValueKey("profile", Profile{"none", 0}, store);
    // One text cut off in the middle and one empty. An empty text is a decoding error too, not the
    // same as an absent value.
    for (const std::string& stored : {std::string("{\"name\":\"Ann\",\"ag"), std::string()}) {
        // Cleared for each text, so the count of one entry below holds for that text alone.
        journal.clear();
        store->set(PropertyList(stored), "profile");
        EXPECT_EQ(key.value().value.name, "none");
        auto entries = journal.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].kind, "error");
        EXPECT_EQ(entries[0].message, "Error decoding Profile JSON '" + stored + "'");
        EXPECT_NE(entries[0].error, nullptr);
    }
}

TEST(JSONSettingTests, UnencodableValuesStoreTheEmptyString) {
    auto& journal = LogJournal::installed();
    journal.clear();
    auto store = memorySuite();
    auto key = SettingKey<JSONSetting<NotFinite>>::rawValueKey("n", NotFinite{1.0}, store);
    // Encoding fails here, yet the setter does not throw: it logs and replaces the stored text
    // with an empty one.
    key.setValue(NotFinite{});
    EXPECT_EQ(*store->object("n")->string(), "");
    EXPECT_EQ(journal.lines("settings"),
              std::vector<std::string>{"error: Error encoding NotFinite NotFinite(value: inf) in JSON string"});
    // Reading meets that empty text, logs a second error and falls back to the key's default of
    // 1.0.
    EXPECT_EQ(key.value().value.value, 1.0);
    EXPECT_EQ(journal.lines("settings").back(), "error: Error decoding NotFinite JSON ''");
}

// A date setting's date and the date it is made from agree across the
// years 1 to 9999, in order; none wraps.
TEST(JSONSettingTests, DateSettingDatesAcrossTheYearsOneToNineThousandNineHundredNinetyNine) {
    // The outer cases are the first second of year 1 and the last of year 9999. The others include
    // half a second before 1677 and the start of 2300, both outside the years 1677 to 2262 that a
    // 64-bit nanosecond count can hold.
    struct Case {
        double seconds;
        const char* text;
    };
    std::optional<DateSetting::Date> previous;
    for (const auto& c : {Case{-62135596800, "-62135596800.0"}, Case{-9246096000.5, "-9246096000.5"},
                          Case{1.5, "1.5"}, Case{10413792000, "10413792000.0"}, Case{253402300799, "253402300799.0"}}) {
        SCOPED_TRACE(c.text);
        const auto date = DateSetting(c.seconds).date();
        // Compared exactly, so the half seconds have to survive the conversion to a date and back.
        EXPECT_EQ(secondsSince1970(date), c.seconds);
        if (previous) {
            // The cases are listed in ascending order; a wrapped date would break it even if it
            // converted back to the right number.
            EXPECT_LT(*previous, date);
        }
        previous = date;
        EXPECT_EQ(DateSetting(date).rawValue(), c.text);
        EXPECT_EQ(DateSetting::fromRawValue(c.text)->date(), date);
    }
}

TEST(JSONSettingTests, DateSettingTexts) {
    // Whole numbers keep a ".0", very large and very small ones switch to an exponent of at least
    // two digits, and negative zero keeps its sign.
    struct Case {
        double seconds;
        const char* text;
    };
    for (const auto& c : {Case{1.5, "1.5"}, Case{12, "12.0"}, Case{0, "0.0"}, Case{-0.0, "-0.0"},
                          Case{1e16, "1e+16"}, Case{1e-5, "1e-05"}, Case{1700000000.25, "1700000000.25"}}) {
        EXPECT_EQ(DateSetting(c.seconds).rawValue(), c.text) << c.seconds;
        EXPECT_EQ(DateSetting::fromRawValue(c.text)->rawValue(), c.text);
    }
    // Parsing must consume the whole text: blanks on either side, trailing letters and an empty
    // text give nothing. It accepts more forms than rawValue writes, so "0x10" reads as 16 and
    // "-1e3" as -1000.
    struct Parse {
        const char* text;
        std::optional<double> seconds;
    };
    for (const auto& p : {Parse{"12", 12.0}, Parse{" 12", std::nullopt}, Parse{"12abc", std::nullopt},
                          Parse{"", std::nullopt}, Parse{"0x10", 16.0}, Parse{"-1e3", -1000.0},
                          Parse{"12 ", std::nullopt}}) {
        auto parsed = DateSetting::fromRawValue(p.text);
        EXPECT_EQ(parsed.has_value(), p.seconds.has_value()) << p.text;
        // Guards the dereferences when the expectation above has already failed.
        if (parsed && p.seconds) {
            EXPECT_EQ(parsed->secondsSince1970(), *p.seconds) << p.text;
        }
    }
    EXPECT_TRUE(DateSetting::fromRawValue("inf").has_value());
    EXPECT_EQ(DateSetting(2.0), DateSetting(2.0));
    // As plain doubles the two zeros compare equal; as settings they differ, in line with their
    // texts "0.0" and "-0.0".
    EXPECT_NE(DateSetting(0.0), DateSetting(-0.0));

    // A date text that does not parse reads as nothing, with no message.
    auto& journal = LogJournal::installed();
    journal.clear();
    auto store = memorySuite();
    store->set(PropertyList("soon"), "d");
    EXPECT_FALSE(SettingKey<std::optional<DateSetting>>::optionalRawValueKey("d", store).value().has_value());
    EXPECT_TRUE(journal.entries().empty());
}

}  // namespace json_setting_tests
