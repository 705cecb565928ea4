/*
 * Sends crash-reporting envelopes over HTTPS by handing them to a telemetry transport. An envelope
 * is wrapped with a copy of the DSN in a payload, queued by send or sendStored, and turned into
 * bytes when the transport asks the payload to encode itself. The factory builds the transport
 * from the DSN's endpoint and the client's options, which decide the spool folder and an extra
 * certificate authority.
 */
#include "nvk/SentrySDK.h"
#include "nvk/TelemetryTransport.h"

#include <chrono>

namespace nvk::sentry {

namespace {

// An envelope serialised when the uploader frames it.
class EnvelopePayload final : public TelemetryPayload {
public:
    // Holds its own copies, as encode may run on the uploader thread after the caller's envelope
    // is gone.
    EnvelopePayload(Envelope envelope, const Dsn& dsn) : envelope_(std::move(envelope)), dsn_(dsn) {}
    void encode(std::string& out) const override { out += envelope_.serialized(dsn_); }

private:
    Envelope envelope_;
    Dsn dsn_;
};

// One envelope per POST, gzip, through the telemetry transport's queue,
// uploader thread and spool.
class HTTPSTransport final : public Transport {
public:
    HTTPSTransport(const Dsn& dsn, URL endpoint, const Options& options)
        : dsn_(dsn), transport_(configuration(dsn, std::move(endpoint), options)) {}

    void send(const Envelope& envelope) override {
        transport_.enqueue(std::make_unique<const EnvelopePayload>(envelope, dsn_));
    }

    bool sendStored(const Envelope& envelope) override {
        return transport_.enqueueStored(std::make_unique<const EnvelopePayload>(envelope, dsn_));
    }

    bool flush(double timeoutSeconds) override {
        // Whole milliseconds: 1.5 becomes 1500, and the cast drops what is below one, so 0.0004
        // becomes 0.
        return transport_.flush(std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds * 1000)));
    }

private:
    static TelemetryTransportConfiguration configuration(const Dsn& dsn, URL endpoint, const Options& options) {
        TelemetryTransportConfiguration config{std::move(endpoint)};
        config.name = "sentry";
        config.contentType = "application/x-sentry-envelope";
        config.batchFormat = TelemetryBatchFormat::newlineSeparated;
        config.maxBatchItems = 1;
        config.uploadInterval = std::chrono::milliseconds(1000);
        config.headerFields.emplace_back("X-Sentry-Auth", dsn.authHeader("norvik.sentry.native/1.0.0"));
        // Without a cache folder the spool directory stays unset.
        if (!options.cacheDirectoryPath.empty()) {
            config.spoolDirectory = std::filesystem::path(options.cacheDirectoryPath) / "envelopes";
        }
        config.maxStoredBatches = 100;
        if (options.extraCertificateAuthorityFile) {
            config.session.extraCertificateAuthorityFile = options.extraCertificateAuthorityFile;
        }
        return config;
    }

    Dsn dsn_;
    TelemetryTransport transport_;
};

}  // namespace

TransportPtr makeDefaultTransport(const Dsn& dsn, const Options& options) {
    auto endpoint = URL::parse(dsn.envelopeEndpoint());
    // A null result leaves the client with a DSN but no transport, which Client::flush checks for.
    if (!endpoint) return nullptr;
    return std::make_shared<HTTPSTransport>(dsn, std::move(*endpoint), options);
}

}  // namespace nvk::sentry
