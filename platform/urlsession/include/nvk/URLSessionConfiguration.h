#pragma once
// How a session loads: time-outs and trust. A plain value copied into the
// session when it is made.
//
// Server certificates are always verified (chain and host name) against
// the system trust store; extraCertificateAuthorityFile adds the
// certificate authorities of one PEM file to it. There is deliberately no
// way to turn verification off.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace nvk {

class HTTPCookieStorage;
class URLCache;
struct URLProtocolClass;

struct URLSessionConfiguration {
    // The information-dictionary key of the main bundle that names an extra
    // certificate-authority file (an absolute path, or one relative to the
    // bundle's resources).
    static constexpr std::string_view kExtraCertificateAuthorityFileKey = "NVKExtraCertificateAuthorityFile";

    // The default configuration: the default time-outs and the extra
    // certificate authority named by the main bundle, if any.
    static URLSessionConfiguration defaultConfiguration();

    // Seconds a task may go without receiving data (also the connect
    // time-out) before it fails with timedOut.
    double timeoutIntervalForRequest = 60;
    // Seconds a whole task may take. An awaited load's own deadline
    // (URLSession::DataOptions) ends it sooner when shorter.
    double timeoutIntervalForResource = 7 * 24 * 60 * 60;
    // Trusted in addition to the system trust store. An unreadable file adds
    // nothing (servers that need it then fail verification).
    std::optional<std::filesystem::path> extraCertificateAuthorityFile;
    // When set, requests without a Cookie field of their own carry the
    // store's matching cookies, and every answer's Set-Cookie fields go
    // into it. None by default.
    std::shared_ptr<HTTPCookieStorage> httpCookieStorage;
    // When set, the awaitable data() form answers from it and keeps what
    // may be kept (nvk/URLCache.h). None by default.
    std::shared_ptr<URLCache> urlCache;
    // When set, a load that cannot start for want of any network path (no
    // default route) waits for one, until the resource time-out, instead of
    // failing with notConnectedToInternet.
    bool waitsForConnectivity = false;
    // Handler classes (nvk/URLProtocol.h) asked in order whether they take
    // over a data task's load; the first that does loads it in place of the
    // network, its response allowed as it comes. Upload and download tasks
    // always use the network. None by default.
    std::vector<std::shared_ptr<const URLProtocolClass>> protocolClasses;
    // Where download tasks write the file they download (and where resume
    // data finds it again). None: the platform's temporary directory.
    std::optional<std::filesystem::path> downloadDirectory;
    // Most bytes of the head of one answer: its status and header lines
    // (those of interim answers too) and the trailer lines after a chunked
    // body, which count here but are never kept. Past it the load fails
    // with dataLengthExceedsMaximum. Real heads are a few KiB.
    static constexpr std::size_t defaultMaxResponseHeadBytes = std::size_t{256} << 10;
    std::size_t maxResponseHeadBytes = defaultMaxResponseHeadBytes;
};

}  // namespace nvk
