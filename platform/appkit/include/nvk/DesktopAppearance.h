#pragma once
// The desktop's light or dark preference: the GSettings key "color-scheme"
// of "org.gnome.desktop.interface" ("prefer-dark" is dark aqua; "default",
// "prefer-light" and a missing schema or key are aqua). While it lives, the
// application's effective appearance follows it: set when made, and again
// on every change GSettings reports. GSettings delivers changes on the
// thread-default main context of the thread that made this object, so
// make it on the main thread (the GTK host makes the process's one).

#include "nvk/DesktopSettingKey.h"
#include "nvk/NSAppearance.h"

#include <memory>
#include <string>

namespace nvk {

class NSApplication;

class DesktopAppearance {
public:
    explicit DesktopAppearance(std::shared_ptr<NSApplication> application,
                               const std::string& schemaId = "org.gnome.desktop.interface",
                               std::string key = "color-scheme");
    ~DesktopAppearance();
    DesktopAppearance(const DesktopAppearance&) = delete;
    DesktopAppearance& operator=(const DesktopAppearance&) = delete;

    NSAppearance appearance() const;
    // Whether the schema and key were found.
    bool isAvailable() const { return setting_.isAvailable(); }

    // The process's one for the shared application, made on first use.
    static DesktopAppearance& shared();

private:
    std::weak_ptr<NSApplication> application_;
    DesktopSettingKey setting_;
};

}  // namespace nvk
