#pragma once
// A data source name: <scheme>://<public key>@<host>[:port][/path]/<project>.
// The public key is a credential of the build: it is put in the
// authentication header and never logged.

#include <optional>
#include <string>
#include <string_view>

namespace nvk::sentry {

struct Dsn {
    std::string scheme;
    std::string publicKey;
    std::string host;  // with ":port" when the DSN has one
    std::string path;  // "" or "/prefix"
    std::string projectId;
    std::string text;

    // None for text that is not a DSN (no key, no project, not http/https).
    static std::optional<Dsn> parse(std::string_view text);

    // <scheme>://<host><path>/api/<project>/envelope/
    std::string envelopeEndpoint() const;
    // The "X-Sentry-Auth" header value.
    std::string authHeader(std::string_view clientName) const;
};

}  // namespace nvk::sentry
