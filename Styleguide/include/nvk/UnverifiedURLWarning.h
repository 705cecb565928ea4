#pragma once
// The warning a screen shows before it opens a link that is not verified:
// the standard confirmation dialog over an optional URL item, with a fixed
// title, a message that explains the risk and links to a help article, the
// link itself in a readable form (at most 4 lines until clicked), and two
// actions, open and copy, which hand the URL to the caller's closures.

#include <functional>
#include <optional>
#include <string>

#include "nvk/Reference.h"
#include "nvk/URL.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

// The help centre's address (scheme and host) is configuration: by default
// "https://help." and the main website's host (WebHosts, from the bundle's
// information dictionary); an application may set another. The article's
// path is fixed.
void setHelpCenterBaseURL(std::string baseURL);
// The article's absolute string.
std::string unverifiedLinkHelpArticleURL();

// The readable link: the scheme (or "http") and "://"; the host, bold; then
// ":port", the path, "#fragment" and "?query" (decoded), in that order.
// Bidirectional controls (marks, embeddings, overrides, isolates), line
// separators, C0 and C1 controls, every format or default-ignorable
// character (zero-width space, word joiner, soft hyphen, byte-order mark
// and the like, which draw nothing) and bytes that are not UTF-8 are shown
// percent-encoded, so a link's text cannot be reordered or hidden.
struct UnverifiedLinkText {
    std::string scheme;
    std::string host;
    std::string rest;
};
UnverifiedLinkText unverifiedLinkText(const URL& url);

ui::View unverifiedURLWarning(ui::View content, ui::Binding<std::optional<Reference<URL>>> url,
                              std::function<void(const URL&)> openURL, std::function<void(const URL&)> copyURL);

}  // namespace nvk
