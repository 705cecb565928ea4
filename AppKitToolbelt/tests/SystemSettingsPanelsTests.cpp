/*
 * Checks how links to panes of the other platform's system settings lead to programs of the Linux
 * desktop. A link maps to a list of candidates, each a program with its arguments, in order of
 * preference. The first candidate that the program lookup finds is started through the workspace,
 * and a callback reports whether anything opened. The lookup is passed in by the tests, or
 * searches PATH when the general workspace operations are used.
 */
#include "nvk/InstallerURLs.h"
#include "nvk/SystemSettingsPanels.h"
#include "nvk/WorkspaceOpening.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace system_settings_panels_tests {

using namespace nvk::URLs::SystemSettings;
using nvk::NSWorkspace;
using nvk::URL;
using Panels = std::vector<DesktopPanel>;

// Records what would be started instead of starting it.
class RecordingWorkspace : public NSWorkspace {
public:
    // The path and arguments of each start, in the order they were made.
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    int opens = 0;

    // Counts the call and reports an error, so a link that wrongly took this route would show up
    // twice: in the counter and as a false result.
    void open(const URL&, const OpenConfiguration&, OpenCompletion completion) override {
        ++opens;
        if (completion) completion(nullptr, std::make_shared<nvk::Error>("Test", 1));
    }
    void openExecutable(const std::string& path, const OpenConfiguration& configuration,
                        OpenCompletion completion) override {
        started.emplace_back(path, configuration.arguments);
        // An application and no error stand for success, so the caller goes on to report that the
        // link was opened.
        if (completion) completion(std::make_shared<const nvk::NSRunningApplication>(nvk::NSRunningApplication::Description{}), nullptr);
    }
};

// Makes a lookup from program names to paths. The map is captured by value, so the function stays
// valid after the argument is gone.
ProgramLookup installed(std::map<std::string, std::string> programs) {
    return [programs](const std::string& name) -> std::optional<std::string> {
        auto it = programs.find(name);
        if (it == programs.end()) return std::nullopt;
        return it->second;
    };
}

TEST(SystemSettingsPanelsTests, EachPaneMapsToTheDesktopsPanelOrToNone) {
    const DesktopPanel kdeNotifications{"systemsettings", {"kcm_notifications"}};
    // The panels are compared as whole lists, so their order is checked too; it decides which
    // program wins when several are installed.
    struct Case {
        URL link;
        Panels panels;
    } cases[] = {
        {microphonePrivacy(), {{"gnome-control-center", {"microphone"}}}},
        {notifications(), {{"gnome-control-center", {"notifications"}}, kdeNotifications}},
        {photosPrivacy(), {}},
        {locationServicesPrivacy(), {{"gnome-control-center", {"location"}}}},
        {cameraPrivacy(), {{"gnome-control-center", {"camera"}}}},
        {localization(), {{"gnome-control-center", {"region"}}, {"systemsettings", {"kcm_regionandlang"}}}},
        {screenCapturePrivacy(), {}},
        {accessibilityPrivacy(), {}},
        {softwareUpdate(), {{"gnome-software", {"--mode=updates"}}, {"plasma-discover", {"--mode", "update"}}}},
        {audioCapturePrivacy(), {}},
    };
    for (const auto& c : cases) {
        // Being a deep link and having a panel are separate questions: photosPrivacy is recognised
        // as a link and still maps to an empty list.
        EXPECT_TRUE(isDeepLink(c.link)) << c.link.absoluteString();
        EXPECT_EQ(desktopPanels(c.link), c.panels) << c.link.absoluteString();
    }
    const URL web = *URL::parse("https://quorrel.example/settings");
    EXPECT_FALSE(isDeepLink(web));
    EXPECT_TRUE(desktopPanels(web).empty());
    // A pane this list does not know.
    EXPECT_TRUE(desktopPanels(*URL::parse("x-apple.systempreferences:com.apple.preference.battery")).empty());
}

TEST(SystemSettingsPanelsTests, TheFirstInstalledProgramOpensAndNoneOpensNothing) {
    // Each case gives the programs taken as installed and the one start expected from them. With
    // only systemsettings present, the notifications link passes over its first candidate and
    // starts the second with kcm_notifications. For the camera the same program does not help,
    // because that link lists only gnome-control-center.
    struct Case {
        const char* what;
        URL link;
        std::map<std::string, std::string> programs;
        std::vector<std::pair<std::string, std::vector<std::string>>> started;
    } cases[] = {
        {"GNOME", notifications(), {{"gnome-control-center", "/usr/bin/gnome-control-center"}},
         {{"/usr/bin/gnome-control-center", {"notifications"}}}},
        {"both: the first wins",
         localization(),
         {{"gnome-control-center", "/usr/bin/gnome-control-center"}, {"systemsettings", "/usr/bin/systemsettings"}},
         {{"/usr/bin/gnome-control-center", {"region"}}}},
        {"KDE", notifications(), {{"systemsettings", "/usr/bin/systemsettings"}},
         {{"/usr/bin/systemsettings", {"kcm_notifications"}}}},
        {"updates on KDE", softwareUpdate(), {{"plasma-discover", "/usr/bin/plasma-discover"}},
         {{"/usr/bin/plasma-discover", {"--mode", "update"}}}},
        {"no settings program", cameraPrivacy(), {}, {}},
        {"KDE has no camera panel", cameraPrivacy(), {{"systemsettings", "/usr/bin/systemsettings"}}, {}},
        {"a pane without an equivalent", photosPrivacy(), {{"gnome-control-center", "/usr/bin/gnome-control-center"}}, {}},
    };
    for (const auto& c : cases) {
        RecordingWorkspace workspace;
        std::vector<bool> results;
        openDeepLink(workspace, c.link, [&](bool opened) { results.push_back(opened); }, installed(c.programs));
        EXPECT_EQ(workspace.started, c.started) << c.what;
        // The recording workspace completes inside the call, so the result is there already.
        // Comparing the whole list also catches a callback that never runs or runs twice.
        EXPECT_EQ(results, std::vector<bool>{!c.started.empty()}) << c.what;
        EXPECT_EQ(workspace.opens, 0) << c.what << ": the other platform's link is never handed to the desktop";
        // Asking for the installed panel has to agree with what opening the link just did.
        EXPECT_EQ(installedPanel(c.link, installed(c.programs)).has_value(), !c.started.empty()) << c.what;
    }
}

// Through the workspace operations, with the settings program found on PATH.
TEST(SystemSettingsPanelsTests, TheWorkspaceOperationsOpenTheDesktopsPanel) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("settings-panels-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto program = folder / "gnome-control-center";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // gets the execute permission that a search for programs looks for.
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    // Copied into a string, because the pointer from getenv may not survive the setenv calls
    // below. An unset PATH is kept as an empty one.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";

    // PATH holds just the test folder in the first pass, so a settings program installed on the
    // machine cannot be picked up. In the second pass it names no real folder, and nothing is
    // found.
    for (const bool present : {true, false}) {
        ::setenv("PATH", present ? folder.c_str() : "/nonexistent", 1);
        RecordingWorkspace workspace;
        std::vector<bool> results;
        nvk::openURL(workspace, microphonePrivacy(), [&](bool opened) { results.push_back(opened); });
        EXPECT_EQ(results, std::vector<bool>{present});
        // This only asks and must not start anything: the single start checked below comes from
        // openURL.
        EXPECT_EQ(nvk::applicationURLToOpen(workspace, microphonePrivacy()), present);
        EXPECT_EQ(workspace.opens, 0);
        if (present) {
            ASSERT_EQ(workspace.started.size(), 1u);
            EXPECT_EQ(workspace.started[0].first, program.string());
            EXPECT_EQ(workspace.started[0].second, std::vector<std::string>{"microphone"});
        } else {
            EXPECT_TRUE(workspace.started.empty());
        }
    }
    ::setenv("PATH", savedPath.c_str(), 1);
    std::filesystem::remove_all(folder);
}

}  // namespace system_settings_panels_tests
