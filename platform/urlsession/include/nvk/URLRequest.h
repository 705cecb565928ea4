#pragma once
// What a task loads: the URL, extra header fields and an optional
// per-request idle time-out that overrides the session's. A plain value.

#include "nvk/URL.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nvk {

struct URLRequest {
    explicit URLRequest(URL requestURL) : url(std::move(requestURL)) {}

    URL url;
    // Sent as given, after the session's own fields.
    std::vector<std::pair<std::string, std::string>> httpHeaderFields;
    // Seconds without any data before the task fails with timedOut.
    std::optional<double> timeoutInterval;
};

}  // namespace nvk
