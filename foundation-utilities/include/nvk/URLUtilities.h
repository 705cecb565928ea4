#pragma once
// Classifying links and adding or removing query items. "Host" is the
// URL's host as written (percent-encoded form); a URL without a host fails
// every host test, and so does one whose host a browser would read
// differently: an authority holding a backslash (where the web's URL
// rules end it), a control character or a space, or a host that is no
// plain name (an escape of an ASCII character, "@", and the like). Pure functions of their arguments (the host lists come
// from URLHosts, the home folder from the file manager).
//
// appendingQueryItems encodes each name and value with
// percentEncodedForURLQuery, drops items without a value or whose name
// cannot be encoded, joins the rest with "&" and appends them to the
// existing query (after an "&"; an existing empty query gives a leading
// "&"). The query is set on the URL's components, so it always lands
// before the fragment.

#include "nvk/URL.h"
#include "nvk/URLComponents.h"
#include "nvk/URLHosts.h"
#include "nvk/UTType.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

// Scheme "https" or "http", any case.
bool isWebURL(const URL& url);
// The host is an own domain or a subdomain of one at any depth.
bool isOwnHost(const URL& url, const URLHosts& hosts = URLHosts::current());
// Exactly the help-centre host or "www." + it (case-sensitive).
bool isHelpCentreURL(const URL& url, const URLHosts& hosts = URLHosts::current());
// Exactly the chat web host or "www." + it (case-sensitive).
bool isQuorrelWebURL(const URL& url, const URLHosts& hosts = URLHosts::current());
// The host without one leading "www." (lower case only).
std::optional<std::string> hostWithoutWWW(const URL& url);

// Lower-case host and "/" as the empty path; nothing else changes.
URL normalized(const URL& url);

std::vector<URLQueryItem> queryItems(const URL& url);
std::optional<URL> withoutQueryItems(const URL& url);
// Removes every item with that exact (decoded) name, keeping the others as
// written; no "?" is left when none remain.
std::optional<URL> removingQueryItems(const URL& url, std::string_view name);
std::optional<URL> appendingQueryItems(const URL& url, const std::vector<URLQueryItem>& items);

// Only the unreserved characters stay literal: letters, marks and digits
// of every script and "-_.~"; everything else becomes the percent escapes
// of its UTF-8 bytes. None for text that is not valid UTF-8.
std::optional<std::string> percentEncodedForURLQuery(std::string_view text);

// The percent-encoded path with every occurrence of the home folder's path
// replaced by "~".
std::string abbreviatedPath(const URL& url, const std::filesystem::path& home);
std::string abbreviatedPath(const URL& url);

// The file's content type as the shared MIME-info database guesses it from
// its name ("inode/directory" for folders); throws the file system's error
// when nothing is there.
std::optional<UTType> contentType(const URL& url);

}  // namespace nvk
