/*
 * Maps System Settings deep links to the settings programs of Linux desktops and starts the first
 * one installed. A link is cut down to its pane, the pane gives an ordered list of candidates, and
 * a lookup function resolves each program to a path. openDeepLink launches the resolved program
 * and reports the outcome to the optional completion; links with no mapping or no installed
 * program report false.
 */
#include "nvk/SystemSettingsPanels.h"

#include "nvk/Log.h"

#include <glib.h>

#include <memory>
#include <string_view>

namespace nvk::URLs::SystemSettings {
namespace {

constexpr std::string_view kScheme = "x-apple.systempreferences";

const Log& toolbeltLog() {
    // Never deleted, so the log stays usable while other statics are being destroyed at exit.
    static const Log* log = new Log("toolbelt");
    return *log;
}

DesktopPanel gnome(std::string panel) { return {"gnome-control-center", {std::move(panel)}}; }
DesktopPanel kde(std::string module) { return {"systemsettings", {std::move(module)}}; }

}  // namespace

bool isDeepLink(const URL& url) { return url.scheme() == kScheme; }

std::vector<DesktopPanel> desktopPanels(const URL& deepLink) {
    // Also guards the substr below, which relies on the text beginning with the scheme.
    if (!isDeepLink(deepLink)) return {};
    // The pane is what follows the scheme: "<pane id>[?<anchor>]".
    const std::string text = deepLink.absoluteString();
    // The scheme has 25 characters and the added 1 skips the colon, so the pane starts at index
    // 26. The view points into the local string above, which must outlive it.
    const std::string_view pane = std::string_view(text).substr(kScheme.size() + 1);
    if (pane == "com.apple.preference.security?Privacy_Microphone") return {gnome("microphone")};
    if (pane == "com.apple.preference.security?Privacy_Camera") return {gnome("camera")};
    if (pane == "com.apple.preference.security?Privacy_LocationServices") return {gnome("location")};
    // The order is a preference: installedPanel takes the first candidate whose program is found.
    if (pane == "com.apple.preference.notifications") return {gnome("notifications"), kde("kcm_notifications")};
    if (pane == "com.apple.Localization") return {gnome("region"), kde("kcm_regionandlang")};
    if (pane == "com.apple.preferences.softwareupdate") {
        return {{"gnome-software", {"--mode=updates"}}, {"plasma-discover", {"--mode", "update"}}};
    }
    return {};
}

std::optional<std::string> findProgramOnPath(const std::string& program) {
    // GLib allocates the path and it has to be released with g_free, so it is copied into a string
    // before the holder goes.
    std::unique_ptr<gchar, decltype(&g_free)> path(g_find_program_in_path(program.c_str()), g_free);
    if (!path) return std::nullopt;
    return std::string(path.get());
}

std::optional<DesktopPanel> installedPanel(const URL& deepLink, const ProgramLookup& lookup) {
    // Taken by value, so the bare program name can be replaced with the resolved path; the
    // arguments stay as listed.
    for (auto panel : desktopPanels(deepLink)) {
        if (auto path = lookup(panel.program)) {
            panel.program = std::move(*path);
            return panel;
        }
    }
    return std::nullopt;
}

void openDeepLink(NSWorkspace& workspace, const URL& deepLink, std::function<void(bool)> completion,
                  const ProgramLookup& lookup) {
    const auto panel = installedPanel(deepLink, lookup);
    if (!panel) {
        toolbeltLog().info("No settings panel on this desktop for " + deepLink.absoluteString());
        // With nothing to start, the completion runs before this call returns.
        if (completion) completion(false);
        return;
    }
    NSWorkspace::OpenConfiguration configuration;
    configuration.arguments = panel->arguments;
    // Without a completion no handler is wrapped, since calling an empty function would throw.
    if (!completion) return workspace.openExecutable(panel->program, configuration, nullptr);
    workspace.openExecutable(panel->program, configuration,
                             [completion = std::move(completion)](std::shared_ptr<const NSRunningApplication> app,
                                                                  ErrorPtr error) { completion(app != nullptr && !error); });
}

}  // namespace nvk::URLs::SystemSettings
