/*
 * Gives the action for a title bar double click, from an installed reader if there is one, else
 * from the desktop's setting translated to platform words.
 */
#include "nvk/TitleBarDoubleClickSetting.h"

#include "nvk/DesktopSettingKey.h"

namespace nvk {

namespace {
TitleBarDoubleClickSetting::Reader& reader() {
    // Allocated once and not deleted, so it stays usable during static destruction.
    static auto* r = new TitleBarDoubleClickSetting::Reader();
    return *r;
}
}  // namespace

std::optional<std::string> TitleBarDoubleClickSetting::action() {
    if (reader()) return reader()();
    return desktopAction();
}

void TitleBarDoubleClickSetting::setReader(Reader r) { reader() = std::move(r); }

std::string TitleBarDoubleClickSetting::platformValue(const std::string& desktopChoice) {
    if (desktopChoice == "toggle-maximize") return "Maximize";
    if (desktopChoice == "minimize") return "Minimize";
    return desktopChoice;
}

std::optional<std::string> TitleBarDoubleClickSetting::desktopAction(const std::string& schemaId, const std::string& key) {
    const auto choice = DesktopSettingKey(schemaId, key).stringValue();
    // An absent setting stays nullopt, distinct from an unknown choice, which passes through
    // unchanged.
    if (!choice) return std::nullopt;
    return platformValue(*choice);
}

}  // namespace nvk
