#include "nvk/SentryDsn.h"

namespace nvk::sentry {

std::optional<Dsn> Dsn::parse(std::string_view text, std::string* why) {
    const auto refuse = [why](const char* reason) -> std::optional<Dsn> {
        if (why) *why = reason;
        return std::nullopt;
    };
    Dsn dsn;
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) return refuse("The crash-reporting address is not a URL");
    dsn.scheme = std::string(text.substr(0, schemeEnd));
    // Anything but https would send reports and the user's id in clear text.
    if (dsn.scheme != "https") return refuse("The crash-reporting address is not an https address");
    std::string_view rest = text.substr(schemeEnd + 3);
    const auto at = rest.find('@');
    if (at == std::string_view::npos || at == 0) return refuse("The crash-reporting address names no public key");
    std::string_view userInfo = rest.substr(0, at);
    // "key:secret" is an old form; only the public key is used.
    dsn.publicKey = std::string(userInfo.substr(0, userInfo.find(':')));
    rest = rest.substr(at + 1);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return refuse("The crash-reporting address names no project");
    dsn.host = std::string(rest.substr(0, slash));
    std::string_view path = rest.substr(slash);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto lastSlash = path.rfind('/');
    dsn.projectId = std::string(path.substr(lastSlash + 1));
    dsn.path = std::string(path.substr(0, lastSlash));
    if (dsn.publicKey.empty()) return refuse("The crash-reporting address names no public key");
    if (dsn.projectId.empty()) return refuse("The crash-reporting address names no project");
    for (char c : dsn.host + dsn.path + dsn.projectId + dsn.publicKey) {
        // Nothing that would change the endpoint or the header it goes into.
        if (c <= ' ' || c == '?' || c == '#' || c == '@' || c == ',' || c == '"' || c == '\\') {
            return refuse("The crash-reporting address holds a character it may not");
        }
    }
    // Rebuilt without the old form's secret: this text goes on the wire
    // and into the spool.
    dsn.text = dsn.scheme + "://" + dsn.publicKey + "@" + dsn.host + dsn.path + "/" + dsn.projectId;
    return dsn;
}

std::string Dsn::envelopeEndpoint() const {
    return scheme + "://" + host + path + "/api/" + projectId + "/envelope/";
}

std::string Dsn::authHeader(std::string_view clientName) const {
    return "Sentry sentry_version=7, sentry_client=" + std::string(clientName) + ", sentry_key=" + publicKey;
}

}  // namespace nvk::sentry
