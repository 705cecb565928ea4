#pragma once
// What a task loads: the URL, the HTTP method, extra header fields, an
// optional body and an optional per-request idle time-out that overrides
// the session's. A plain value.
//
// A method that is not an HTTP token, or a header field whose name is not
// a token or whose value holds a line break or NUL, fails the task with
// badURL before anything is sent: such text would otherwise change the
// request's framing.

#include "nvk/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvk {

struct URLRequest {
    explicit URLRequest(URL requestURL) : url(std::move(requestURL)) {}

    // The value of a header field, the name compared without letter case;
    // the values of a repeated field are joined with ",".
    std::optional<std::string> value(std::string_view headerField) const;
    // Replaces every field of that name (a null value removes them).
    void setValue(std::optional<std::string> value, std::string_view headerField);
    // Adds one more field of that name.
    void addValue(std::string value, std::string_view headerField);

    URL url;
    // Sent as given; "HEAD" loads no body.
    std::string httpMethod = "GET";
    // Sent as given, after the session's own fields.
    std::vector<std::pair<std::string, std::string>> httpHeaderFields;
    // Sent with a Content-Length. Upload tasks send their own body instead.
    std::optional<std::vector<std::uint8_t>> httpBody;
    // Seconds without any data before the task fails with timedOut.
    std::optional<double> timeoutInterval;
    // A redirect answer is followed (up to 16 hops) unless this is false;
    // then the 3xx response completes the task. A 303 goes on as a GET
    // without the body (a HEAD stays a HEAD), a 301 or 302 turns a POST
    // into a GET without the body, and otherwise method and body stay. A
    // hop to another origin goes without Authorization, Cookie and the
    // fields named below; cookies of the session's store are chosen again
    // for each hop. An https load never goes on to http.
    bool followsRedirects = true;
    // Names of fields that go only to the request's own origin (scheme, host
    // and port): a redirect to another origin sends the next hops without
    // them, as it does without Authorization and Cookie. Keys and device or
    // session identifiers belong here.
    std::vector<std::string> originBoundHeaderFields;
    // Names of fields that tell whose request this is beyond Authorization
    // and Cookie (an account or workspace identifier): a response cache
    // keeps an answer for these values and serves it to no request with
    // others (URLCache.h). Set by the layer that adds those fields.
    std::vector<std::string> cacheKeyHeaderFields;
};

}  // namespace nvk
