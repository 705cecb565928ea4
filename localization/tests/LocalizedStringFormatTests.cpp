#include "nvk/LocalizedStringFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

namespace nvk {
namespace localized_string_format_tests {

std::optional<std::string> format(std::string_view text, std::vector<FormatArgument> arguments) {
    return formatLocalizedString(text, arguments);
}

TEST(LocalizedStringFormatTests, FormatsMatchingConversions) {
    struct Case {
        const char* format;
        std::vector<FormatArgument> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"Downloading %@ of %@", {"1 MB", "2 MB"}, "Downloading 1 MB of 2 MB"},
        {"%lld tabs", {std::int64_t{-1234567}}, "-1234567 tabs"},
        {"%ld and %d", {std::int64_t{5}, std::int32_t{-7}}, "5 and -7"},
        {"%u %x %X %o", {std::uint32_t{10}, std::int32_t{255}, std::int32_t{255}, std::int32_t{8}}, "10 ff FF 10"},
        {"%llu", {std::int64_t{-1}}, "18446744073709551615"},
        {"%05.1f|%-4d|%+d", {2.25, std::int32_t{7}, std::int32_t{3}}, "002.2|7   |+3"},
        {"%s!", {"text"}, "text!"},
        {"%@ %@ %@", {std::int64_t{42}, 1.5, "x"}, "42 1.5 x"},
        {"%2$@ %1$@ %2$@", {"a", "b"}, "b a b"},
        {"100%% %@", {"sure"}, "100% sure"},
        {"%@%%word", {"5"}, "5%word"},
        {"%@", {""}, ""},
        // Arguments a format does not read are left alone.
        {"Failed.", {"detail"}, "Failed."},
        {"%@ only", {"a", std::int64_t{2}}, "a only"},
        {"%2$@", {"a", "b", "c"}, "b"},
        {"%3$lld %1$@", {"a", 1.5, std::int64_t{3}}, "3 a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.format, c.arguments), std::optional<std::string>(c.expected)) << c.format;
    }
}

TEST(LocalizedStringFormatTests, RejectsFormatsThatDoNotMatchTheirArguments) {
    struct Case {
        const char* format;
        std::vector<FormatArgument> arguments;
    };
    const Case cases[] = {
        {"%@ %@", {"one"}},                       // reads an argument that does not exist
        {"%d", {"text"}},                         // integer conversion of a text
        {"%s", {std::int64_t{1}}},                // text conversion of an integer
        {"%d", {std::int64_t{1}}},                // 32-bit conversion of a 64-bit integer
        {"%lld", {std::int32_t{1}}},              // 64-bit conversion of a 32-bit integer
        {"%f", {std::int64_t{1}}},                // double conversion of an integer
        {"%3$@", {"a", "b"}},                     // position out of range
        {"%0$@", {"a"}},                          // position zero
        {"%1$@ %@", {"a", "b"}},                  // positional and sequential mixed
        {"%n", {std::int32_t{1}}},                // unsupported conversion
        {"%*d", {std::int32_t{1}}},               // width from an argument
        {"%10@", {"a"}},                          // decorated object conversion
        {"%99999d", {std::int32_t{1}}},           // unbounded width
        {"%@ %", {"a"}},                          // lone percent at the end
        {"%hd", {std::int32_t{1}}},               // unsupported length
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.format, c.arguments), std::nullopt) << c.format;
    }
}

// A GTK program calls setlocale(LC_ALL, "") at start; a user with a comma
// locale must still get the neutral form in translations.
TEST(LocalizedStringFormatTests, NumbersIgnoreTheProcessLocale) {
    const auto dir = std::filesystem::temp_directory_path() / ("nvk-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    const bool made = std::system(command.c_str()) == 0;
    ::setenv("LOCPATH", dir.c_str(), 1);
    if (!made || std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "cannot make a German locale (Debian package locales)";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the process locale is not in effect";

    EXPECT_EQ(format("%.2f of %@ and %@", {1.5, 2.25, std::int64_t{1234567}}),
              std::optional<std::string>("1.50 of 2.25 and 1234567"));

    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nvk
