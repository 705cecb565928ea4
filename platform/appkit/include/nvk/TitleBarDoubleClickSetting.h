#pragma once
// What a double click on a title bar does, in the vocabulary of the
// platform's "AppleActionOnDoubleClick" user default: "Maximize",
// "Minimize", or another value that names no action. The desktop's choice
// is the GSettings key "action-double-click-titlebar" of
// "org.gnome.desktop.wm.preferences": "toggle-maximize" reads "Maximize",
// "minimize" reads "Minimize", every other choice ("none", "menu", "lower",
// "toggle-shade", the one-axis maximizes) is passed on as it is and so
// names no action. None when the schema or key is not installed. Main
// thread only.

#include <functional>
#include <optional>
#include <string>

namespace nvk {

class TitleBarDoubleClickSetting {
public:
    using Reader = std::function<std::optional<std::string>()>;

    // The current value (asks GSettings on every call unless replaced).
    static std::optional<std::string> action();
    // The GSettings reading.
    static std::optional<std::string> desktopAction(const std::string& schemaId = "org.gnome.desktop.wm.preferences",
                                                    const std::string& key = "action-double-click-titlebar");
    // The platform's value for one of the desktop's choices.
    static std::string platformValue(const std::string& desktopChoice);
    // Replaces the reader (tests); null restores the desktop's.
    static void setReader(Reader reader);
};

}  // namespace nvk
