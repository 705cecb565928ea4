/*
 * Tests the property-list coders through their public calls. A sample value with one field per
 * kind goes through both formats and is then checked kind by kind in the list itself. Further
 * tests cover URLs as text, values the encoder refuses, and the codes of decoding errors. The
 * round trips compare whole values, so a field added to Note must be added to its decode and
 * encode as well, or it comes back with its default.
 */
#include "nvk/PropertyListCoders.h"
#include "nvk/PropertyListData.h"
#include "nvk/URLCoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace property_list_coders_tests {

using namespace nvk;

// The two optionals take different routes when empty: subtitle is written with encode and appears
// as "$null", while missing is written with encodeIfPresent and leaves no key at all.
struct Note {
    std::string title;
    std::int64_t count = 0;
    double ratio = 0;
    bool pinned = false;
    Date created{};
    Data attachment;
    std::optional<std::string> subtitle;
    std::optional<int> missing;
    std::vector<std::string> tags;

    static Note decode(Decoder& decoder) {
        auto c = decoder.container();
        Note note;
        note.title = c.decode<std::string>("title");
        note.count = c.decode<std::int64_t>("count");
        note.ratio = c.decode<double>("ratio");
        note.pinned = c.decode<bool>("pinned");
        note.created = c.decode<Date>("created");
        note.attachment = c.decode<Data>("attachment");
        note.subtitle = c.decode<std::optional<std::string>>("subtitle");
        note.missing = c.decodeIfPresent<int>("missing");
        note.tags = c.decode<std::vector<std::string>>("tags");
        return note;
    }
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("title", title);
        c.encode("count", count);
        c.encode("ratio", ratio);
        c.encode("pinned", pinned);
        c.encode("created", created);
        c.encode("attachment", attachment);
        c.encode("subtitle", subtitle);
        c.encodeIfPresent("missing", missing);
        c.encode("tags", tags);
    }
    friend bool operator==(const Note&, const Note&) = default;
};

// Values picked to show damage: non-ASCII text, a negative integer, a fraction that a double holds
// exactly, a date with half a second, and bytes with a zero at either end, which would be lost if
// data were handled as a C string. The field missing stays unset.
Note sample() {
    Note note;
    note.title = "Ünïcode title";
    note.count = -42;
    note.ratio = 0.25;
    note.pinned = true;
    note.created = Date(std::chrono::duration<double>(1'700'000'000.5));
    note.attachment = Data{{0, 1, 0xff, 0}};
    note.subtitle = std::nullopt;
    note.tags = {"a", "b"};
    return note;
}

TEST(PropertyListCodersTests, WritesPlatformPropertyListKindsAndReadsThemBack) {
    const Note note = sample();
    for (auto format : {PropertyList::Format::binary, PropertyList::Format::xml}) {
        PropertyListEncoder encoder;
        encoder.outputFormat = format;
        const std::string bytes = encoder.encode(note);
        EXPECT_EQ(PropertyList::detectFormat(bytes), format);
        // XML dates hold whole seconds, as the format does.
        Note expected = note;
        // The half second is dropped from the expected value, 1700000000.5 becoming 1700000000;
        // the binary format has to return it intact.
        if (format == PropertyList::Format::xml) expected.created = Date(std::chrono::duration<double>(1'700'000'000));
        EXPECT_EQ(PropertyListDecoder().decode<Note>(bytes), expected);
        // Into a kept buffer: the same bytes, over whatever it held.
        std::string kept(bytes.size() + 100, 'x');
        // The buffer starts 100 characters longer than the result, so an overwrite that failed to
        // shorten it would leave trailing x characters and fail the comparison.
        writePropertyListData(encoder.encodeToPropertyList(note), format, kept);
        EXPECT_EQ(kept, bytes);
    }
    // Looks at the list directly, since a round trip alone would not notice a value stored as the
    // wrong kind and read back the same way.
    const PropertyList list = PropertyListEncoder().encodeToPropertyList(note);
    EXPECT_EQ(list.stringForKey("title"), "Ünïcode title");
    EXPECT_EQ(list.find("count")->integer(), -42);
    EXPECT_EQ(list.find("ratio")->real(), 0.25);
    EXPECT_EQ(list.find("pinned")->boolean(), true);
    // 1700000000.5 seconds is 1700000000500000 microseconds, so the fraction must survive the
    // conversion.
    EXPECT_EQ(list.find("created")->date(),
              PropertyList::Date(std::chrono::microseconds(1'700'000'000'500'000)));
    EXPECT_EQ(*list.find("attachment")->data(), (PropertyList::Data{0, 1, 0xff, 0}));
    EXPECT_EQ(list.stringForKey("subtitle"), "$null");
    EXPECT_EQ(list.find("missing"), nullptr);
}

TEST(PropertyListCodersTests, URLsAreText) {
    using Links = std::map<std::string, URL>;
    const Links links{{"home", *URL::parse("https://example.com/a?b=c")}};
    const std::string bytes = PropertyListEncoder().encode(links);
    EXPECT_EQ(PropertyList::parse(bytes).stringForKey("home"), "https://example.com/a?b=c");
    EXPECT_EQ(PropertyListDecoder().decode<Links>(bytes), links);
    // Encoded as plain strings, so the list itself is valid and the failure comes from turning the
    // text into a URL.
    const std::map<std::string, std::string> notURL{{"home", "not a url"}};
    EXPECT_THROW((void)PropertyListDecoder().decode<Links>(PropertyListEncoder().encode(notURL)),
                 DecodingError);
}

TEST(PropertyListCodersTests, RefusesFragmentsAndWhatTheListCannotHold) {
    // The first four are lone top-level values. The last two sit inside arrays, so they get past
    // the top-level rule and fail on the element: 18446744073709551615 exceeds the signed range,
    // and a lone 0xff byte is not valid UTF-8.
    const std::vector<std::function<void()>> refused = {
        [] { (void)PropertyListEncoder().encode(std::int64_t{1}); },
        [] { (void)PropertyListEncoder().encode(std::string("text")); },
        [] { (void)PropertyListEncoder().encode(true); },
        [] { (void)PropertyListEncoder().encode(Date{}); },
        [] { (void)PropertyListEncoder().encode(std::vector<std::uint64_t>{~std::uint64_t{0}}); },
        [] { (void)PropertyListEncoder().encode(std::vector<std::string>{std::string("\xff")}); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_THROW(refused[i](), EncodingError) << i;
    }
    // Data is the one non-container kind accepted at the top level.
    EXPECT_EQ(PropertyListDecoder().decode<Data>(PropertyListEncoder().encode(Data{{1, 2}})), (Data{{1, 2}}));
}

TEST(PropertyListCodersTests, DecodingFailuresAreTheCodingLayersErrors) {
    // Returns 0 when nothing was thrown, which matches no expected code. An exception of another
    // type is not caught here and fails the test.
    const auto codeOf = [](const std::function<void()>& body) -> std::int64_t {
        try {
            body();
        } catch (const DecodingError& error) {
            return error.code();
        }
        return 0;
    };
    const std::string note = PropertyListEncoder().encode(sample());
    struct Case {
        const char* name;
        std::function<void()> body;
        std::int64_t code;
    };
    // Corrupt input and a mismatched kind share code 4864; an absent key gives 4865. In the
    // missing key case title is present, so decoding gets as far as count before it throws. The
    // truncated case cuts a good list in half.
    const std::vector<Case> cases = {
        {"not a list", [] { (void)PropertyListDecoder().decode<Note>("not a property list"); }, 4864},
        {"truncated", [&] { (void)PropertyListDecoder().decode<Note>(note.substr(0, note.size() / 2)); }, 4864},
        {"wrong kind", [&] { (void)PropertyListDecoder().decode<std::vector<int>>(note); }, 4864},
        {"missing key",
         [] {
             PropertyList::Dictionary d{{"title", "t"}};
             (void)PropertyListDecoder().decode<Note>(PropertyList(d).binaryData());
         },
         4865},
        {"string as date",
         [] {
             PropertyList::Dictionary d{{"d", "2024"}};
             (void)PropertyListDecoder().decode<std::map<std::string, Date>>(PropertyList(d).binaryData());
         },
         4864},
    };
    // The name is printed on failure, as several cases expect the same code.
    for (const auto& c : cases) EXPECT_EQ(codeOf(c.body), c.code) << c.name;
}

}  // namespace property_list_coders_tests
