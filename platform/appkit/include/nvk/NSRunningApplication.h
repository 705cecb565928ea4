#pragma once
// A running application as the workspace sees it. current() describes this
// process: its localized name is the main bundle's "CFBundleDisplayName",
// else its "CFBundleName", else none. Immutable; safe from any thread.

#include "nvk/URL.h"

#include <memory>
#include <optional>
#include <string>

namespace nvk {

class NSRunningApplication {
public:
    struct Description {
        std::optional<std::string> localizedName;
        std::optional<std::string> bundleIdentifier;
        std::optional<URL> bundleURL;
        std::optional<URL> executableURL;
        int processIdentifier = -1;  // -1 when not known (an application started by the desktop)
    };

    explicit NSRunningApplication(Description d) : d_(std::move(d)) {}

    static std::shared_ptr<const NSRunningApplication> current();

    const std::optional<std::string>& localizedName() const { return d_.localizedName; }
    const std::optional<std::string>& bundleIdentifier() const { return d_.bundleIdentifier; }
    const std::optional<URL>& bundleURL() const { return d_.bundleURL; }
    const std::optional<URL>& executableURL() const { return d_.executableURL; }
    int processIdentifier() const { return d_.processIdentifier; }

private:
    Description d_;
};

}  // namespace nvk
