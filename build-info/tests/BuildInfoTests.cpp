/*
 * Checks the functions that take their inputs as arguments, so many values can be tried in one
 * process without depending on the cached getters. Bundles are either null or opened from
 * temporary directories that hold a generated Info.plist. The recognition tests go from an
 * identifier to a Process and back to an identifier and app group; the others cover dictionary
 * lookup, timestamp parsing, version text, host values and constants.
 */
#include "nvk/BuildInfo.h"

#include "nvk/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace nvk::BuildInfo;
using nvk::Bundle;

namespace build_info_tests {

// One row of the recognition table: the input, the process it should give, and what that process
// should answer in turn. The input and the returned identifier are separate fields because they
// differ for the update helper.
struct RecognitionCase {
    std::optional<std::string> bundleIdentifier;
    Process expected;
    std::optional<std::string> expectedBundleIdentifier;
    std::optional<std::string> expectedAppGroup;
};

// Owns a new directory and deletes it on destruction, so it must stay alive while a test reads the
// bundle inside.
struct TempBundle {
    fs::path path;
    explicit TempBundle(const std::string& infoPlist) {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/nvk-buildinfo-XXXXXX";
        path = ::mkdtemp(pattern);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a test opens the bundle.
        std::ofstream(path / "Info.plist") << infoPlist;
    }
    ~TempBundle() { fs::remove_all(path); }
};

// The body is inserted as it is, without escaping, so callers pass finished key and value
// elements. An empty body gives a valid plist with an empty dictionary.
std::string plist(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>)" +
           body + "</dict></plist>";
}

std::optional<std::string> groupOf(const Process& process) {
    // Passing the application selects the overload that looks up a given value; the parameterless
    // one would answer for the test program itself.
    const auto group = appGroupIdentifier(process.application());
    if (!group) return std::nullopt;
    return std::string(*group);
}


TEST(BuildInfoTests, RecognitionTable) {
    const RecognitionCase cases[] = {
        {"com.norvik.chat", Process::mainApp(Application::quorREL), "com.norvik.chat",
         "7QH195KXZ8.group.com.norvik.chat"},
        {"com.norvik.chat.chat-helper", Process::extension(Application::quorREL, Extension::menuBarAgentHelper),
         "com.norvik.chat.chat-helper", "7QH195KXZ8.group.com.norvik.chat"},
        {"com.norvik.chat.Widgets", Process::extension(Application::quorREL, Extension::widgets),
         "com.norvik.chat.Widgets", "7QH195KXZ8.group.com.norvik.chat"},
        {"com.norvik.kavel", Process::mainApp(Application::kavel), "com.norvik.kavel",
         "7QH195KXZ8.group.com.norvik.kavel"},
        // The update helper is the browser's main app and names it back.
        {"com.norvik.kavel.update-helper", Process::mainApp(Application::kavel), "com.norvik.kavel",
         "7QH195KXZ8.group.com.norvik.kavel"},
        // Outside the table: no installer extension, exact letter case.
        {"com.norvik.kavel.installer", Process::mainApp(Application::unknown), std::nullopt, std::nullopt},
        {"COM.NORVIK.CHAT", Process::mainApp(Application::unknown), std::nullopt, std::nullopt},
        {"com.norvik.chat.widgets", Process::mainApp(Application::unknown), std::nullopt, std::nullopt},
        {"", Process::mainApp(Application::unknown), std::nullopt, std::nullopt},
        {std::nullopt, Process::mainApp(Application::unknown), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleIdentifier.value_or("<none>"));
        const Process process = detectProcess(c.bundleIdentifier);
        EXPECT_EQ(process, c.expected);
        // Not compared with the input: "com.norvik.kavel.update-helper" comes back as
        // "com.norvik.kavel", and an unrecognised identifier comes back as nullopt.
        EXPECT_EQ(process.bundleIdentifier(), c.expectedBundleIdentifier);
        EXPECT_EQ(groupOf(process), c.expectedAppGroup);
    }
}

TEST(BuildInfoTests, ProcessMembers) {
    const auto widgets = Process::extension(Application::quorREL, Extension::widgets);
    EXPECT_FALSE(widgets.isMainApp());
    EXPECT_EQ(widgets.extensionKind(), Extension::widgets);
    EXPECT_EQ(widgets.application(), Application::quorREL);
    // An installer identifier can be built although detectProcess does not recognise it, so
    // building and detecting are not exact inverses.
    EXPECT_EQ(Process::extension(Application::kavel, Extension::installer).bundleIdentifier(),
              "com.norvik.kavel.installer");
    // With no application identifier to extend, the result is nullopt and not a bare suffix.
    EXPECT_EQ(Process::extension(Application::unknown, Extension::widgets).bundleIdentifier(), std::nullopt);
    EXPECT_TRUE(Process::mainApp(Application::kavel).isMainApp());
    EXPECT_EQ(Process::mainApp(Application::kavel).extensionKind(), std::nullopt);
    EXPECT_NE(Process::mainApp(Application::kavel), Process::mainApp(Application::quorREL));
}

TEST(BuildInfoTests, BundleIdentifierFallsBackToTheUpdateHelperExecutable) {
    EXPECT_EQ(currentBundleIdentifier(nullptr, {"/opt/Kavel/kavelupdatehelper"}), "com.norvik.kavel.update-helper");
    // The first argument may be a bare name without a directory, and later arguments play no part.
    EXPECT_EQ(currentBundleIdentifier(nullptr, {"KAVELUpdateHelper", "--flag"}), "com.norvik.kavel.update-helper");
    EXPECT_EQ(currentBundleIdentifier(nullptr, {"/opt/Kavel/KavelUpdateHelper2"}), std::nullopt);
    // An empty argument list has no first element to read, so it must be handled before the name
    // is taken.
    EXPECT_EQ(currentBundleIdentifier(nullptr, {}), std::nullopt);

    // The executable name would match here too, which shows that an identifier in the bundle takes
    // precedence.
    TempBundle named(plist("<key>CFBundleIdentifier</key><string>com.norvik.chat</string>"));
    EXPECT_EQ(currentBundleIdentifier(Bundle::at(named.path).get(), {"KavelUpdateHelper"}), "com.norvik.chat");
    TempBundle anonymous(plist(""));
    // This bundle exists but has no identifier, so the lookup goes on to the executable name.
    EXPECT_EQ(currentBundleIdentifier(Bundle::at(anonymous.path).get(), {"KavelUpdateHelper"}),
              "com.norvik.kavel.update-helper");
}

TEST(BuildInfoTests, InfoStringsAreNonEmptyStrings) {
    // One usable string, one empty string and one integer: only the first may come back, although
    // all three keys are present.
    TempBundle bundle(plist("<key>CFBundleShortVersionString</key><string>1.2</string>"
                            "<key>CFBundleVersion</key><string></string>"
                            "<key>NVKBuildTimestamp</key><integer>1700000000</integer>"));
    const auto opened = Bundle::at(bundle.path);
    EXPECT_EQ(infoString(opened.get(), "CFBundleShortVersionString"), "1.2");
    EXPECT_EQ(infoString(opened.get(), "CFBundleVersion"), std::nullopt);
    EXPECT_EQ(infoString(opened.get(), "NVKBuildTimestamp"), std::nullopt);
    EXPECT_EQ(infoString(opened.get(), "Missing"), std::nullopt);
    EXPECT_EQ(infoString(nullptr, "CFBundleVersion"), std::nullopt);
}

TEST(BuildInfoTests, BuildTimestampParsesLikeStrtodInTheCLocale) {
    using std::chrono::seconds;
    // What strtod reads as a number is accepted, so "1.5e3" is 1500 seconds and "0x10" is 16.
    EXPECT_EQ(parseBuildTimestamp("1700000000"), Date(seconds(1700000000)));
    EXPECT_EQ(parseBuildTimestamp("0"), Date(seconds(0)));
    EXPECT_EQ(parseBuildTimestamp("1.5e3"), Date(seconds(1500)));
    EXPECT_EQ(parseBuildTimestamp("+10"), Date(seconds(10)));
    // A negative count lies before the epoch and keeps its fraction. 10.25 has an exact binary
    // form, so exact comparison works.
    EXPECT_EQ(parseBuildTimestamp("-10.25"), Date(std::chrono::milliseconds(-10250)));
    EXPECT_EQ(parseBuildTimestamp("0x10"), Date(seconds(16)));
    // A Date holds any finite count: the year 9999 and far beyond.
    EXPECT_EQ(parseBuildTimestamp("253402300799"), Date(seconds(253402300799)));
    EXPECT_EQ(parseBuildTimestamp("1e300"), Date(std::chrono::duration<double>(1e300)));
    // Each group fails at a different step: leading white space at the first character, trailing
    // text and "abc" at the end pointer, and "inf" and "nan" at the finiteness check. "1,5" stops
    // at the comma, which is no decimal point in the C locale.
    for (const char* bad : {" 1700000000", "\t1", "1700000000 ", "1700000000s", "", "abc", "1,5", "inf", "nan",
                            "-inf"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseBuildTimestamp(bad), std::nullopt);
    }
    // The explicit length carries the NUL into the view; parsing stops after "12", two characters
    // short of the end. The literal is split because "\03" would be read as a single octal escape.
    EXPECT_EQ(parseBuildTimestamp(std::string_view("12\0" "3", 4)), std::nullopt);
}

TEST(BuildInfoTests, VersionDescription) {
    EXPECT_EQ(versionDescription("1.2", "1.2", "345"), "1.2 (345)");
    EXPECT_EQ(versionDescription("1.2", "1.2b", "345"), "1.2 (1.2b 345)");
    EXPECT_EQ(versionDescription("1.2", std::nullopt, "345"), "1.2 (345)");
    // An absent app version never equals a present display version, so the display version is
    // shown beside the question marks.
    EXPECT_EQ(versionDescription(std::nullopt, "1.2b", std::nullopt), "? (1.2b ?)");
    EXPECT_EQ(versionDescription(std::nullopt, std::nullopt, std::nullopt), "? (?)");
}

TEST(BuildInfoTests, HostValues) {
    EXPECT_EQ(osVersionString({14, 2, 0}), "14.2.0");
    EXPECT_EQ(osVersionString({15, 4, 1}), "15.4.1");
    const auto machine = sysctlString("hw.machine");
    // Fatal, because the next check dereferences the optional.
    ASSERT_TRUE(machine.has_value());
    EXPECT_FALSE(machine->empty());
    EXPECT_EQ(sysctlString("kern.osversion"), std::nullopt);
    EXPECT_EQ(sysctlString("hw.unknown"), std::nullopt);
}

TEST(BuildInfoTests, DisplayNamesAndConstants) {
    EXPECT_EQ(displayName(Platform::macOS), "macOS");
    EXPECT_EQ(displayName(Platform::windows), "Windows");
    EXPECT_EQ(displayName(Platform::iOS), "iOS");
    EXPECT_EQ(displayName(Environment::production), "Production");
    EXPECT_EQ(displayName(Environment::enterprise), "Enterprise");
    // These are compile-time constants, so a wrong value stops the build instead of failing a test
    // run.
    static_assert(platform == Platform::macOS);
    static_assert(isPadOrMac && !disablesAnimations && !disablesGlassEffect && !isIsolatedProcess);
    // The same text ends the "com.norvik.chat.chat-helper" row of the recognition table, so the
    // two must agree.
    EXPECT_EQ(bundleIdentifierSuffix(Extension::menuBarAgentHelper), "chat-helper");
}

}  // namespace build_info_tests
