#pragma once
// A data source name: https://<public key>@<host>[:port][/path]/<project>.
// Reports, breadcrumbs and the user's id go to it, so it must be an https
// address: any other scheme is refused.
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

    // None for text that is not a DSN (no key, no project, not https);
    // then why, when given, says which (never quoting the text, which holds
    // the key).
    static std::optional<Dsn> parse(std::string_view text, std::string* why = nullptr);

    // <scheme>://<host><path>/api/<project>/envelope/
    std::string envelopeEndpoint() const;
    // The "X-Sentry-Auth" header value.
    std::string authHeader(std::string_view clientName) const;
};

}  // namespace nvk::sentry
