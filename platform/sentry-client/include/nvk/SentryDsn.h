#pragma once
// A data source name: <scheme>://<public key>@<host>[:port][/path]/<project>.
// The public key is a credential of the build: it is put in the
// authentication header and never logged. The old form's secret
// ("key:secret@") is not kept at all.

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
    // The DSN with the public key only (an old form's secret is dropped
    // when parsed): what the envelope header carries.
    std::string text;

    // None for text that is not a DSN (no key, no project, not http/https).
    static std::optional<Dsn> parse(std::string_view text);

    // <scheme>://<host><path>/api/<project>/envelope/
    std::string envelopeEndpoint() const;
    // The "X-Sentry-Auth" header value.
    std::string authHeader(std::string_view clientName) const;
};

}  // namespace nvk::sentry
