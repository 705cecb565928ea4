#pragma once
// The design system's shared layout widths, and the address of the web
// favicon service that gives a site's small icon.

#include <cstdint>
#include <optional>

#include "nvk/URL.h"

namespace nvk {

struct UIConstants {
    UIConstants() = delete;
    // By the platform the build is for (992 on desktops, 728 elsewhere);
    // decided on first read.
    static double maxContentWidth();
    static constexpr double maxCompactContentWidth = 400;
};

// The information-dictionary key that names the favicon service's host.
inline constexpr const char* kFaviconServiceHostKey = "NVKFaviconServiceHost";

// "https://<host>/s2/favicons?domain=<site host>&sz=<size>" for a web
// (HTTP or HTTPS, any case) URL with a host; none otherwise, and none when
// the information dictionary names no service host.
std::optional<URL> faviconURL(const URL& site, std::int64_t size = 128);

}  // namespace nvk
