#pragma once
// The client's start options. Every option has the client's default until
// the start function sets it.

#include "nvk/SentryEnvelope.h"
#include "nvk/SentryTypes.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nvk::sentry {

struct Options {
    // Empty or unreadable (not https among others): the client is not
    // enabled and sends nothing; Client::configurationError() says why.
    std::string dsn;
    std::optional<std::string> releaseName{};
    std::string environment = "production";

    // Breadcrumbs pass through this filter; none drops the breadcrumb.
    std::function<std::optional<Breadcrumb>(Breadcrumb)> beforeBreadcrumb{};
    std::size_t maxBreadcrumbs = 100;

    // Called once, on a thread of the client, with the previous run's crash
    // event when the previous run crashed.
    std::function<void(const Event&)> onCrashedLastRun{};

    // Roles kept for the start options; this client has no HTTP
    // instrumentation, no hang detector and no diagnostics framework to
    // switch, so only the values are stored.
    bool enableCaptureFailedRequests = true;
    bool enableMetricKit = false;
    bool enableMetricKitRawPayloadAsAttachment = false;
    bool enableAppHangTracking = false;
    double appHangTimeoutInterval = 2.0;
    bool enableAutoPerformanceTracing = true;
    bool enableNetworkTracking = true;
    bool enableFileIOTracing = true;
    bool enableDataSwizzling = true;
    bool enableFileManagerSwizzling = false;
    bool enableCoreDataTracing = true;

    // Transactions are sampled at this rate; none: tracing off, nothing
    // is sent for transactions.
    std::optional<double> tracesSampleRate{};

    // Fatal signals (SEGV, BUS, ILL, FPE, ABRT) are recorded for the next
    // start; only the process-wide client installs the handlers.
    bool enableCrashHandler = true;
    // Uncaught exceptions (std::terminate) are recorded too.
    bool enableUncaughtNSExceptionReporting = false;

    // Where the crash record and the transport's spool live (created 0700).
    std::string cacheDirectoryPath;

    // Where envelopes go; none: the HTTPS transport of the DSN (one gzip
    // POST per envelope, spooled under the cache directory).
    TransportPtr transport{};
    // A certificate authority the HTTPS transport trusts besides the
    // system's (server certificates are always verified).
    std::optional<std::filesystem::path> extraCertificateAuthorityFile{};
    // Uniform draws in [0, 1) for sampling; none: the system's random source.
    std::function<double()> random{};
};

}  // namespace nvk::sentry
