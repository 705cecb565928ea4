/*
 * Exercises DefaultInstallerFileManager with real child processes and real files in a scratch
 * folder. The mount and detach tests write a shell script that plays the disk-image tool, point
 * the configuration at it, block on the asynchronous call, and then compare the result or raised
 * error with the recorded arguments and the Journal entries. The bundle tests build small
 * application folders on disk and check which one is found, which are refused, and what a copy
 * leaves behind. The Journal is shared across the process, so the loops that count its entries
 * clear it before a case.
 */
#include "InstallerTestSupport.h"

#include "nvk/ApplicationBundleCheck.h"
#include "nvk/BlockingWait.h"
#include "nvk/DefaultInstallerFileManager.h"
#include "nvk/InstallerState.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace nvk::test::default_installer_file_manager_tests {

namespace fs = std::filesystem;

// The stream closes when this returns, which matters for scripts: Linux refuses to execute a file
// that is still open for writing. An existing file is truncated, so a loop can rewrite the same
// script for its next case.
void writeFile(const fs::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

// A file that does not exist reads as an empty string, so a tool that was never started shows up
// as an empty argument list rather than as an exception.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Entities are taken as plain PropertyList values, not dictionaries, so that a test can also put a
// wrongly typed element, such as a string, into the array.
std::string attachOutput(const std::vector<PropertyList>& entities) {
    PropertyList::Dictionary top;
    top.set("system-entities", PropertyList(PropertyList::Array(entities)));
    return PropertyList(top).xmlData();
}

// This process as the tool's -owner names it: "<pid>:<start time>".
std::string thisProcessAsOwner() {
    // The second field of this file is the process name in parentheses, which may itself contain
    // spaces or parentheses. Searching for the last ')' and skipping it and the following space
    // puts the stream at the start of field 3.
    const std::string stat = readFile("/proc/self/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // Each extraction overwrites the previous one, so after twenty reads (3 through 22) the string
    // holds field 22, the start time of the process in clock ticks since boot.
    for (int index = 3; index <= 22; ++index) fields >> field;
    return std::to_string(::getpid()) + ":" + field;
}

// With nullopt the key is left out entirely, as opposed to being present with an unusable value.
// The parameter is a PropertyList and not a string so that a case can pass the integer 3 as a
// mount point.
PropertyList entity(std::optional<PropertyList> mountPoint) {
    PropertyList::Dictionary d;
    d.set("content-hint", "Apple_HFS");
    if (mountPoint) d.set("mount-point", *mountPoint);
    return PropertyList(d);
}

// Gives a test an empty scratch folder and a small file to use as the image, and removes the
// folder afterwards. Scripts, recorded arguments, volumes and target folders live below root, so
// nothing carries over on disk from one test to the next.
class InstallerFileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Journal::installed();
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("nvk-installer-fm-" + std::to_string(::getpid()));
        // A run that crashed may have left a folder under a process id that is now reused. Its old
        // "args" file would otherwise be appended to and spoil the argument checks.
        fs::remove_all(root);
        fs::create_directories(root);
        // The space in the name is useful: a path that was split on its way to the tool would
        // appear as two recorded arguments.
        image = URL::fileURL((root / "Kavel Download.dmg").string());
        writeFile(image.path(), "image");
    }
    void TearDown() override { fs::remove_all(root); }

    // A disk-image tool that records its arguments and answers attach with
    // the given output, error text and status; detach prints and fails.
    std::shared_ptr<DefaultInstallerFileManager> scriptedTool(const std::string& output, const std::string& error,
                                                              int status) {
        // The answers go through files that the script prints with cat, so XML, quotes or a
        // megabyte of text need no shell quoting.
        writeFile(root / "out", output);
        writeFile(root / "err", error);
        const auto tool = root / "hdiutil";
        // Arguments are appended one per line, before the script looks at what it was asked to do.
        // For attach it prints the output, then the error text, and exits with the given status.
        // Otherwise it prints "detaching" on standard output and "refused" on standard error, and
        // exits with 16, whatever status was passed in.
        writeFile(tool, "#!/bin/sh\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + (root / "args").string() + "'\n"
                        "if [ \"$1\" = attach ]; then cat '" + (root / "out").string() + "'; cat '" +
                        (root / "err").string() + "' >&2; exit " + std::to_string(status) + "; fi\n"
                        "echo detaching; echo refused >&2; exit 16\n");
        // A file created through a stream has no execute permission, so without this the tool
        // could not be launched.
        fs::permissions(tool, fs::perms::owner_all);
        InstallerFileManagerConfiguration configuration;
        configuration.diskImageToolPath = tool;
        return std::make_shared<DefaultInstallerFileManager>(configuration);
    }
    // Arguments of successive runs within one test follow each other in a single list. An argument
    // containing a line break would come back as several elements.
    std::vector<std::string> toolArguments() {
        std::vector<std::string> lines;
        std::istringstream in(readFile(root / "args"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path root;
    URL image = URL::fileURL("/");
};

TEST_F(InstallerFileManagerTest, MountReturnsTheFirstEntityWithAMountPoint) {
    // The first two entities have no mount point and must be passed over, not treated as an error.
    // The third supplies the path, again with a space in it.
    auto fileManager = scriptedTool(attachOutput({entity(std::nullopt), entity(std::nullopt), entity(PropertyList("/Volumes/Kavel 1"))}),
                                    "", 0);
    const URL mountPoint = blockingWait(fileManager->mountDMG(image));
    EXPECT_EQ(mountPoint.path(), "/Volumes/Kavel 1");
    // The installer names itself, so its mount is swept once it has ended.
    EXPECT_THAT(toolArguments(),
                ::testing::ElementsAre("attach", image.path(), "-nobrowse", "-plist", "-owner", thisProcessAsOwner()));
    // A successful mount writes nothing to the Journal.
    EXPECT_TRUE(Journal::shared().entries().empty());
}

TEST_F(InstallerFileManagerTest, UnusableOutputIsTheFileReadUnknownError) {
    struct Case {
        const char* name;
        std::string output;
    };
    // The last two cases fix how strict the search is. An entity whose mount point is the integer
    // 3, or one that is no dictionary, fails the whole mount even though a later entity holds the
    // usable path "/Volumes/X".
    const Case cases[] = {
        {"no output", ""},
        {"not a property list", "attached!"},
        {"not a dictionary", PropertyList(PropertyList::Array{}).xmlData()},
        {"no system entities", PropertyList(PropertyList::Dictionary{}).xmlData()},
        {"no entity with a mount point", attachOutput({entity(std::nullopt)})},
        {"mount point not a string, later one is", attachOutput({entity(PropertyList(std::int64_t{3})), entity(PropertyList("/Volumes/X"))})},
        {"entity not a dictionary", attachOutput({PropertyList("x"), entity(PropertyList("/Volumes/X"))})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry count below is exact, so entries from the previous case have to go first.
        Journal::shared().clear();
        // The status is 0 in these cases: the tool claims success and the failure has to come from
        // reading its output.
        auto fileManager = scriptedTool(c.output, "", 0);
        // capture gives back the thrown error, or a null pointer when nothing was thrown. Tests
        // here rely on both results.
        ErrorPtr error = capture([&] { blockingWait(fileManager->mountDMG(image)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), kCocoaErrorDomain);
        // Text that cannot be parsed is held to the error domain and the log entry alone; its code
        // and user info are left open. The other cases must give code 256 and name the image.
        if (std::string(c.name) != "not a property list") {
            EXPECT_EQ(error->code(), 256);
            EXPECT_EQ(error->userInfo().at(std::string(kURLErrorKey)), image.absoluteString());
        }
        const auto entries = Journal::shared().entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].kind, "error");
        // The tool wrote no error text in these cases, so the message falls back to "unknown".
        EXPECT_EQ(entries[0].text, "Failed to mount DMG, attach error message: unknown");
        EXPECT_EQ(entries[0].function, "mountDMG(at:)");
    }
}

// The exit status becomes the error's code and the description is a fixed text. What the tool said
// on standard error goes to the Journal, unmodified down to its trailing line break.
TEST_F(InstallerFileManagerTest, FailedAttachIsAnHDIUtilErrorWithTheToolsMessage) {
    auto fileManager = scriptedTool("", "hdiutil: attach failed - image not recognized\n", 1);
    ErrorPtr error = capture([&] { blockingWait(fileManager->mountDMG(image)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "HDIUtil");
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->userInfo().at(std::string(kLocalizedDescriptionKey)), "hdiutil attach failed");
    const auto entries = Journal::shared().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text,
              "Failed to mount DMG, attach error message: hdiutil: attach failed - image not recognized\n");
    EXPECT_EQ(entries[0].error->domain(), "HDIUtil");
}

// An attach that never ends is ended at its deadline and fails as a
// refused attach does (the installer then shows its failure screen).
// A tool past its deadline is ended, SIGKILL following when it ignores
// SIGTERM: an attach fails as a refused one does, a detach is logged.
TEST_F(InstallerFileManagerTest, AToolPastItsDeadlineIsEndedAndItsStepFails) {
    struct Case {
        bool attach;
        const char* script;
    };
    // exec replaces the shell with sleep, so a signal sent to the tool's process reaches the sleep
    // itself and no child is left behind holding the pipes. In the third script the ignored
    // SIGTERM is inherited across exec, so sleep ignores it too and SIGKILL is needed.
    for (const Case& c : {Case{true, "#!/bin/sh\nexec sleep 600\n"}, Case{false, "#!/bin/sh\nexec sleep 600\n"},
                          Case{true, "#!/bin/sh\ntrap '' TERM\nexec sleep 600\n"}}) {
        SCOPED_TRACE(std::string(c.attach ? "attach " : "detach ") + c.script);
        Journal::shared().clear();
        const auto tool = root / "hdiutil";
        writeFile(tool, c.script);
        fs::permissions(tool, fs::perms::owner_all);
        InstallerFileManagerConfiguration configuration;
        configuration.diskImageToolPath = tool;
        // Short enough to keep the test quick, against a tool that would otherwise sleep for 600
        // seconds.
        configuration.attachDeadline = std::chrono::milliseconds(300);
        configuration.detachDeadline = std::chrono::milliseconds(300);
        auto fileManager = std::make_shared<DefaultInstallerFileManager>(configuration);
        if (c.attach) {
            ErrorPtr error = capture([&] { blockingWait(fileManager->mountDMG(image)); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), "HDIUtil");
            EXPECT_EQ(error->userInfo().at(std::string(kLocalizedDescriptionKey)), "hdiutil attach failed");
        } else {
            // There is no capture here on purpose: a detach past its deadline must return
            // normally, and an exception would fail the test.
            blockingWait(fileManager->detachDMG(URL::fileURL("/Volumes/Kavel")));
        }
        const auto entries = Journal::shared().entries();
        ASSERT_EQ(entries.size(), 1u);
        // The deadline is reported in whole seconds, so 300 ms appears as "0 s".
        EXPECT_EQ(entries[0].text, std::string(c.attach ? "Failed to mount DMG, attach" : "Failed to detach DMG, detach") +
                                       " error message: the tool did not finish within 0 s");
    }
}

TEST(InstallerAttachDeadline, GrowsWithTheImage) {
    using std::chrono::minutes;
    EXPECT_EQ(InstallerFileManagerConfiguration::attachDeadlineFor(0), minutes(3));
    // 300 shifted left by 20 is 300 MiB, which earns two minutes more than an empty image. The
    // extra time is not proportional to size: at that rate 2 GiB would get more than 16 minutes,
    // but the next line expects 7.
    EXPECT_EQ(InstallerFileManagerConfiguration::attachDeadlineFor(300u << 20), minutes(5));
    // The operand is widened before the shift because 2 << 30 does not fit a 32-bit int. The
    // result, 2 GiB, equals the default limit DefaultDownloadTask puts on an image.
    EXPECT_EQ(InstallerFileManagerConfiguration::attachDeadlineFor(std::uintmax_t{2} << 30), minutes(7));
}

// The error text is 1 MiB, while a Linux pipe holds 64 KiB by default. A reader that waited for
// the end of standard output before draining standard error would deadlock: the script blocks
// writing its error text and so keeps its standard output open.
TEST_F(InstallerFileManagerTest, ChattyToolDoesNotBlockOnAFullPipe) {
    // Far more standard error than a pipe holds, written before the output.
    auto fileManager = scriptedTool(attachOutput({entity(PropertyList("/Volumes/Kavel"))}), std::string(1 << 20, 'x'), 0);
    EXPECT_EQ(blockingWait(fileManager->mountDMG(image)).path(), "/Volumes/Kavel");
}

// A tool that cannot be started is a different failure from one that runs and refuses. The error
// comes from the Cocoa domain, not "HDIUtil", and no Journal entry is made.
TEST_F(InstallerFileManagerTest, MissingToolIsThrownUnlogged) {
    InstallerFileManagerConfiguration configuration;
    configuration.diskImageToolPath = root / "no-such-tool";
    DefaultInstallerFileManager fileManager(configuration);
    ErrorPtr error = capture([&] { blockingWait(fileManager.mountDMG(image)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), kCocoaErrorDomain);
    EXPECT_TRUE(Journal::shared().entries().empty());
    // Detach throws in this case as well, although it merely logs when the tool runs and exits
    // with a failure.
    EXPECT_TRUE(capture([&] { blockingWait(fileManager.detachDMG(URL::fileURL("/Volumes/X"))); }));
}

// A refused detach is logged with the tool's message, never thrown.
TEST_F(InstallerFileManagerTest, ARefusedDetachIsLoggedNotThrown) {
    // These arguments shape the attach answer only; the script's detach branch has its own fixed
    // reply.
    auto fileManager = scriptedTool("", "", 0);
    EXPECT_FALSE(capture([&] { blockingWait(fileManager->detachDMG(URL::fileURL("/Volumes/Kavel 1"))); }));
    EXPECT_THAT(toolArguments(), ::testing::ElementsAre("detach", "/Volumes/Kavel 1"));
    const auto entries = Journal::shared().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, "error");
    // Only standard error is quoted. The "detaching" that the script prints on standard output
    // must not appear.
    EXPECT_EQ(entries[0].text, "Failed to detach DMG, detach error message: refused\n");
    EXPECT_EQ(entries[0].function, "detachDMG(at:)");
    ASSERT_TRUE(entries[0].error);
    EXPECT_EQ(entries[0].error->domain(), "HDIUtil");
    EXPECT_EQ(entries[0].error->code(), 16);
}

TEST_F(InstallerFileManagerTest, FindsTheFirstEntryEndingInApp) {
    DefaultInstallerFileManager fileManager;
    const auto volume = root / "volume";
    fs::create_directories(volume / "Browser.app" / "Contents");
    writeFile(volume / "ReadMe.txt", "hi");
    // Disk images commonly carry such a link. Its name ends in "tions", so it is no candidate.
    fs::create_directory_symlink("/tmp", volume / "Applications");
    const auto found = blockingWait(fileManager.findApplicationBundle(URL::fileURL(volume.string(), true)));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), (volume / "Browser.app").string());
    EXPECT_TRUE(found->hasDirectoryPath());

    const auto other = root / "other";
    fs::create_directories(other);
    // The match is on the suffix "app" without a dot, and the type of the entry is not looked at:
    // an empty regular file is found too. Refusing it is left to copyApplication.
    writeFile(other / "Myapp", "");
    EXPECT_EQ(blockingWait(fileManager.findApplicationBundle(URL::fileURL(other.string(), true)))->path(),
              (other / "Myapp").string());

    const auto none = root / "none";
    fs::create_directories(none);
    writeFile(none / "app.txt", "");
    // A folder without a match gives an empty result, whereas a folder that does not exist, on the
    // next line, raises an error.
    EXPECT_FALSE(blockingWait(fileManager.findApplicationBundle(URL::fileURL(none.string(), true))));
    EXPECT_TRUE(capture([&] { blockingWait(fileManager.findApplicationBundle(URL::fileURL((root / "gone").string()))); }));
}

// One image always gives one bundle: the first matching name in name
// order, however the file system stores the folder.
TEST_F(InstallerFileManagerTest, TheBundleIsTheFirstMatchingNameInNameOrder) {
    struct Case {
        std::vector<std::string> made;  // in this order
        std::string expected;
    };
    // The names are created out of order so that returning entries as the directory lists them is
    // likely to fail. The last case shows that the comparison is case-sensitive: "C.app" comes
    // before "a.app" because capital letters sort before small ones. In the third, "Mapp" is a
    // candidate as well but sorts after "Browser.app".
    const Case cases[] = {
        {{"Kavel.app", "Beta.app", "Zed.app"}, "Beta.app"},
        {{"Zed.app", "Kavel.app", "Applications", "Beta.app", "README.txt"}, "Beta.app"},
        {{"zz.app", "Helper.app", "Browser.app", "aa.txt", "Mapp"}, "Browser.app"},
        {{"b.app", "C.app", "a.app"}, "C.app"},
    };
    DefaultInstallerFileManager fileManager;
    int n = 0;
    for (const auto& c : cases) {
        const auto volume = root / ("volume-" + std::to_string(n++));
        fs::create_directories(volume);
        for (const auto& name : c.made) {
            // The remaining names, "Mapp" among them, become empty files.
            if (name.ends_with(".app")) {
                fs::create_directories(volume / name);
            } else {
                writeFile(volume / name, "");
            }
        }
        const auto found = blockingWait(fileManager.findApplicationBundle(URL::fileURL(volume.string(), true)));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->lastPathComponent(), c.expected);
    }
}

// A bundle as images hold one: Contents/Info.plist naming
// Contents/MacOS/Browser, an executable script.
fs::path makeBundle(const fs::path& bundle) {
    fs::create_directories(bundle / "Contents" / "MacOS");
    writeFile(bundle / "Contents" / "Info.plist",
              PropertyList(PropertyList::Dictionary{{"CFBundleExecutable", "Browser"}}).xmlData());
    writeFile(bundle / "Contents" / "MacOS" / "Browser", "#!/bin/sh\n");
    // Set explicitly because the stream creates the file without execute permission, and because
    // the copy test later compares these exact bits.
    fs::permissions(bundle / "Contents" / "MacOS" / "Browser", fs::perms(0755));
    return bundle;
}

// An image's entry that is no application is refused before anything is
// copied: the installed bundle stays as it was and nothing else is made.
TEST_F(InstallerFileManagerTest, WhatIsNoApplicationBundleIsRefusedAndNothingIsCopied) {
    using Reason = InstallerError::ApplicationBundleInvalid::Reason;
    struct Case {
        const char* name;
        // Creates the faulty entry at the given path, which does not exist yet; only its parent
        // folder does.
        std::function<void(const fs::path& bundle)> make;
        Reason reason;
    };
    // Overwrites the dictionary of an existing bundle so that it names another executable.
    // Contents must already be there.
    const auto info = [](const fs::path& bundle, const std::string& executable) {
        writeFile(bundle / "Contents" / "Info.plist",
                  PropertyList(PropertyList::Dictionary{{"CFBundleExecutable", executable}}).xmlData());
    };
    // A complete, valid bundle outside the volumes. Cases that link to it can therefore fail only
    // because of the link, not because the target is broken.
    const fs::path elsewhere = makeBundle(root / "elsewhere" / "Browser.app");
    // A link in place of the bundle is reported as symbolicLink whether or not its target exists,
    // so the entry must be examined without following it. Faults inside a real directory,
    // including links there, come out as executableMissing.
    const Case cases[] = {
        {"a link to a bundle out of the volume", [&](const fs::path& b) { fs::create_directory_symlink(elsewhere, b); },
         Reason::symbolicLink},
        {"a dangling link", [](const fs::path& b) { fs::create_symlink("/nonexistent/Browser.app", b); },
         Reason::symbolicLink},
        {"a file", [](const fs::path& b) { writeFile(b, "#!/bin/sh\n"); }, Reason::notADirectory},
        {"no executable", [](const fs::path& b) { makeBundle(b); fs::remove(b / "Contents" / "MacOS" / "Browser"); },
         Reason::executableMissing},
        {"no information dictionary", [](const fs::path& b) { makeBundle(b); fs::remove(b / "Contents" / "Info.plist"); },
         Reason::executableMissing},
        {"the executable not executable",
         [](const fs::path& b) { makeBundle(b); fs::permissions(b / "Contents" / "MacOS" / "Browser", fs::perms(0644)); },
         Reason::executableMissing},
        {"the executable a link out",
         [](const fs::path& b) {
             makeBundle(b);
             fs::remove(b / "Contents" / "MacOS" / "Browser");
             // The target exists and can be executed, so a check that followed the link would
             // wrongly accept the bundle.
             fs::create_symlink("/bin/sh", b / "Contents" / "MacOS" / "Browser");
         },
         Reason::executableMissing},
        {"Contents a link",
         [&](const fs::path& b) { fs::create_directories(b); fs::create_directory_symlink(elsewhere / "Contents", b / "Contents"); },
         Reason::executableMissing},
        {"the executable named by a path", [&](const fs::path& b) { makeBundle(b); info(b, "../../../elsewhere/Browser.app/Contents/MacOS/Browser"); },
         Reason::executableMissing},
        {"the dictionary a pipe",
         [](const fs::path& b) {
             makeBundle(b);
             fs::remove(b / "Contents" / "Info.plist");
             // Opening a pipe for reading blocks until someone opens it for writing, and nobody
             // does here. A check that opened the dictionary without first looking at its type
             // would hang the test.
             ASSERT_EQ(::mkfifo((b / "Contents" / "Info.plist").c_str(), 0644), 0);
         },
         Reason::executableMissing},
    };
    DefaultInstallerFileManager fileManager;
    const auto applications = root / "Applications";
    makeBundle(applications / "Browser.app");
    // The marker exists in the installed bundle alone. If it is still there after a refusal, the
    // bundle was not replaced.
    writeFile(applications / "Browser.app" / "old", "old");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto volume = root / ("volume-" + std::to_string(n++));
        fs::create_directories(volume);
        c.make(volume / "Browser.app");
        // The URL is marked as a directory even where the entry is a file or a link, so the
        // verdict has to come from the disk and not from the URL.
        const URL entry = URL::fileURL((volume / "Browser.app").string(), true);
        ErrorPtr error = capture([&] {
            blockingWait(fileManager.copyApplication(entry, URL::fileURL(applications.string(), true)));
        });
        ASSERT_TRUE(error);
        const auto* refused = error->as<InstallerError>();
        ASSERT_NE(refused, nullptr) << error->description();
        // Compares the URL as well as the reason, so the error must name the entry on the volume.
        EXPECT_EQ(*refused, InstallerError::applicationBundleInvalid(entry, c.reason));
        // Listing the folder also catches a temporary copy left beside the installed bundle, which
        // checking the marker would miss.
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(applications)) names.push_back(item.path().filename().string());
        EXPECT_THAT(names, ::testing::ElementsAre("Browser.app"));
        EXPECT_EQ(readFile(applications / "Browser.app" / "old"), "old");
    }

    // A flat bundle (information dictionary and executable at its top) is one.
    const auto flat = root / "flat" / "Browser.app";
    fs::create_directories(flat);
    writeFile(flat / "Info.plist", PropertyList(PropertyList::Dictionary{{"CFBundleExecutable", "run"}}).xmlData());
    writeFile(flat / "run", "#!/bin/sh\n");
    fs::permissions(flat / "run", fs::perms(0755));
    // Calls the check directly, without a copy, since acceptance of the flat layout is the point
    // here.
    EXPECT_NO_THROW(checkApplicationBundle(URL::fileURL(flat.string(), true)));
}

TEST_F(InstallerFileManagerTest, CopyReplacesTheOldBundleOnlyOnceTheNewOneIsComplete) {
    DefaultInstallerFileManager fileManager;
    const auto source = makeBundle(root / "volume" / "Browser.app");
    // The target is relative to Contents, so the link still resolves after the bundle has moved.
    // The copy must keep it as a link with the same text, not turn it into a second file.
    fs::create_symlink("MacOS/Browser", source / "Contents" / "Current");
    const auto applications = root / "Applications";
    fs::create_directories(applications / "Browser.app");
    writeFile(applications / "Browser.app" / "old", "old");

    const URL installed = blockingWait(
        fileManager.copyApplication(URL::fileURL(source.string(), true), URL::fileURL(applications.string(), true)));
    EXPECT_EQ(installed.path(), (applications / "Browser.app").string());
    // The marker from the old bundle must be gone: the new bundle takes its place and is not
    // merged into it.
    EXPECT_FALSE(fs::exists(applications / "Browser.app" / "old"));
    EXPECT_TRUE(fs::is_symlink(applications / "Browser.app" / "Contents" / "Current"));
    EXPECT_EQ(fs::read_symlink(applications / "Browser.app" / "Contents" / "Current"), "MacOS/Browser");
    // The mask keeps the read, write and execute bits and drops set-user-ID, set-group-ID and
    // sticky.
    EXPECT_EQ(fs::status(applications / "Browser.app" / "Contents" / "MacOS" / "Browser").permissions() & fs::perms::all,
              fs::perms(0755));

    // A copy that fails leaves the installed bundle as it was, and no partial copy.
    ErrorPtr error = capture([&] {
        // The source does not exist, so the copy fails after an earlier one succeeded. The target
        // folder must then still hold the one installed bundle and nothing else.
        blockingWait(fileManager.copyApplication(URL::fileURL((root / "volume" / "Missing.app").string(), true),
                                                 URL::fileURL(applications.string(), true)));
    });
    EXPECT_TRUE(error);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(applications)) names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::ElementsAre("Browser.app"));
}

TEST_F(InstallerFileManagerTest, ConfiguredApplicationsFoldersAreCreated) {
    // Without an information dictionary the built-in defaults apply.
    InstallerFileManagerConfiguration configuration = InstallerFileManagerConfiguration::fromInfoDictionary(nullptr);
    EXPECT_EQ(configuration.diskImageToolPath, "/usr/bin/hdiutil");
    PropertyList::Dictionary info;
    info.set("NVKDiskImageToolPath", (root / "tool").string());
    info.set("NVKApplicationsDirectory", (root / "system" / "Applications").string());
    // A relative path is not accepted as a folder setting; the option stays empty, as checked
    // below.
    info.set("NVKUserApplicationsDirectory", "relative/ignored");
    configuration = InstallerFileManagerConfiguration::fromInfoDictionary(&info);
    EXPECT_EQ(configuration.diskImageToolPath, root / "tool");
    EXPECT_FALSE(configuration.userApplicationsDirectory);

    DefaultInstallerFileManager fileManager(configuration);
    // Neither "system" nor "Applications" exists yet, so asking for the folder has to create both
    // levels.
    const URL local = blockingWait(fileManager.applicationsDirectory(FileManager::SearchPathDomainMask::localDomainMask));
    EXPECT_EQ(local.path(), (root / "system" / "Applications").string());
    EXPECT_TRUE(fs::is_directory(root / "system" / "Applications"));

    // The same path SetUp wrote the image to, so the first removal has a file to delete. The
    // second finds nothing and must raise an error instead of passing silently.
    const URL removed = URL::fileURL((root / "Kavel Download.dmg").string());
    blockingWait(fileManager.removeItem(removed));
    EXPECT_FALSE(fs::exists(removed.path()));
    EXPECT_TRUE(capture([&] { blockingWait(fileManager.removeItem(removed)); }));
}

TEST_F(InstallerFileManagerTest, ProjectDiskImageToolReportsAFailedAttach) {
    const fs::path tool = fs::path(NVK_TEST_TOOL_DIR) / "hdiutil";
    // The tool is a separate build product, so its absence skips the test rather than failing it.
    if (!fs::exists(tool)) GTEST_SKIP() << "the disk-image tool is not built";
    InstallerFileManagerConfiguration configuration;
    configuration.diskImageToolPath = tool;
    DefaultInstallerFileManager fileManager(configuration);
    // The image holds just the five bytes "image", which no disk-image tool can attach.
    ErrorPtr error = capture([&] { blockingWait(fileManager.mountDMG(image)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "HDIUtil");
    EXPECT_NE(error->code(), 0);
    const auto entries = Journal::shared().entries();
    ASSERT_EQ(entries.size(), 1u);
    // The exact wording belongs to the tool. What matters is that its own message reached the
    // Journal in place of the fallback.
    EXPECT_NE(entries[0].text, "Failed to mount DMG, attach error message: unknown");
}

}  // namespace nvk::test::default_installer_file_manager_tests
