#pragma once
// Whether the desktop's screen reader is on: the GSettings key
// "screen-reader-enabled" of "org.gnome.desktop.a11y.applications" (false
// when the schema or the key is not installed). Every read asks GSettings;
// a change posts kDidChangeNotification on the given centre. GSettings
// delivers its change signals on the thread-default main context of the
// thread that made this object (the main thread's GLib loop in the app);
// reads are safe from any thread.

#include "nvk/DesktopSettingKey.h"
#include "nvk/NotificationCenter.h"

#include <string>

namespace nvk {

class ScreenReaderSetting {
public:
    static constexpr const char* kDidChangeNotification =
        "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";

    explicit ScreenReaderSetting(NotificationCenter& center = NotificationCenter::defaultCenter(),
                                 const std::string& schemaId = "org.gnome.desktop.a11y.applications",
                                 std::string key = "screen-reader-enabled");
    ~ScreenReaderSetting();
    ScreenReaderSetting(const ScreenReaderSetting&) = delete;
    ScreenReaderSetting& operator=(const ScreenReaderSetting&) = delete;

    bool isEnabled() const;
    // Whether the schema and key were found.
    bool isAvailable() const { return setting_.isAvailable(); }

private:
    NotificationCenter& center_;
    DesktopSettingKey setting_;
};

}  // namespace nvk
