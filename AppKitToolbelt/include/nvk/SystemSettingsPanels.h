#pragma once
// The desktop's own settings for the System Settings deep links of
// InstallerURLs.h. The links keep their literals, which name panes of
// another platform's settings application that nothing on this desktop
// opens; opening one here starts the desktop's settings application on the
// matching panel instead: GNOME Settings ("gnome-control-center <panel>"),
// KDE System Settings ("systemsettings <module>"), and for software updates
// GNOME Software or Discover on their updates page, the first of them
// installed (found on PATH). A pane without an equivalent on these desktops
// (photos, screen capture, accessibility and audio capture permissions: the
// desktop asks through its portals when an application needs them), or a
// desktop with none of these programs, opens nothing: the call logs on the
// "toolbelt" log and reports false, with nothing shown to the user.
//
// Main thread or any thread; nothing is kept between calls.

#include "nvk/NSWorkspace.h"
#include "nvk/URL.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nvk::URLs::SystemSettings {

// A program and its arguments that show one pane.
struct DesktopPanel {
    std::string program;
    std::vector<std::string> arguments;
    bool operator==(const DesktopPanel&) const = default;
};

// Whether url is one of the deep links (the settings scheme).
bool isDeepLink(const URL& url);
// The candidates for a deep link, in order of preference; empty for a pane
// without an equivalent or a URL that is not a deep link.
std::vector<DesktopPanel> desktopPanels(const URL& deepLink);

// The executable's path for a program name; none when not installed.
using ProgramLookup = std::function<std::optional<std::string>(const std::string& program)>;
// Searches PATH (GLib's lookup).
std::optional<std::string> findProgramOnPath(const std::string& program);

// The first installed candidate, its program resolved to a path.
std::optional<DesktopPanel> installedPanel(const URL& deepLink, const ProgramLookup& lookup = findProgramOnPath);

// Starts the installed panel through the workspace (detached, the launch
// environment); completion, when given, gets true once it started. No
// panel: logged, completion(false).
void openDeepLink(NSWorkspace& workspace, const URL& deepLink, std::function<void(bool)> completion,
                  const ProgramLookup& lookup = findProgramOnPath);

}  // namespace nvk::URLs::SystemSettings
