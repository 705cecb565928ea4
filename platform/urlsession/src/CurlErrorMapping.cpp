/*
 * Turns a libcurl result into a URLError that keeps curl's own code and message as the underlying
 * error. makeURLErrorForCurlCode first asks hasNetworkPath whether the machine has a default
 * route, since a failed lookup or connect means something different offline, then maps the code
 * through kMappings and picks the matching text. The route check reads the kernel's tables under
 * /proc unless a probe has been installed. That probe pointer is the only mutable state, and it is
 * shared by the whole process.
 */
#include "CurlErrorMapping.h"

#include <atomic>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace nvk::detail {

namespace {

using Code = URLError::Code;

// Searched from the top, and the first match wins, so a second entry for the same curl code would
// have no effect. Several curl codes share one URLError code, so the mapping cannot be reversed;
// the underlying error keeps the distinction. A code without an entry becomes unknown.
constexpr std::array kMappings{
    // Cancelled through cancel(): the transfer is removed, or a callback aborts it.
    CurlErrorMapping{CURLE_ABORTED_BY_CALLBACK, Code::cancelled},
    CurlErrorMapping{CURLE_OPERATION_TIMEDOUT, Code::timedOut},
    CurlErrorMapping{CURLE_URL_MALFORMAT, Code::badURL},
    CurlErrorMapping{CURLE_UNSUPPORTED_PROTOCOL, Code::unsupportedURL},
    // A name that does not resolve while the machine is online.
    CurlErrorMapping{CURLE_COULDNT_RESOLVE_HOST, Code::cannotFindHost},
    CurlErrorMapping{CURLE_COULDNT_RESOLVE_PROXY, Code::cannotFindHost},
    // Refused, unreachable or no answer to the connect.
    CurlErrorMapping{CURLE_COULDNT_CONNECT, Code::cannotConnectToHost},
    // The connection broke after it was made.
    CurlErrorMapping{CURLE_PARTIAL_FILE, Code::networkConnectionLost},
    CurlErrorMapping{CURLE_RECV_ERROR, Code::networkConnectionLost},
    CurlErrorMapping{CURLE_SEND_ERROR, Code::networkConnectionLost},
    CurlErrorMapping{CURLE_GOT_NOTHING, Code::networkConnectionLost},
    CurlErrorMapping{CURLE_HTTP2, Code::networkConnectionLost},
    CurlErrorMapping{CURLE_HTTP2_STREAM, Code::networkConnectionLost},
    CurlErrorMapping{CURLE_TOO_MANY_REDIRECTS, Code::httpTooManyRedirects},
    CurlErrorMapping{CURLE_WEIRD_SERVER_REPLY, Code::badServerResponse},
    CurlErrorMapping{CURLE_BAD_CONTENT_ENCODING, Code::cannotDecodeContentData},
    CurlErrorMapping{CURLE_FILESIZE_EXCEEDED, Code::dataLengthExceedsMaximum},
    CurlErrorMapping{CURLE_WRITE_ERROR, Code::cannotWriteToFile},
    // The upload file ended early or could not be read.
    CurlErrorMapping{CURLE_READ_ERROR, Code::requestBodyStreamExhausted},
    // Trust failures: the chain does not lead to a trusted authority, the
    // name does not match, or a pinned key differs.
    CurlErrorMapping{CURLE_PEER_FAILED_VERIFICATION, Code::serverCertificateUntrusted},
    CurlErrorMapping{CURLE_SSL_CACERT_BADFILE, Code::serverCertificateUntrusted},
    CurlErrorMapping{CURLE_SSL_ISSUER_ERROR, Code::serverCertificateUntrusted},
    CurlErrorMapping{CURLE_SSL_INVALIDCERTSTATUS, Code::serverCertificateUntrusted},
    CurlErrorMapping{CURLE_SSL_PINNEDPUBKEYNOTMATCH, Code::serverCertificateUntrusted},
    // The handshake itself failed (protocol versions, ciphers, alerts).
    CurlErrorMapping{CURLE_SSL_CONNECT_ERROR, Code::secureConnectionFailed},
    CurlErrorMapping{CURLE_SSL_CIPHER, Code::secureConnectionFailed},
    CurlErrorMapping{CURLE_SSL_CERTPROBLEM, Code::clientCertificateRejected},
};

}  // namespace

// The span views a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const CurlErrorMapping> curlErrorMappings() { return kMappings; }

// networkPath changes the result for three codes only. CURLE_COULDNT_CONNECT gives
// cannotConnectToHost with a path and notConnectedToInternet without one, while
// CURLE_OPERATION_TIMEDOUT gives timedOut either way.
URLError::Code urlErrorCodeForCurlCode(CURLcode code, bool networkPath) {
    if (!networkPath && (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                         code == CURLE_COULDNT_CONNECT)) {
        // Must come before the table search, because kMappings holds the online meaning of these
        // same three codes.
        return Code::notConnectedToInternet;
    }
    for (const auto& mapping : kMappings) {
        if (mapping.curl == code) return mapping.url;
    }
    // CURLE_OK ends here too, having no entry in the table.
    return Code::unknown;
}

// The text does not identify the code: badURL and unsupportedURL read the same, and every code
// without a case of its own shares the default. Callers that need to tell failures apart should
// compare codes.
std::string describeURLErrorCode(URLError::Code code) {
    switch (code) {
        case Code::cancelled: return "cancelled";
        case Code::timedOut: return "The request timed out.";
        case Code::badURL: return "unsupported URL";
        case Code::unsupportedURL: return "unsupported URL";
        case Code::cannotFindHost: return "A server with the specified hostname could not be found.";
        case Code::cannotConnectToHost: return "Could not connect to the server.";
        case Code::networkConnectionLost: return "The network connection was lost.";
        case Code::notConnectedToInternet: return "The Internet connection appears to be offline.";
        case Code::httpTooManyRedirects: return "too many HTTP redirects";
        case Code::badServerResponse: return "bad server response";
        case Code::cannotDecodeContentData: return "cannot decode raw data";
        case Code::dataLengthExceedsMaximum: return "resource exceeds maximum size";
        case Code::cannotCreateFile: return "cannot create file";
        case Code::cannotWriteToFile: return "cannot write file";
        case Code::cannotOpenFile: return "cannot open file";
        case Code::fileDoesNotExist: return "The requested URL was not found on this server.";
        case Code::fileIsDirectory: return "file is directory";
        case Code::noPermissionsToReadFile: return "You do not have permission to access the requested resource.";
        case Code::requestBodyStreamExhausted: return "request body stream exhausted";
        case Code::serverCertificateUntrusted:
            return "The certificate for this server is invalid. You might be connecting to a server that is "
                   "pretending to be the requested host, which could put your confidential information at risk.";
        case Code::secureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case Code::clientCertificateRejected: return "The server did not accept the certificate.";
        default: return "An unknown error occurred.";
    }
}

ErrorPtr makeURLErrorForCurlCode(CURLcode code, const std::string& failingURL, const char* curlMessage) {
    // CURLE_OK skips the route check, as its mapping does not depend on it. Any other code runs
    // the check, even one whose mapping ignores the answer, so without a probe each failure reads
    // /proc.
    const auto mapped = urlErrorCodeForCurlCode(code, code == CURLE_OK || hasNetworkPath());
    // A null or empty message falls back to curl's generic text for the code, so the underlying
    // error still says something.
    std::string message = curlMessage && *curlMessage ? curlMessage : curl_easy_strerror(code);
    auto underlying = std::make_shared<Error>("nvk.curl", static_cast<std::int64_t>(code), std::move(message));
    return std::make_shared<URLError>(mapped, describeURLErrorCode(mapped),
                                      ErrorUserInfo{{URLError::kFailingURLStringKey, failingURL}},
                                      std::move(underlying));
}

namespace {

// Bits of the flags column in the kernel's route tables, which both readers below parse as
// hexadecimal.
constexpr unsigned kRouteUp = 0x1;
constexpr unsigned kRouteReject = 0x200;

// Looks for a usable IPv4 default route. If the table cannot be opened, the reads fail at once and
// the answer is false.
bool ipv4DefaultRoute() {
    std::ifstream table("/proc/net/route");
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway;
        unsigned flags = 0;
        // std::hex affects only the number: the three columns before it are read as text, and a
        // flags field of "0003" becomes 3, which has the up bit set.
        fields >> iface >> destination >> gateway >> std::hex >> flags;
        // A line with too few columns, or with flags that are not a number, is skipped rather than
        // ending the search.
        if (!fields) continue;
        // An all-zero destination is how the table writes the default route. Loopback is left out
        // because it leads to no other machine.
        if (destination == "00000000" && iface != "lo" && (flags & kRouteUp) != 0) return true;
    }
    return false;
}

// The IPv6 counterpart. This table has no header line, so the first line read already counts as a
// route, and the interface name comes last instead of first.
bool ipv6DefaultRoute() {
    std::ifstream table("/proc/net/ipv6_route");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, flagsText, iface;
        fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >> use >> flagsText >> iface;
        if (!fields) continue;
        const unsigned flags = static_cast<unsigned>(std::strtoul(flagsText.c_str(), nullptr, 16));
        // The address alone is not enough, since a route such as ::/1 is all zeros too; the prefix
        // length, in hexadecimal, must also be 00. The reject bit marks a route that refuses
        // traffic: flags of 00000003 pass, while 00000201 is up but rejecting and is skipped.
        if (destination == std::string(32, '0') && prefix == "00" && iface != "lo" && (flags & kRouteUp) != 0 &&
            (flags & kRouteReject) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {
// Null means the route tables decide. It is atomic so that it can be replaced while other threads
// are mapping errors.
std::atomic<bool (*)()> networkPathProbe{nullptr};
}  // namespace

// Takes effect for the whole process from the next check on; passing null brings the route tables
// back.
void setNetworkPathProbe(bool (*probe)()) { networkPathProbe.store(probe); }

// The pointer is loaded once, so the one tested is the one called even if it is replaced in
// between. Without a probe, the IPv6 table is read only when IPv4 has no default route. A true
// result means a route exists, not that any host answers.
bool hasNetworkPath() {
    if (auto* probe = networkPathProbe.load()) return probe();
    return ipv4DefaultRoute() || ipv6DefaultRoute();
}

}  // namespace nvk::detail
