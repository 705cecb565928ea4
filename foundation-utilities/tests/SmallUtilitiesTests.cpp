/*
 * Checks a set of small independent helpers: URL-style base64, minimal language identifiers, the
 * locale and date providers, clamping and rounding, function adapters and pretty-printed JSON. The
 * tests share no fixture and can run in any order. Those for the providers change state of the
 * whole process, namely ICU's default locale and the TZ and TZDIR variables, and put it back by
 * plain statements at their end. They use EXPECT rather than ASSERT, so a failed check still
 * reaches that restoring code.
 */
#include "nvk/Base64URL.h"
#include "nvk/Clamping.h"
#include "nvk/CurrentLocaleProvider.h"
#include "nvk/FunctionAdapters.h"
#include "nvk/MIMEType.h"
#include "nvk/MinimalLanguageIdentifier.h"
#include "nvk/PrettyJSON.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"
#include <unicode/uloc.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace nvk {
namespace small_utilities_tests {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64URLTest, EncodesWithoutPaddingInTheURLAlphabet) {
    EXPECT_EQ(base64URLEncodedString(std::string_view{}), "");
    EXPECT_EQ(base64URLEncodedString(std::string_view("f")), "Zg");
    EXPECT_EQ(base64URLEncodedString(std::string_view("fo")), "Zm8");
    EXPECT_EQ(base64URLEncodedString(std::string_view("foo")), "Zm9v");
    // The 24 bits split into the sextets 62, 63, 63, 62, which are the two places where this
    // alphabet differs from the standard one: '-' for '+' and '_' for '/'.
    const std::uint8_t high[] = {0xfb, 0xff, 0xfe};
    EXPECT_EQ(base64URLEncodedString(std::span<const std::uint8_t>(high)), "-__-");
}

TEST(Base64URLTest, DecodesPaddedOrNotAndRejectsForeignCharacters) {
    EXPECT_EQ(dataFromBase64URLEncoded("Zg"), bytes("f"));
    EXPECT_EQ(dataFromBase64URLEncoded("Zm8"), bytes("fo"));
    EXPECT_EQ(dataFromBase64URLEncoded("Zm8="), bytes("fo"));
    EXPECT_EQ(dataFromBase64URLEncoded(""), bytes(""));
    const std::vector<std::uint8_t> high = {0xfb, 0xff, 0xfe};
    EXPECT_EQ(dataFromBase64URLEncoded("-__-"), high);
    // The standard alphabet is accepted on input too and gives the same bytes.
    EXPECT_EQ(dataFromBase64URLEncoded("+//+"), high);
    // Whitespace makes the whole input invalid instead of being skipped, even a trailing newline.
    EXPECT_EQ(dataFromBase64URLEncoded("Zm 8"), std::nullopt);
    EXPECT_EQ(dataFromBase64URLEncoded("Zm8\n"), std::nullopt);
    // One character carries 6 bits, too few for a byte, and padding may not be followed by more
    // text.
    EXPECT_EQ(dataFromBase64URLEncoded("Z"), std::nullopt);
    EXPECT_EQ(dataFromBase64URLEncoded("Zm=8"), std::nullopt);
}

TEST(MinimalLanguageIdentifierTest, DropsLikelySubtags) {
    struct Case {
        const char* identifier;
        const char* minimal;
    };
    // A subtag goes when the rest already implies it: "en" implies US, so "en_US" shrinks, while
    // "en_GB" must keep its region. TW implies the script Hant, so "zh_Hant_TW" loses the script
    // but not the region. Keywords after '@' are dropped.
    for (const auto& c : {Case{"en_US", "en"}, Case{"en-US", "en"}, Case{"en_GB", "en_GB"}, Case{"pt_PT", "pt_PT"},
                          Case{"pt_BR", "pt"}, Case{"zh_Hant_TW", "zh_TW"}, Case{"zh-Hans-CN", "zh"},
                          Case{"de_DE@calendar=gregorian", "de"}}) {
        EXPECT_EQ(minimalLanguageIdentifier(Locale(c.identifier)), c.minimal) << c.identifier;
    }
}

TEST(CurrentLocaleProviderTest, ReadsTheCurrentLocaleOnEveryAccess) {
    // Copied into a string because the calls below replace the default that ICU's pointer refers
    // to.
    const std::string saved = uloc_getDefault();
    DefaultCurrentLocaleProvider provider;
    // ICU functions do nothing when handed a status that already holds a failure, so it must start
    // as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("fr_CA", &status);
    EXPECT_EQ(provider.locale().identifier(), "fr_CA");
    uloc_setDefault("ja_JP", &status);
    EXPECT_EQ(provider.locale().identifier(), "ja_JP");
    uloc_setDefault(saved.c_str(), &status);

    // The date provider of the same family reads the clock every time too.
    std::unique_ptr<CurrentDateProvider> dates = std::make_unique<DefaultCurrentDateProvider>();
    // Two readings may fall on the same clock tick, so equal values pass.
    const auto first = dates->now();
    EXPECT_LE(first, dates->now());
}

// A compiled zone file of one zone type, as the C library reads it.
void writeZoneFile(const std::filesystem::path& path, std::int32_t offset) {
    // The header is 44 bytes: the 4-byte magic, 16 zero bytes (version and reserved), then six
    // big-endian counts. Only the last two are nonzero: one zone type and 4 bytes of abbreviation
    // text, which the bytes appended below must match.
    std::string data = "TZif";
    data.append(16, '\0');
    for (const std::uint32_t count : {0u, 0u, 0u, 0u, 1u, 4u}) {
        for (const int shift : {24, 16, 8, 0}) data += static_cast<char>((count >> shift) & 0xFF);
    }
    // The cast gives the two's complement bits, so -18000 is written as FF FF B9 B0.
    for (const int shift : {24, 16, 8, 0}) data += static_cast<char>((static_cast<std::uint32_t>(offset) >> shift) & 0xFF);
    // The length is explicit because the text starts with a NUL and would otherwise end there. The
    // two zeros mean no summer time and an abbreviation at index 0; "ZON" with its NUL fills the 4
    // bytes counted above.
    data += std::string("\0\0ZON\0", 6);
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // anyone reads it.
    std::ofstream(path, std::ios::binary) << data;
}

// The offset from UTC the C library uses for TZ in mid-January.
long libraryOffset(const std::string& tz) {
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
    const std::time_t january = 1705320000;  // 2024-01-15 12:00 UTC
    std::tm local{};
    ::localtime_r(&january, &local);
    // Seconds east of UTC, with any summer time included; in January EST5EDT gives -5 * 3600 =
    // -18000.
    return local.tm_gmtoff;
}

// TZ as the C library reads it: a zone name (below $TZDIR) or a zone
// file's path (with or without ':'), named by its place in the zone
// database, links followed; a POSIX rule; and where the C library finds
// neither (a zone that does not exist, a file that is not a zone file, an
// empty TZ), UTC. Each case also asks the C library for its offset, so the
// name is of the zone it really uses.
TEST(CurrentDateProviderTest, TheTimeZoneOfEveryFormOfTZ) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at once out of each other's files.
    const fs::path root = fs::temp_directory_path() / ("zones-" + std::to_string(::getpid()));
    const fs::path zoneinfo = root / "zoneinfo";
    writeZoneFile(zoneinfo / "America" / "New_York", -18000);
    // Written only below "posix", so the expected "Europe/Berlin" shows that this prefix is left
    // out of the name.
    writeZoneFile(zoneinfo / "posix" / "Europe" / "Berlin", 3600);
    writeZoneFile(zoneinfo / "Europe" / "Paris", 3600);
    writeZoneFile(zoneinfo / "Asia" / "Tokyo", 32400);
    // The magic alone, cut off long before the end of the header.
    std::ofstream(zoneinfo / "Europe" / "Truncated") << "TZif";
    std::ofstream(zoneinfo / "Europe" / "Text") << "Europe/Paris\n";
    fs::create_symlink(zoneinfo / "America" / "New_York", root / "localtime");
    // A relative target counts from the link's own directory, here root, not from the working
    // directory.
    fs::create_symlink("zoneinfo/America/New_York", root / "relative-localtime");
    const std::string zones = zoneinfo.string();
    const struct {
        std::string tz;
        std::string zone;
        // Seconds east of UTC, whereas a POSIX rule counts hours west: "<+0330>-3:30" is 3.5 *
        // 3600 = 12600.
        long offset;
    } cases[] = {
        {"Europe/Paris", "Europe/Paris", 3600},
        {":Asia/Tokyo", "Asia/Tokyo", 32400},
        {":" + zones + "/America/New_York", "America/New_York", -18000},
        {zones + "/America/New_York", "America/New_York", -18000},
        {":" + zones + "/posix/Europe/Berlin", "Europe/Berlin", 3600},
        {":" + (root / "localtime").string(), "America/New_York", -18000},
        {":" + (root / "relative-localtime").string(), "America/New_York", -18000},
        {"EST5EDT", "EST5EDT", -18000},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", 3600},
        {"<+0330>-3:30", "<+0330>-3:30", 12600},
        {"Mars/Olympus", "UTC", 0},
        {"../../../../etc/passwd", "UTC", 0},
        {"Europe/Truncated", "UTC", 0},
        {"Europe/Text", "UTC", 0},
        {zones + "/Europe", "UTC", 0},
        {"", "UTC", 0},
        {":", "UTC", 0},
    };
    // Keeps an unset variable (nullopt) apart from an empty one, since an empty TZ has a meaning
    // of its own. The value is copied because later setenv calls may invalidate getenv's pointer.
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    };
    const auto tzBefore = saved("TZ");
    const auto tzdirBefore = saved("TZDIR");
    ::setenv("TZDIR", zones.c_str(), 1);
    for (const auto& c : cases) {
        // Must come first: libraryOffset also sets TZ, which the provider then reads.
        EXPECT_EQ(libraryOffset(c.tz), c.offset) << c.tz;
        EXPECT_EQ(DefaultCurrentDateProvider().timeZone(), c.zone) << c.tz;
    }
    // The tzset after these two calls makes the C library drop the last case's zone.
    restore("TZ", tzBefore);
    restore("TZDIR", tzdirBefore);
    ::tzset();
    fs::remove_all(root);
}

TEST(ClampingTest, ClampsAndRounds) {
    EXPECT_EQ(clamped(5, 0, 10), 5);
    EXPECT_EQ(clamped(-1, 0, 10), 0);
    EXPECT_EQ(clamped(11, 0, 10), 10);
    EXPECT_EQ(clamped(5, 8, 2), 2);  // lower above upper: the upper bound
    EXPECT_EQ(clamped(3.5, std::pair{0.0, 1.0}), 1.0);
    // clampedMin takes a lower bound, so "a" rises to "b"; clampedMax takes an upper bound, so 7
    // falls to 3.
    EXPECT_EQ(clampedMin(std::string("a"), std::string("b")), "b");
    EXPECT_EQ(clampedMax(7, 3), 3);
    int value = 42;
    clamp(value, 0, 10);
    EXPECT_EQ(value, 10);

    // 1.25 / 0.5 is exactly 2.5, and the tie goes away from zero: 3 * 0.5 = 1.5, and likewise -1.5
    // below zero. 1.2 / 0.5 = 2.4 rounds to 2, giving 1.0.
    EXPECT_DOUBLE_EQ(roundedToMultipleOf(1.25, 0.5), 1.5);
    EXPECT_DOUBLE_EQ(roundedToMultipleOf(-1.25, 0.5), -1.5);
    EXPECT_DOUBLE_EQ(roundedToMultipleOf(1.2, 0.5), 1.0);
    // A zero or negative step leaves the value as it is.
    EXPECT_DOUBLE_EQ(roundedToMultipleOf(1.25, 0.0), 1.25);
    EXPECT_DOUBLE_EQ(roundedToMultipleOf(1.25, -2.0), 1.25);
}

TEST(FunctionAdaptersTest, IgnoreOrBindTheArgument) {
    auto counter = std::make_shared<int>(0);
    auto ignoring = ignoringArgument<std::string>([counter] { return ++*counter; });
    EXPECT_EQ(ignoring("x"), 1);
    EXPECT_EQ(ignoring("y"), 2);

    std::string original = "bound";
    // The adapter keeps its own copy of the argument, so it still sees the 5 characters of "bound"
    // after the variable changes.
    auto bound = bindingArgument(original, [](const std::string& s) { return s.size(); });
    original = "changed later";
    EXPECT_EQ(bound(), 5u);
}

TEST(PrettyJSONTest, SortsKeysOnePerLineAndRejectsNonObjects) {
    const auto text = prettyJSONString(nlohmann::json{{"b", 1}, {"a", {{"d", true}, {"c", "x"}}}});
    EXPECT_EQ(text, "{\n  \"a\": {\n    \"c\": \"x\",\n    \"d\": true\n  },\n  \"b\": 1\n}");
    EXPECT_THROW(prettyJSONString(nlohmann::json::array({1, 2})), Error);
    // JSON has no infinity, and the library's own dump would write null for it, so the value has
    // to be caught rather than printed.
    EXPECT_THROW(prettyJSONString(nlohmann::json{{"n", std::numeric_limits<double>::infinity()}}), Error);
    try {
        prettyJSONString(nlohmann::json(3));
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "FoundationUtilities.InvalidJSONObjectError");
    }
    EXPECT_EQ(MIMEType::octetStream, "application/octet-stream");
}

}  // namespace
}  // namespace nvk
