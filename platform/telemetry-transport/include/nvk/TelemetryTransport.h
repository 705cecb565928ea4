#pragma once
// The delivery path of one telemetry back-end (crash reports, remote logs):
// a bounded in-memory queue that any thread fills, and one uploader thread
// that frames queued items into batches, compresses them and POSTs them
// over HTTPS with the URL session (TLS always verified), backing off while
// the service fails.
//
// enqueue() is what log sinks call on the logging thread: it takes one
// lock for a constant-time append into pre-reserved storage and never does
// I/O, allocates only what the item itself owns, and never waits for the
// network. When the queue is full the new item is dropped and counted.
//
// Encoding runs on the uploader thread: a TelemetryPayload writes its wire
// form there, so sinks hand over built values instead of text.
//
// With a spool directory, every batch is written there (directory 0700,
// files 0600, written to a temporary name and renamed) before it is first
// sent and removed once the service took or refused it; what remains at
// the next start goes out first, oldest first. The spool never holds more
// than maxStoredBatches files or maxStoredBytes bytes: the oldest batches
// go first. Without a spool the same bounds apply to the batches held in
// memory. Each process writes to a folder it holds an advisory lock on
// (".lock"): the spool folder itself, or, when another process or
// transport holds that, a folder of its own inside it; the next start
// takes in what an ended process left there and sends it.
//
// Answers: 2xx is delivered; 3xx (never followed: the body would go to
// another host), 408, 429 and 5xx and network failures are retried after a
// back-off that starts at initialBackoff and doubles up to maxBackoff (a
// longer Retry-After, in seconds or as a date, is honoured, up to
// maxBackoff); an upload still going after uploadDeadline (a service that
// answers a byte at a time, or without end) fails and counts as a network
// failure, so no service holds the uploader. The answer's body is never
// kept: the session reads and drops it as it arrives. 413 splits
// a batch of several items in halves, each sent on its own, and drops a
// single item (counted); any other status drops the batch (the service
// will never take it). Failures are counted in statistics(), never logged:
// a log sink that reported its own failures through the log would feed
// itself.
//
// The destructor stops the uploader without waiting for the network: an
// upload in flight is cancelled and stays in the spool; items still queued
// are written to the spool (with one) or dropped. When the last owner goes
// on the uploader thread itself (a queued item or a callback that held the
// transport), the uploader is told to stop and ends on its own instead.

#include "nvk/URL.h"
#include "nvk/URLSessionConfiguration.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nvk {

struct URLRequest;

// One item built on the caller's thread and encoded on the uploader's.
class TelemetryPayload {
public:
    virtual ~TelemetryPayload();
    // Appends the item's wire form (for jsonArray batches: one JSON value).
    // An item that appends nothing, or throws, is left out of its batch.
    virtual void encode(std::string& out) const = 0;
};

enum class TelemetryBatchFormat {
    // "[" item "," item ... "]"
    jsonArray,
    // Items joined with "\n"; with maxBatchItems 1, each item as it is.
    newlineSeparated,
};

struct TelemetryTransportConfiguration {
    explicit TelemetryTransportConfiguration(URL endpointURL) : endpoint(std::move(endpointURL)) {}

    // Names the uploader thread ("tt-" + the first 12 characters).
    std::string name = "telemetry";
    URL endpoint;
    // Sent with every request, after Content-Type and Content-Encoding.
    std::vector<std::pair<std::string, std::string>> headerFields;
    // Called on the uploader thread before each attempt (for fields that
    // change per request).
    std::function<void(URLRequest&)> prepareRequest;
    // Called on the uploader thread after each failed attempt with its
    // status (0 for a network failure) and whether the batch will be tried
    // again; for back-ends whose client reports delivery errors itself.
    std::function<void(int status, bool willRetry)> onFailure;
    std::string contentType = "application/json";
    TelemetryBatchFormat batchFormat = TelemetryBatchFormat::jsonArray;
    // jsonArray only: when not empty, the array is the one member of an
    // object under this name ({"batch":[...]}).
    std::string batchMember;
    bool gzip = true;

    // Items waiting for the uploader; more are dropped.
    std::size_t queueCapacity = 8192;
    // A batch closes at whichever limit comes first (bytes before framing
    // and compression; one item larger than the limit goes alone).
    std::size_t maxBatchItems = 500;
    std::size_t maxBatchBytes = 4u << 20;
    // A partly filled queue goes out this often; a full batch at once.
    std::chrono::milliseconds uploadInterval{5000};
    std::chrono::milliseconds initialBackoff{1000};
    std::chrono::milliseconds maxBackoff{300000};
    // The longest one upload may take, answer included.
    std::chrono::milliseconds uploadDeadline{120000};

    std::optional<std::filesystem::path> spoolDirectory;
    std::size_t maxStoredBatches = 256;
    std::size_t maxStoredBytes = 8u << 20;

    // The URL session's time-outs and trust (its extra certificate
    // authority); verification cannot be turned off.
    URLSessionConfiguration session = URLSessionConfiguration::defaultConfiguration();
};

struct TelemetryTransportStatistics {
    std::uint64_t enqueued = 0;
    // Refused by enqueue() because the queue was full.
    std::uint64_t droppedQueueFull = 0;
    std::uint64_t sentItems = 0;
    std::uint64_t sentBatches = 0;
    // Attempts that will be retried (network failure, 408, 429, 5xx).
    std::uint64_t failedAttempts = 0;
    // Batches the service refused for good.
    std::uint64_t rejectedBatches = 0;
    // Batches the service found too large (413), split in halves.
    std::uint64_t splitBatches = 0;
    // Single items the service found too large (413), dropped.
    std::uint64_t droppedOversizedItems = 0;
    // Batches dropped to keep the stored batches within their bounds.
    std::uint64_t droppedStoredBatches = 0;
    // Batches found in the spool at start.
    std::uint64_t restoredBatches = 0;
    // The last answer's status, 0 before any and for network failures.
    int lastStatusCode = 0;
};

class TelemetryTransport {
public:
    explicit TelemetryTransport(TelemetryTransportConfiguration configuration);
    ~TelemetryTransport();
    TelemetryTransport(const TelemetryTransport&) = delete;
    TelemetryTransport& operator=(const TelemetryTransport&) = delete;

    // False (and the item dropped) when the queue is full, the transport is
    // stopping or the item is null. Safe from any thread; never waits for
    // the network, the disk or the uploader's work.
    bool enqueue(std::unique_ptr<const TelemetryPayload> item) noexcept;
    // An item already in its wire form.
    bool enqueue(std::string encoded) noexcept;
    // For an item the caller holds the only copy of (a crash report read
    // at start): encodes it and writes it into the spool as a batch of its
    // own on the calling thread (file I/O), then hands it to the uploader.
    // True once it is on disk, so the caller may drop its copy: a process
    // that ends at once leaves it for the next start. False when there is
    // no spool or the write failed (the item is then only enqueued) or the
    // item wrote nothing.
    bool enqueueStored(std::unique_ptr<const TelemetryPayload> item);

    // Asks the uploader to send now and waits until every item enqueued
    // before the call (and every stored batch) is delivered or given up;
    // false when the time ran out first (for example while backing off).
    bool flush(std::chrono::milliseconds timeout);

    // flush() on every transport of the process at once, within one time
    // limit: what a program calls before it ends, since transports held for
    // the life of the process are never destroyed. Batches not delivered in
    // time stay in their spools for the next start, and so do items still
    // queued behind an upload that has not been answered (they are written
    // there from the calling thread once the time is up).
    static bool flushAll(std::chrono::milliseconds timeout);

    TelemetryTransportStatistics statistics() const;
    const TelemetryTransportConfiguration& configuration() const noexcept;

private:
    class Uploader;
    std::unique_ptr<Uploader> uploader_;
};

}  // namespace nvk
