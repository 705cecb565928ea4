/*
 * Drives the gzip helpers and the telemetry transport against loopback HTTPS servers and spool
 * folders under /tmp. A typical test shortens the transport's intervals, enqueues payloads that
 * carry a number, waits for the server or for flush, and compares the numbers received with those
 * enqueued. The spool tests run several transports one after another on the same folder, with a
 * scope standing for the life of a process. Order matters there: the folder outlives the
 * transports, files are counted at a known point, and the final delivery goes to a new server so
 * that its records hold nothing from earlier attempts.
 */
#include "FakeTelemetryServer.h"
#include "TestHTTPSServer.h"
#include "nvk/Gzip.h"
#include "nvk/TelemetryTransport.h"
#include "nvk/URLRequest.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

namespace nvk {
namespace telemetry_transport_tests {

using test::FakeTelemetryServer;
using namespace std::chrono_literals;

// Encodes to {"n":N}. The number identifies the item, so numbers() can show loss, duplicates and
// changes of order.
class CountPayload final : public TelemetryPayload {
public:
    explicit CountPayload(int n) : n_(n) {}
    void encode(std::string& out) const override { out += "{\"n\":" + std::to_string(n_) + "}"; }

private:
    int n_;
};

// Base configuration of the transport tests. The URL must parse, because the result is
// dereferenced unchecked.
TelemetryTransportConfiguration configurationFor(const std::string& url) {
    TelemetryTransportConfiguration configuration(*URL::parse(url));
    configuration.name = "test";
    // Short waits keep the tests quick: a partly filled batch goes after 20 ms, and retries start
    // at 50 ms and are capped at 200 ms. Tests that need a batch to stay put raise the interval.
    configuration.uploadInterval = 20ms;
    configuration.initialBackoff = 50ms;
    configuration.maxBackoff = 200ms;
    // The loopback server's certificate is signed by a test authority, so without this file the
    // TLS handshake would fail.
    configuration.session.extraCertificateAuthorityFile = FakeTelemetryServer::authorityFile();
    configuration.session.timeoutIntervalForRequest = 30;
    return configuration;
}

// Keeps the order of the items. An item without an integer "n" makes at() or get() throw, which
// fails the test.
std::vector<int> numbers(const std::vector<nlohmann::json>& items) {
    std::vector<int> result;
    for (const auto& item : items) result.push_back(item.at("n").get<int>());
    return result;
}

// Owns a new folder and removes it with all its content. Declare it before the transports that use
// it, so that it is destroyed after them.
struct TemporaryFolder {
    TemporaryFolder() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/telemetry-spool-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// Counts finished batches only: .lock and temporary files have other extensions. A folder that
// does not exist gives an empty list, and the order is whatever the directory yields.
std::vector<std::filesystem::path> batchFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".batch") files.push_back(entry.path());
    }
    return files;
}

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type and keeps the permission bits with setuid, setgid and sticky.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat status{};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(GzipTests, RoundTripsAndRefusesDamagedStreams) {
    // A fixed seed gives the same bytes on every run. The noise hardly compresses, while the
    // megabyte of 'x' in the list below shrinks to very little, so both extremes are covered along
    // with empty input.
    std::mt19937 random(7);
    std::string noise(300000, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    for (const std::string& data : {std::string(), std::string("{\"n\":1}"), std::string(1 << 20, 'x'), noise}) {
        const auto compressed = gzipCompress(data);
        // A gzip stream has a 10-byte header and an 8-byte trailer, so even empty input gives at
        // least 18 bytes; the first two are the format's magic number.
        ASSERT_GE(compressed.size(), 18u);
        EXPECT_EQ(static_cast<unsigned char>(compressed[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(compressed[1]), 0x8b);
        EXPECT_EQ(gzipDecompress(compressed), data);
        // Cutting four bytes takes away the length at the end of the trailer. All the data could
        // still be decoded, but a stream without its full end must count as damaged.
        EXPECT_EQ(gzipDecompress(compressed.substr(0, compressed.size() - 4)), std::nullopt);
    }
    EXPECT_EQ(gzipDecompress("not gzip at all"), std::nullopt);
    // The second argument bounds the output: 100000 bytes against a limit of 99999 is one too
    // many, and the result is nothing rather than a shortened text.
    EXPECT_EQ(gzipDecompress(gzipCompress(std::string(100000, 'a')), 99999), std::nullopt);
}

TEST(TelemetryTransportTests, PostsGzipJSONBatchesInOrderWithTheConfiguredFields) {
    FakeTelemetryServer server;
    auto configuration = configurationFor(server.url("/api/v2/logs"));
    // Seven items at three a batch make batches of 3, 3 and 1, hence the three requests expected
    // below.
    configuration.maxBatchItems = 3;
    configuration.headerFields = {{"DD-API-KEY", "token"}};
    configuration.prepareRequest = [](URLRequest& request) { request.setValue("per-request", "X-Attempt"); };
    TelemetryTransport transport(configuration);
    for (int i = 0; i < 7; ++i) {
        // Alternates the two forms of enqueue, a payload object encoded later and text that is
        // ready, to show that they share one order.
        if (i % 2 == 0) {
            ASSERT_TRUE(transport.enqueue(std::make_unique<CountPayload>(i)));
        } else {
            ASSERT_TRUE(transport.enqueue("{\"n\":" + std::to_string(i) + "}"));
        }
    }
    ASSERT_TRUE(transport.flush(20s));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/v2/logs");
        EXPECT_EQ(request.header("Content-Encoding"), "gzip");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("DD-API-KEY"), "token");
        EXPECT_EQ(request.header("X-Attempt"), "per-request");
    }
    // The server lists items in order of arrival, so this checks the order within batches and
    // between them.
    EXPECT_EQ(numbers(server.jsonItems()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    const auto statistics = transport.statistics();
    EXPECT_EQ(statistics.enqueued, 7u);
    EXPECT_EQ(statistics.sentItems, 7u);
    EXPECT_EQ(statistics.sentBatches, 3u);
    EXPECT_EQ(statistics.lastStatusCode, 202);
}

// Services refuse bodies over their limit (413) and the whole batch is
// lost: an item encoded on the uploader thread that would take a batch
// past maxBatchBytes opens the next batch instead.
TEST(TelemetryTransportTests, BatchesOfEncodedItemsStayWithinTheByteLimit) {
    // Grows by a chosen padding, so a test can steer how many items fit under a byte limit.
    class PaddedPayload final : public TelemetryPayload {
    public:
        PaddedPayload(int n, std::size_t padding) : n_(n), padding_(padding) {}
        void encode(std::string& out) const override {
            out += "{\"n\":" + std::to_string(n_) + ",\"p\":\"" + std::string(padding_, 'x') + "\"}";
        }

    private:
        int n_;
        std::size_t padding_;
    };
    FakeTelemetryServer server;
    auto configuration = configurationFor(server.url("/batch"));
    // Puts the items in an object under this name, {"batch":[...]}, instead of sending a bare
    // array; the loop at the end reads them from there.
    configuration.batchMember = "batch";
    configuration.maxBatchBytes = 200;
    TelemetryTransport transport(configuration);
    // 60 to 85 bytes each; the last one alone is over the limit.
    for (int i = 0; i < 9; ++i) transport.enqueue(std::make_unique<PaddedPayload>(i, 45 + 3 * i));
    transport.enqueue(std::make_unique<PaddedPayload>(9, 300));
    ASSERT_TRUE(transport.flush(20s));
    const auto requests = server.requests();
    // The nine smaller items come to more than 600 bytes, so three bodies of about 200 cannot hold
    // them.
    ASSERT_GE(requests.size(), 4u);
    // Leaves out the last request, which carries item 9: it exceeds the limit by itself and is
    // still sent, since no split could make it smaller.
    for (std::size_t index = 0; index + 1 < requests.size(); ++index) {
        EXPECT_LE(requests[index].body.size(), configuration.maxBatchBytes + 2) << requests[index].body;
    }
    std::vector<int> sent;
    for (const auto& request : requests) {
        const auto body = nlohmann::json::parse(request.body);
        for (const auto& item : body.at("batch")) sent.push_back(item.at("n").get<int>());
    }
    EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// The first item contains newlines of its own. As the only item of its batch it must arrive byte
// for byte, with nothing added before, after or between its lines.
TEST(TelemetryTransportTests, NewlineBatchesOfOneItemGoAsTheyAre) {
    FakeTelemetryServer server;
    auto configuration = configurationFor(server.url("/api/1/envelope/"));
    configuration.batchFormat = TelemetryBatchFormat::newlineSeparated;
    configuration.contentType = "application/x-sentry-envelope";
    configuration.maxBatchItems = 1;
    configuration.gzip = false;
    TelemetryTransport transport(configuration);
    transport.enqueue("{\"a\":1}\n{\"type\":\"event\"}\n{}");
    transport.enqueue("second");
    ASSERT_TRUE(transport.flush(20s));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "{\"a\":1}\n{\"type\":\"event\"}\n{}");
    // header() gives an empty string for an absent field, so this shows that uncompressed bodies
    // carry no Content-Encoding.
    EXPECT_EQ(requests[0].header("Content-Encoding"), "");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-sentry-envelope");
    EXPECT_EQ(requests[1].body, "second");
}

// Runs each status on a server and transport of its own, so counters start at zero. A retried
// status must end in one delivery, a refused one in a single request and a rejected batch.
TEST(TelemetryTransportTests, RetriesWhatTheServiceMayTakeLaterAndDropsWhatItRefuses) {
    struct Case {
        int status;
        bool retried;
    };
    for (const Case& c : {Case{503, true}, Case{500, true}, Case{429, true}, Case{408, true}, Case{307, true},
                          Case{301, true}, Case{400, false}, Case{401, false}}) {
        SCOPED_TRACE(c.status);
        FakeTelemetryServer server;
        server.setStatus(c.status);
        TelemetryTransport transport(configurationFor(server.url("/intake")));
        transport.enqueue("{\"n\":1}");
        ASSERT_TRUE(server.waitForRequests(1, 20s));
        if (c.retried) {
            ASSERT_TRUE(server.waitForRequests(2, 20s));  // after the back-off
            // The server still answers with the failing status, so the batch is pending and a
            // flush without waiting time has to report false.
            EXPECT_FALSE(transport.flush(0ms));
            server.setStatus(202);
            ASSERT_TRUE(transport.flush(20s));
            const auto statistics = transport.statistics();
            // Two requests were seen before the status changed, so at least two attempts failed;
            // more may have followed in between.
            EXPECT_GE(statistics.failedAttempts, 2u);
            EXPECT_EQ(statistics.sentItems, 1u);
            EXPECT_EQ(statistics.rejectedBatches, 0u);
        } else {
            ASSERT_TRUE(transport.flush(20s));
            // Three times the first back-off of 50 ms: a retry that should not happen would have
            // reached the server by now.
            std::this_thread::sleep_for(150ms);
            EXPECT_EQ(server.requestCount(), 1u);
            const auto statistics = transport.statistics();
            EXPECT_EQ(statistics.rejectedBatches, 1u);
            EXPECT_EQ(statistics.failedAttempts, 0u);
            EXPECT_EQ(statistics.sentItems, 0u);
        }
    }
}

TEST(TelemetryTransportTests, HonoursALongerRetryAfterUpToTheLongestBackOff) {
    FakeTelemetryServer server;
    server.setStatus(429);
    server.setRetryAfter(1);
    auto configuration = configurationFor(server.url("/intake"));
    // The base cap of 200 ms would cut the requested second short. With 2 s the wait is 1 s, well
    // above the 50 ms the back-off would start with.
    configuration.maxBackoff = 2s;
    TelemetryTransport transport(configuration);
    transport.enqueue("{}");
    ASSERT_TRUE(server.waitForRequests(1, 20s));
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.waitForRequests(2, 20s));
    // Checks for 900 ms and not the full second, because the clock is read only after the test
    // thread has woken, somewhat later than the request was recorded.
    EXPECT_GE(std::chrono::steady_clock::now() - first, 900ms);
}

// An answer that comes a byte at a time, or never ends, would hold the one
// upload for good (its body is dropped as it comes, so it costs no
// memory): past the deadline the upload is given up like a network
// failure, and once the service answers properly the batch and the items
// after it arrive.
TEST(TelemetryTransportTests, AnAnswerThatNeverEndsIsGivenUpAtTheDeadline) {
    for (const auto body : {test::TelemetryAnswerBody::drip, test::TelemetryAnswerBody::endless}) {
        SCOPED_TRACE(static_cast<int>(body));
        FakeTelemetryServer server;
        server.setAnswerBody(body);
        auto configuration = configurationFor(server.url("/intake"));
        // Long enough for any upload to be made on a loaded machine.
        configuration.uploadDeadline = 5s;
        TelemetryTransport transport(configuration);
        transport.enqueue(std::make_unique<CountPayload>(0));
        // The new body may be set only once the first request is recorded: the server copies its
        // settings in the same locked step, so the first answer stays endless and the retry gets a
        // normal one.
        ASSERT_TRUE(server.waitForRequests(1, 20s));
        server.setAnswerBody(test::TelemetryAnswerBody::small);
        transport.enqueue(std::make_unique<CountPayload>(1));
        // Without the deadline the first answer would hold this for good.
        ASSERT_TRUE(transport.flush(30s));
        const auto statistics = transport.statistics();
        EXPECT_EQ(statistics.failedAttempts, 1u);
        EXPECT_EQ(statistics.sentItems, 2u);
        // Item 0 was recorded twice, on the abandoned attempt and on the retry, and item 1 follows
        // it.
        EXPECT_EQ(numbers(server.jsonItems()), (std::vector<int>{0, 0, 1}));
    }
}

// The handshake has to fail before any HTTP is sent. The server therefore records no request, and
// the transport counts a failed attempt with no status code.
TEST(TelemetryTransportTests, AServerOutsideTheTrustedAuthoritiesGetsNothing) {
    FakeTelemetryServer server;
    auto configuration = configurationFor(server.url("/intake"));
    configuration.session.extraCertificateAuthorityFile = test::TestHTTPSServer::otherAuthorityFile();
    TelemetryTransport transport(configuration);
    transport.enqueue("{\"secret\":true}");
    EXPECT_FALSE(transport.flush(100ms));
    const auto until = std::chrono::steady_clock::now() + 20s;
    // The failure happens on the transport's own time, so it is polled for, with 20 s as the limit
    // for a loaded machine.
    while (transport.statistics().failedAttempts == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(server.requestCount(), 0u);
    const auto statistics = transport.statistics();
    EXPECT_GE(statistics.failedAttempts, 1u);
    EXPECT_EQ(statistics.sentItems, 0u);
    EXPECT_EQ(statistics.lastStatusCode, 0);
}

// With a batch size above the capacity of 3 and an interval of an hour, nothing drains the queue
// during the test, so the fourth item must find it full.
TEST(TelemetryTransportTests, AFullQueueDropsNewItemsWithoutWaiting) {
    auto configuration = configurationFor(FakeTelemetryServer::refusingURL("/intake"));
    configuration.queueCapacity = 3;
    configuration.maxBatchItems = 10;
    configuration.uploadInterval = 1h;
    TelemetryTransport transport(configuration);
    EXPECT_TRUE(transport.enqueue("1"));
    EXPECT_TRUE(transport.enqueue("2"));
    EXPECT_TRUE(transport.enqueue(std::make_unique<CountPayload>(3)));
    EXPECT_FALSE(transport.enqueue("4"));
    // A null payload is refused as well but is not a queue-full drop: the counter below stays at
    // 1, for item 4 alone.
    EXPECT_FALSE(transport.enqueue(std::unique_ptr<const TelemetryPayload>()));
    const auto statistics = transport.statistics();
    EXPECT_EQ(statistics.enqueued, 3u);
    EXPECT_EQ(statistics.droppedQueueFull, 1u);
}

TEST(TelemetryTransportTests, ASlowServiceNeverHoldsUpEnqueueOrShutDown) {
    FakeTelemetryServer server;
    // Far longer than any bound below, however loaded the machine; the
    // server's stop ends the wait at the end of the test.
    server.setDelay(30s);
    auto configuration = configurationFor(server.url("/intake"));
    configuration.maxBatchItems = 10;
    auto transport = std::make_unique<TelemetryTransport>(configuration);
    // Tracks the slowest single enqueue, since an average would hide one call that blocked.
    std::chrono::nanoseconds longest{0};
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    int accepted = 0;
    while (std::chrono::steady_clock::now() < until) {
        const auto start = std::chrono::steady_clock::now();
        // The number advances only when an item is accepted, so accepted items are numbered
        // without gaps.
        accepted += transport->enqueue(std::make_unique<CountPayload>(accepted)) ? 1 : 0;
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        std::this_thread::sleep_for(100us);
    }
    ASSERT_TRUE(server.waitForRequests(1, 20s));
    EXPECT_GT(accepted, 100);
    // The answer takes 30 s; a call that waited for it would take that long.
    EXPECT_LT(longest, 1s);
    const auto stopStart = std::chrono::steady_clock::now();
    // Destroys the transport while the server is still holding its answer; this must cancel the
    // upload and not wait for it.
    transport.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 3s);
}

TEST(TelemetryTransportTests, TheSpoolIsPrivateAndOutlivesTheProcessesThatFailedToSend) {
    TemporaryFolder folder;
    // Two levels that do not exist yet, so the mode checks below cover a parent the transport had
    // to create as well as the spool itself.
    const auto spool = folder.path / "app" / "io.sentry";
    FakeTelemetryServer server;
    server.setStatus(503);
    auto configuration = configurationFor(server.url("/intake"));
    configuration.spoolDirectory = spool;
    // Five items at two a batch give batches of 2, 2 and 1, the three files expected once the
    // transport has gone.
    configuration.maxBatchItems = 2;
    {
        TelemetryTransport transport(configuration);
        for (int i = 0; i < 5; ++i) transport.enqueue(std::make_unique<CountPayload>(i));
        ASSERT_TRUE(server.waitForRequests(1, 20s));
        EXPECT_FALSE(transport.flush(100ms));
    }
    EXPECT_EQ(modeOf(spool), 0700u);
    EXPECT_EQ(modeOf(folder.path / "app"), 0700u);
    const auto files = batchFiles(spool);
    ASSERT_EQ(files.size(), 3u);
    for (const auto& file : files) EXPECT_EQ(modeOf(file), 0600u);

    // A fresh server: an upload cancelled with the last transport can
    // still reach the old one's handler.
    FakeTelemetryServer working;
    configuration.endpoint = *URL::parse(working.url("/intake"));
    {
        TelemetryTransport transport(configuration);
        // Read before the flush: restoring happens in the constructor, so the count is already
        // final.
        EXPECT_EQ(transport.statistics().restoredBatches, 3u);
        ASSERT_TRUE(transport.flush(20s));
    }
    EXPECT_EQ(numbers(working.jsonItems()), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(batchFiles(spool).empty());
}

// A process ends after flushAll without destroying its transports: what
// was queued behind an upload that gets no answer must already be on disk.
TEST(TelemetryTransportTests, AFlushThatTimesOutBehindAHangingUploadSpoolsWhatIsQueued) {
    TemporaryFolder folder;
    auto configuration = configurationFor("https://127.0.0.1/");
    configuration.spoolDirectory = folder.path / "spool";
    std::vector<nlohmann::json> delivered;
    {
        // Declared before the transport in this scope, so the transport is destroyed first, while
        // its server still exists.
        FakeTelemetryServer hanging;
        hanging.setDelay(60s);
        configuration.endpoint = *URL::parse(hanging.url("/intake"));
        TelemetryTransport transport(configuration);
        transport.enqueue(std::make_unique<CountPayload>(0));
        ASSERT_TRUE(hanging.waitForRequests(1, 20s));
        for (int i = 1; i < 4; ++i) transport.enqueue(std::make_unique<CountPayload>(i));
        // The call names no transport: it has to reach the live one by itself, as at the end of a
        // process.
        EXPECT_FALSE(TelemetryTransport::flushAll(200ms));
        std::vector<int> spooled;
        for (const auto& file : batchFiles(configuration.spoolDirectory.value())) {
            // A batch file is one header line followed by the body. getline takes the header off,
            // and what remains is the gzip stream.
            std::ifstream in(file, std::ios::binary);
            std::string header;
            std::getline(in, header);
            const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // A body that does not decompress becomes JSON null, which iterates as empty; the
            // comparison below then fails instead of an empty optional being dereferenced.
            const auto json = nlohmann::json::parse(gzipDecompress(body).value_or("null"));
            for (const auto& item : json) spooled.push_back(item.at("n").get<int>());
        }
        std::sort(spooled.begin(), spooled.end());
        // Item 0 belongs to the upload that is still hanging. It has to be on disk too, because
        // nobody knows yet whether it was delivered.
        EXPECT_EQ(spooled, (std::vector<int>{0, 1, 2, 3}));
    }
    FakeTelemetryServer working;
    configuration.endpoint = *URL::parse(working.url("/intake"));
    {
        TelemetryTransport transport(configuration);
        ASSERT_TRUE(transport.flush(20s));
    }
    auto sent = numbers(working.jsonItems());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 3}));
}

// Each run adds three one-item batches to a spool that holds four. After run 0 it has 0 to 2,
// after run 1 it keeps 2 to 5, and after run 2 it keeps 5 to 8, which is what the working server
// finally receives.
TEST(TelemetryTransportTests, TheSpoolKeepsTheNewestBatchesWithinItsBoundsAcrossRestarts) {
    TemporaryFolder folder;
    FakeTelemetryServer server;
    server.setStatus(503);
    auto configuration = configurationFor(server.url("/intake"));
    configuration.spoolDirectory = folder.path / "spool";
    configuration.maxBatchItems = 1;
    configuration.maxStoredBatches = 4;
    configuration.gzip = false;
    for (int run = 0; run < 3; ++run) {
        TelemetryTransport transport(configuration);
        for (int i = 0; i < 3; ++i) transport.enqueue(std::make_unique<CountPayload>(run * 3 + i));
        // The service is down, so this is expected to time out; the result is ignored and only the
        // time for writing the spool matters.
        transport.flush(200ms);
        EXPECT_LE(batchFiles(configuration.spoolDirectory.value()).size(), 4u);
    }
    EXPECT_EQ(batchFiles(configuration.spoolDirectory.value()).size(), 4u);

    // A fresh server: the last run's cancelled upload can still reach the
    // old one's handler after the transport has gone.
    FakeTelemetryServer working;
    configuration.endpoint = *URL::parse(working.url("/intake"));
    TelemetryTransport transport(configuration);
    ASSERT_TRUE(transport.flush(20s));
    EXPECT_EQ(numbers(working.jsonItems()), (std::vector<int>{5, 6, 7, 8}));
}

// A folder that holds more than the bounds (left by a build with larger
// ones, or filled by hand) is cut to its newest batches at start; the
// older files are removed without being read.
TEST(TelemetryTransportTests, AnOverfullSpoolIsCutToItsNewestBatchesAtStart) {
    TemporaryFolder folder;
    for (int i = 0; i < 10; ++i) {
        char name[64];
        // Zero-padding to 20 digits makes the order of names equal the order of numbers. File i +
        // 1 holds item i, so the newest three files, 8 to 10, hold items 7 to 9.
        std::snprintf(name, sizeof name, "%020d-00000000.batch", i + 1);
        // The first line marks the body as uncompressed, so the files can be written by hand.
        std::ofstream(folder.path / name) << "NVKTB1 plain\n[{\"n\":" << i << "}]";
    }
    FakeTelemetryServer server;
    auto configuration = configurationFor(server.url("/intake"));
    configuration.spoolDirectory = folder.path;
    configuration.maxStoredBatches = 3;
    {
        TelemetryTransport transport(configuration);
        EXPECT_EQ(transport.statistics().restoredBatches, 3u);
        ASSERT_TRUE(transport.flush(20s));
    }
    EXPECT_EQ(numbers(server.jsonItems()), (std::vector<int>{7, 8, 9}));
    EXPECT_TRUE(batchFiles(folder.path).empty());
}

// A spool that cannot be made, or a disk that takes no more (files are
// limited to a few bytes here, as on a full disk): batches are kept in
// memory and still delivered, and no partial file is left.
TEST(TelemetryTransportTests, AnUnusableSpoolOrAFullDiskKeepsBatchesInMemory) {
    TemporaryFolder folder;
    // A regular file where a folder is needed: creating "file/spool" beneath it has to fail.
    std::ofstream(folder.path / "file") << "x";
    FakeTelemetryServer server;
    for (const bool fullDisk : {false, true}) {
        SCOPED_TRACE(fullDisk ? "full disk" : "spool path under a file");
        // Both rounds share the server, so the first round's item must go before the second is
        // compared.
        server.clear();
        auto configuration = configurationFor(server.url("/intake"));
        configuration.spoolDirectory = fullDisk ? folder.path / "spool" : folder.path / "file" / "spool";
        TelemetryTransport transport(configuration);
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        // Writing past the file size limit raises SIGXFSZ, which ends the process by default. When
        // it is ignored, the write fails with an error, much as on a full disk.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (fullDisk) {
            rlimit tiny = previous;
            // Lowers the soft limit only; an unprivileged process may raise that again up to the
            // hard limit, so the old value can be restored. The limit holds for the whole process,
            // so it is lifted before the checks run.
            tiny.rlim_cur = 4;
            ::setrlimit(RLIMIT_FSIZE, &tiny);
        }
        transport.enqueue(std::make_unique<CountPayload>(1));
        const bool flushed = transport.flush(20s);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_TRUE(flushed);
        EXPECT_EQ(numbers(server.jsonItems()), (std::vector<int>{1}));
        if (fullDisk) {
            std::vector<std::string> left;
            for (const auto& entry : std::filesystem::directory_iterator(folder.path / "spool")) {
                left.push_back(entry.path().filename().string());
            }
            // Neither a finished batch nor a temporary file may remain, only the lock file the
            // transport made for itself.
            EXPECT_EQ(left, (std::vector<std::string>{".lock"}));
        }
    }
}

// Lists every entry, hidden ones included, unlike batchFiles(). Sorted, because a directory is
// read in no particular order.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Waits for the transport's own count and not for the server's: a recorded request does not mean
// that its answer has come back yet. Returns false after 20 s.
bool waitForFailures(const TelemetryTransport& transport, std::uint64_t count) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (transport.statistics().failedAttempts < count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Two installers running while the service is down: the one that finds
// the spool held writes to a folder of its own, which the next start takes
// in once its process has ended.
TEST(TelemetryTransportTests, TwoTransportsOnOneSpoolLoseNothingWhileTheServiceIsDown) {
    TemporaryFolder folder;
    FakeTelemetryServer server;
    server.setStatus(503);
    auto configuration = configurationFor(server.url("/intake"));
    configuration.spoolDirectory = folder.path;
    // One item a batch, so the six items must turn into six restored batches.
    configuration.maxBatchItems = 1;
    configuration.gzip = false;
    {
        // The first transport takes hold of the spool, so the second finds it in use. The order of
        // these two lines decides which is which.
        TelemetryTransport first(configuration);
        TelemetryTransport second(configuration);
        for (int i = 0; i < 3; ++i) {
            first.enqueue(std::make_unique<CountPayload>(i));
            // Numbers from 10 up keep the two transports' items apart in the final comparison.
            second.enqueue(std::make_unique<CountPayload>(10 + i));
        }
        ASSERT_TRUE(waitForFailures(first, 1));
        ASSERT_TRUE(waitForFailures(second, 1));
        EXPECT_FALSE(TelemetryTransport::flushAll(100ms));
        // A third start while both run takes nothing of theirs.
        TelemetryTransport third(configuration);
        // Both folders are still in use by live transports, so taking their batches here would
        // send them twice.
        EXPECT_EQ(third.statistics().restoredBatches, 0u);
    }
    // A fresh server: an upload cancelled with the last transport can
    // still reach the old one's handler.
    FakeTelemetryServer working;
    configuration.endpoint = *URL::parse(working.url("/intake"));
    {
        TelemetryTransport next(configuration);
        EXPECT_EQ(next.statistics().restoredBatches, 6u);
        ASSERT_TRUE(next.flush(20s));
    }
    auto sent = numbers(working.jsonItems());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 10, 11, 12}));
    // The second transport's own folder must be gone as well once its batches have been taken in.
    EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{".lock"}));
}

TEST(TelemetryTransportTests, BothTransportsDeliverOnceWhenTheServiceComesBack) {
    TemporaryFolder folder;
    FakeTelemetryServer server;
    server.setStatus(503);
    auto configuration = configurationFor(server.url("/intake"));
    configuration.spoolDirectory = folder.path;
    configuration.maxBatchItems = 2;
    {
        TelemetryTransport first(configuration);
        TelemetryTransport second(configuration);
        for (int i = 0; i < 4; ++i) {
            first.enqueue(std::make_unique<CountPayload>(i));
            second.enqueue(std::make_unique<CountPayload>(10 + i));
        }
        // Both transports have failed once before the service comes back, so what follows is a
        // delivery after a failure for each of them.
        ASSERT_TRUE(waitForFailures(first, 1));
        ASSERT_TRUE(waitForFailures(second, 1));
        server.setStatus(202);
        EXPECT_TRUE(first.flush(20s));
        EXPECT_TRUE(second.flush(20s));
    }
    {
        TelemetryTransport next(configuration);
        // A batch left on disk after its delivery would be restored here and sent a second time.
        EXPECT_EQ(next.statistics().restoredBatches, 0u);
    }
    std::vector<int> sent;
    for (const auto& request : server.requests()) {
        // The failed attempts were recorded with the same items. Counting only what was answered
        // 202 shows that each item was accepted exactly once.
        if (request.status != 202) continue;
        for (const auto& item : nlohmann::json::parse(request.body)) {
            sent.push_back(item.at("n").get<int>());
        }
    }
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 3, 10, 11, 12, 13}));
    EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{".lock"}));
}

// A redirect is not followed, and what was redirected is not lost: kept
// (in the spool across an exit) and sent once the service answers.
TEST(TelemetryTransportTests, ARedirectKeepsTheBatchForLaterAndSendsNothingElsewhere) {
    TemporaryFolder folder;
    FakeTelemetryServer server;
    FakeTelemetryServer elsewhere;
    server.setStatus(307);
    // Points at a real server that would record the request if the redirect were followed.
    server.setLocation(elsewhere.url("/intake"));
    auto configuration = configurationFor(server.url("/intake"));
    configuration.spoolDirectory = folder.path;
    {
        TelemetryTransport transport(configuration);
        for (int i = 0; i < 3; ++i) transport.enqueue(std::make_unique<CountPayload>(i));
        // The second request to the same server shows that the batch is tried again at its own
        // endpoint after the redirect.
        ASSERT_TRUE(server.waitForRequests(2, 20s));
        EXPECT_FALSE(transport.flush(0ms));
        EXPECT_EQ(transport.statistics().rejectedBatches, 0u);
    }
    EXPECT_EQ(batchFiles(folder.path).size(), 1u);
    // A fresh server: an upload cancelled with the last transport can
    // still reach the old one's handler.
    FakeTelemetryServer working;
    configuration.endpoint = *URL::parse(working.url("/intake"));
    {
        TelemetryTransport transport(configuration);
        ASSERT_TRUE(transport.flush(20s));
    }
    EXPECT_EQ(numbers(working.jsonItems()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

// Items whose text holds the framing's own characters, one of them over
// the service's limit on its own.
class AwkwardPayload final : public TelemetryPayload {
public:
    AwkwardPayload(int n, std::size_t padding) : n_(n), padding_(padding) {}
    void encode(std::string& out) const override {
        // Each piece is seven characters and ends in an escaped quote, so only whole pieces are
        // added to keep the JSON valid. The length is rounded up: a padding of 40 gives 42
        // characters, and 400 gives 406.
        std::string pad;
        while (pad.size() < padding_) pad += ",]}[{\\\"";
        out += "{\"n\":" + std::to_string(n_) + ",\"p\":[\"" + pad + "\",{\"q\":1}]}";
    }

private:
    int n_;
    std::size_t padding_;
};

TEST(TelemetryTransportTests, ATooLargeBatchIsSplitInHalvesAndASingleTooLargeItemDropped) {
    for (const std::string member : {"", "batch"}) {
        SCOPED_TRACE(member);
        TemporaryFolder folder;
        FakeTelemetryServer server;
        FakeTelemetryServer elsewhere;
        auto configuration = configurationFor(server.url("/intake"));
        configuration.spoolDirectory = folder.path;
        configuration.batchMember = member;
        // Keeps the transport from uploading early, so all eight items are in one batch when flush
        // sends it.
        configuration.uploadInterval = 1h;
        // Two small items fit, four do not.
        server.setMaxBodySize(200);
        // The Location goes out with the 413 answers too; it must not draw any request to the
        // other server.
        server.setLocation(elsewhere.url("/intake"));
        {
            TelemetryTransport transport(configuration);
            for (int i = 0; i < 8; ++i) transport.enqueue(std::make_unique<AwkwardPayload>(i, i == 4 ? 400 : 40));
            ASSERT_TRUE(transport.flush(20s));
            const auto statistics = transport.statistics();
            EXPECT_EQ(statistics.droppedOversizedItems, 1u);
            // The batch 0-7 splits into 0-3 and 4-7, 0-3 into two pairs that fit, 4-7 into 4-5 and
            // 6-7, and 4-5 into single items. That is four splits; item 4 alone is still too large
            // and is dropped, which leaves seven sent.
            EXPECT_EQ(statistics.splitBatches, 4u);
            EXPECT_EQ(statistics.rejectedBatches, 0u);
            EXPECT_EQ(statistics.sentItems, 7u);
        }
        std::vector<int> sent;
        // Bodies answered 413 are recorded as well and hold the same items, so only accepted
        // requests are counted.
        for (const auto& request : server.requests()) {
            if (request.status != 202) continue;
            auto body = nlohmann::json::parse(request.body);
            // With a member name the items stand under it; otherwise the body itself is the array.
            for (const auto& item : member.empty() ? body : body.at(member)) {
                // Shows that a split falls between items and not at a bracket or comma inside an
                // item's text.
                EXPECT_EQ(item.at("p").at(1).at("q"), 1);
                sent.push_back(item.at("n").get<int>());
            }
        }
        EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 3, 5, 6, 7}));
        EXPECT_TRUE(batchFiles(folder.path).empty());
        EXPECT_EQ(elsewhere.requestCount(), 0u);
    }
}

// The halves of a split batch stand where it stood in the spool: a
// process that ends before sending them sends them first at its next start.
TEST(TelemetryTransportTests, TheHalvesOfASplitBatchKeepItsPlaceInTheSpool) {
    TemporaryFolder folder;
    FakeTelemetryServer server;
    auto configuration = configurationFor(server.url("/intake"));
    configuration.spoolDirectory = folder.path;
    configuration.gzip = false;
    // Eight items make two batches of four, so the first transport leaves two files behind.
    configuration.maxBatchItems = 4;
    server.setStatus(503);
    {
        TelemetryTransport transport(configuration);
        for (int i = 0; i < 8; ++i) transport.enqueue(std::make_unique<CountPayload>(i));
        ASSERT_TRUE(waitForFailures(transport, 1));
    }
    ASSERT_EQ(batchFiles(folder.path).size(), 2u);

    // The oldest batch is too large; the service goes down right after
    // saying so.
    server.setStatus(202);
    // The limit is 17 bytes, the length of two items with their brackets and comma. A batch of
    // four is 33 bytes and gets 413, while its halves fit exactly.
    server.setMaxBodySize(std::string("[{\"n\":0},{\"n\":1}]").size());
    auto splitting = configuration;
    // Takes the service down on the first 413, so the halves exist but cannot be delivered. The
    // server is captured by reference and outlives the transport that calls this.
    splitting.onFailure = [&server](int status, bool) {
        if (status == 413) server.setStatus(503);
    };
    {
        TelemetryTransport transport(splitting);
        ASSERT_TRUE(waitForFailures(transport, 1));
        EXPECT_EQ(transport.statistics().splitBatches, 1u);
    }
    // The halves 0-1 and 2-3 have replaced the first batch, beside the untouched 4-7.
    EXPECT_EQ(batchFiles(folder.path).size(), 3u);

    // A fresh server: an upload cancelled with the last transport can
    // still reach the old one's handler.
    FakeTelemetryServer working;
    configuration.endpoint = *URL::parse(working.url("/intake"));
    {
        TelemetryTransport transport(configuration);
        ASSERT_TRUE(transport.flush(20s));
    }
    EXPECT_EQ(working.requestCount(), 3u);
    // Halves filed as new batches would come after 4-7; the unbroken order shows that they took
    // the place of the batch they came from.
    EXPECT_EQ(numbers(working.jsonItems()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// At start the byte bound keeps the newest batches that fit and drops the
// oldest: a batch that does not fit the bytes left ends the walk.
TEST(TelemetryTransportTests, TheByteBoundAtStartDropsTheOldestFirst) {
    TemporaryFolder folder;
    const auto write = [&](int n, std::size_t padding) {
        char name[64];
        std::snprintf(name, sizeof name, "%020d-00000000.batch", n);
        std::ofstream(folder.path / name) << "NVKTB1 plain\n[" << std::string(padding, ' ') << "{\"n\":" << n << "}]";
    };
    // Newest first, files 5 and 4 are 42 bytes each, 84 together, and file 3 with 72 goes past the
    // bound of 100. Files 2 and 1 are small but older than the one that did not fit, so they go
    // too.
    write(1, 20);
    write(2, 20);
    write(3, 50);
    write(4, 20);
    write(5, 20);
    FakeTelemetryServer server;
    auto configuration = configurationFor(server.url("/intake"));
    configuration.spoolDirectory = folder.path;
    configuration.maxStoredBytes = 100;
    {
        TelemetryTransport transport(configuration);
        EXPECT_EQ(transport.statistics().restoredBatches, 2u);
        ASSERT_TRUE(transport.flush(20s));
    }
    EXPECT_EQ(numbers(server.jsonItems()), (std::vector<int>{4, 5}));
    EXPECT_TRUE(batchFiles(folder.path).empty());
}

// FIFOs (and a link) where the spool expects files: opened without
// waiting, removed, and the lock file made again.
TEST(TelemetryTransportTests, FIFOsInTheSpoolDoNotHoldUpTheStart) {
    TemporaryFolder folder;
    std::vector<std::filesystem::path> fifos = {folder.path / ".lock",
                                                folder.path / "00000000000000000001-00000000.batch",
                                                folder.path / "notes"};
    for (const auto& fifo : fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One proper batch among the FIFOs shows that the start goes on past them and still restores
    // what is usable.
    std::ofstream(folder.path / "00000000000000000002-00000000.batch") << "NVKTB1 plain\n[{\"n\":2}]";
    FakeTelemetryServer server;
    auto configuration = configurationFor(server.url("/intake"));
    configuration.spoolDirectory = folder.path;
    // Opening a FIFO for reading normally waits for a writer. Starting on another thread lets the
    // test notice a stuck constructor and report it instead of hanging.
    auto started = std::async(std::launch::async, [&] { return std::make_unique<TelemetryTransport>(configuration); });
    if (started.wait_for(10s) != std::future_status::ready) {
        // Let a start stuck in an open go (a writer opening the FIFO wakes it).
        for (const auto& fifo : fifos) {
            // O_NONBLOCK makes this open fail at once when nobody is reading the FIFO, so the
            // rescue cannot get stuck itself.
            const int descriptor = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (descriptor >= 0) ::close(descriptor);
        }
        // The task uses the local configuration by reference, so it has to end before the test
        // returns.
        started.wait();
        FAIL() << "the start waited on a FIFO";
    }
    auto transport = started.get();
    ASSERT_TRUE(transport->flush(20s));
    // Ends the transport before the folder is listed, so the listing cannot catch it at work.
    transport.reset();
    EXPECT_EQ(numbers(server.jsonItems()), (std::vector<int>{2}));
    EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{".lock"}));
    // The name alone would also match the old FIFO; this shows that it was replaced by a real
    // file.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path / ".lock"));
}

// Only the first file is a usable batch. The others are each unusable in a different way, and the
// start must remove them without sending their content or giving up on the good one.
TEST(TelemetryTransportTests, DamagedOrForeignSpoolFilesAreRemovedAtStart) {
    TemporaryFolder folder;
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder.path / name) << text;
    };
    write("00000000000000000001-00000000.batch", "NVKTB1 plain\n[{\"n\":1}]");
    write("00000000000000000002-00000000.batch", "garbage");
    // The content is valid but the name is that of a temporary file, so it must not be taken for a
    // finished batch.
    write(".tmp-00000000000000000003-00000000", "NVKTB1 plain\n[{\"n\":3}]");
    write("notes.txt", "x");
    write("00000000000000000005-00000000.batch", "");
    // Larger than all the stored batches may be.
    write("00000000000000000006-00000000.batch", "NVKTB1 plain\n[" + std::string(4096, ' ') + "{\"n\":6}]");
    // The name is that of a batch but the entry is a link. It must be removed as a link, and
    // nothing of its target may be sent.
    std::filesystem::create_symlink("/etc/passwd", folder.path / "00000000000000000004-00000000.batch");
    FakeTelemetryServer server;
    auto configuration = configurationFor(server.url("/intake"));
    configuration.spoolDirectory = folder.path;
    // Room for the small batch but not for the one padded with 4096 spaces.
    configuration.maxStoredBytes = 1024;
    TelemetryTransport transport(configuration);
    ASSERT_TRUE(transport.flush(20s));
    EXPECT_EQ(numbers(server.jsonItems()), (std::vector<int>{1}));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        left.push_back(entry.path().filename().string());
    }
    // The transport is still alive here, so its lock file is the one entry expected.
    EXPECT_EQ(left, (std::vector<std::string>{".lock"}));
}

}  // namespace telemetry_transport_tests
}  // namespace nvk
