// Retrieval through the caches and the network against the loopback test
// server: which store answers, request modifiers, failures, and the
// download queue's priorities and cancellation.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "LoopbackHTTPSServer.h"
#include "TestImages.h"
#include "nvk/BlockingWait.h"
#include "nvk/ImageManager.h"
#include "nvk/Task.h"
#include "nvk/URLSession.h"

namespace nvk::image_pipeline_tests {

namespace fs = std::filesystem;

// Serves /img/<name> as a 40 × 20 PNG, /missing as a 404 and /held/<name>
// once released; records each request's path and "X-Test" header. Two
// bodies over a bound of kBound: /endless, without a length, written until
// the client goes or kEndlessGuard is out (counting what went out), and
// /announced, which declares one byte too many and holds after the PNG.
class ImageServer {
public:
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    std::vector<std::string> headers() const {
        std::lock_guard lock(mutex_);
        return headers_;
    }
    // The flag is never cleared, so a /held request that arrives after this call is answered at
    // once. The last retrieval in the sharing test relies on that.
    void release() {
        released_ = true;
        server.wake();
    }
    URL url(const std::string& path) const { return *URL::parse(server.url(path)); }
    // 1 MiB against a guard of 32 MiB. With blocks of 65536 bytes that is 16 blocks to reach the
    // bound and 512 to reach the guard, so a client that stops at the bound is easy to tell from
    // one that reads on.
    static constexpr std::size_t kBound = std::size_t{1} << 20;
    static constexpr std::size_t kEndlessGuard = 32 * kBound;
    std::atomic<std::size_t> endlessSent{0};
    std::atomic<bool> endlessEnded{false};

private:
    // The provider returns this false as its own result, which makes httplib abandon the response.
    // The flag is set before wake(), so a test waiting on it finds it true when it looks again.
    bool endStream() {
        endlessEnded = true;
        server.wake();
        return false;
    }
    // httplib runs handlers on its own threads while the test reads the lists, hence the lock. A
    // request without the header adds an empty string, which keeps the two lists in step.
    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        paths_.push_back(request.path);
        headers_.push_back(request.get_header_value("X-Test"));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> paths_, headers_;
    // Read by the server's waits under the server's own lock: atomic, and
    // set before wake() takes that lock, so no wait misses it.
    std::atomic<bool> released_{false};
    std::string png_ = [] {
        auto bytes = test::pngImage(40, 20, {255, 0, 0}, {0, 0, 255});
        return std::string(bytes.begin(), bytes.end());
    }();

public:
    // Declared after the members its handlers reach through this, so they are constructed before
    // it and destroyed after it. Moving it above them would let a handler touch a member that does
    // not exist yet.
    test::LoopbackHTTPSServer server{[this](httplib::Server& s) {
        s.Get(R"(/img/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_content(png_, "image/png");
        });
        s.Get("/missing", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.status = 404;
        });
        s.Get(R"(/held/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            // Recording comes after the wait, so paths() shows nothing for a request that is still
            // held. The 30 seconds let the handler go on if a failed test never releases it.
            server.waitUntil([this] { return released_.load(); }, std::chrono::seconds(30));
            record(request);
            response.set_content(png_, "image/png");
        });
        s.Get("/endless", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("image/png", [this](std::size_t offset, httplib::DataSink& sink) {
                static const std::string block(65536, 'x');
                // The guard is tested first, so nothing more is written once 32 MiB are out. A
                // failed write means the client has closed the connection, and its block is not
                // counted.
                if (offset >= kEndlessGuard || !sink.write(block.data(), block.size())) return endStream();
                endlessSent += block.size();
                return true;
            });
        });
        s.Get("/announced", [this](const httplib::Request&, httplib::Response& response) {
            // Promises 1048577 bytes. The call at offset 0 sends the PNG; the next one has an
            // offset above 0, waits, and gives up with the promised length still unmet.
            response.set_content_provider(kBound + 1, "image/png",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset > 0) {
                                                  server.waitUntil([this] { return released_.load(); }, std::chrono::seconds(30));
                                                  return false;
                                              }
                                              return sink.write(png_.data(), png_.size());
                                          });
        });
    }};
};

class AddsHeader final : public ImageRequestModifier {
public:
    // The request is taken by value, so the coroutine owns the copy it edits and no caller's
    // request changes.
    Async<std::optional<ImageDownloadRequest>> modified(ImageDownloadRequest request) const override {
        request.request.setValue("modified", "X-Test");
        co_return request;
    }
};

// googletest builds a new fixture for each test, so server, folder, cache and downloader start
// empty every time. The tests still go through the one ImageManager::shared(), which is handed
// these parts in the options.
class ImagePipelineTests : public ::testing::Test {
protected:
    ImagePipelineTests() {
        char pattern[] = "/tmp/nvk-webimage-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs a writable array and
        // not a literal. The string member takes a copy before the array goes out of scope.
        folder = ::mkdtemp(pattern);
        auto configuration = URLSessionConfiguration::defaultConfiguration();
        // Set before the session is made from this configuration; without the test authority the
        // HTTPS connection to the loopback server would not verify.
        configuration.extraCertificateAuthorityFile = test::LoopbackHTTPSServer::authorityFile();
        session = URLSession::make(configuration);
        options.targetCache = std::make_shared<ImageCache>("tests", URL::fileURL(folder, true));
        // A single slot: a second download has to queue, which the priority test depends on. Tests
        // that need parallel downloads replace this one.
        options.downloader = ImageDownloader::make(session, 1);
    }
    ~ImagePipelineTests() override {
        // The error_code overload reports a failed removal without throwing, since an exception
        // leaving a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Blocks the test thread until the retrieval ends and lets its error through as an exception.
    // The options are read at each call, so a test can change them between two retrievals.
    RetrieveImageResult retrieve(const std::string& path) {
        return blockingWait(ImageManager::shared().retrieveImage(ImageSource::url(server.url(path)), options));
    }

    // Declared first and therefore destroyed last, after the fixture has dropped its session and
    // its options.
    ImageServer server;
    std::string folder;
    std::shared_ptr<URLSession> session;
    ImageOptions options;
};

TEST_F(ImagePipelineTests, TheNetworkFillsTheCachesWhichThenAnswerWithoutARequest) {
    options.requestModifier = std::make_shared<AddsHeader>();
    auto first = retrieve("/img/a");
    EXPECT_EQ(first.cacheType, ImageCacheType::none);
    EXPECT_EQ(first.image->pixelWidth(), 40);
    EXPECT_EQ(retrieve("/img/a").cacheType, ImageCacheType::memory);
    // With the memory entries gone, the next lookup has to fall through to the file that the first
    // retrieval stored.
    options.targetCache->clearMemoryCache();
    EXPECT_EQ(retrieve("/img/a").cacheType, ImageCacheType::disk);
    // Three retrievals and one request. The single recorded header also shows that the modifier
    // was applied to the request that went out.
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/img/a"}));
    EXPECT_EQ(server.headers(), (std::vector<std::string>{"modified"}));

    // A processed image starts from the unprocessed entry kept on disk.
    options.processor = std::make_shared<DownsamplingImageProcessor>(Size{10, 10});
    auto processed = retrieve("/img/a");
    // Fitting 40 × 20 into 10 × 10 keeps the proportions: the width sets the scale at 10 / 40, and
    // 20 × 0.25 gives a height of 5.
    EXPECT_EQ(processed.image->pixelWidth(), 10);
    EXPECT_EQ(processed.image->pixelHeight(), 5);
    EXPECT_EQ(server.paths().size(), 1u);
    // The processed image has an entry of its own, found by the same URL string together with the
    // processor's identifier.
    EXPECT_EQ(options.targetCache->imageCachedType(server.url("/img/a").absoluteString(), options.processor->identifier()),
              ImageCacheType::memory);
}

TEST_F(ImagePipelineTests, AnErrorStatusAndUndecodableFilesFailWithTheirReasons) {
    try {
        retrieve("/missing");
        FAIL() << "no error";
    } catch (const Error& error) {
        auto* e = error.as<ImageLoadingError>();
        // as<>() gives null for an error of another type, so this check has to come before the two
        // reads through e.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->reason, ImageLoadingError::Reason::invalidHTTPStatusCode);
        EXPECT_EQ(e->statusCode, 404);
    }
    std::string text = folder + "/text.png";
    { std::FILE* f = std::fopen(text.c_str(), "w"); std::fputs("not an image", f); std::fclose(f); }
    try {
        // The file can be read but not decoded, so the reason is the processing one and not a
        // failure to load.
        blockingWait(ImageManager::shared().retrieveImage(ImageSource::url(URL::fileURL(text)), options));
        FAIL() << "no error";
    } catch (const Error& error) {
        ASSERT_TRUE(error.as<ImageLoadingError>());
        EXPECT_EQ(error.as<ImageLoadingError>()->reason, ImageLoadingError::Reason::processingFailed);
    }
    // 20000 x 20000 declared in a small file: refused by its header.
    std::string huge = folder + "/huge.png";
    {
        // One-bit greyscale with blank rows: 2500 bytes a row and 50 MB raw, which deflate shrinks
        // to very little. Decoded at four bytes a pixel it would need 1.6 GB.
        auto bytes = test::libpngImage({20000, 20000, 0, 1}, nullptr);
        std::FILE* f = std::fopen(huge.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The target is only 120 × 120, yet the file is still refused: a small result does not excuse
    // the size of the source.
    options.processor = std::make_shared<DownsamplingImageProcessor>(Size{120, 120});
    try {
        blockingWait(ImageManager::shared().retrieveImage(ImageSource::url(URL::fileURL(huge)), options));
        FAIL() << "no error";
    } catch (const Error& error) {
        ASSERT_TRUE(error.as<ImageLoadingError>());
        EXPECT_EQ(error.as<ImageLoadingError>()->reason, ImageLoadingError::Reason::imageTooLarge);
    }
}

TEST_F(ImagePipelineTests, ABodyOverTheBoundStopsItsTransferWhenTheBoundIsPassed) {
    // Small, so the test moves little; the default bound takes the same path.
    auto downloader = ImageDownloader::make(session, 1, ImageServer::kBound);
    // Turns the expected exception into its reason. ADD_FAILURE is used because FAIL() returns
    // nothing and cannot stand in a lambda with a result; the emptySource that follows matches
    // neither expectation, so the caller's check fails too.
    auto reason = [&](const std::string& path) {
        try {
            blockingWait(downloader->download(URLRequest(server.url(path)), DownloadPriority::default_));
        } catch (const Error& error) {
            if (auto* e = error.as<ImageLoadingError>()) return e->reason;
        }
        ADD_FAILURE() << path << " did not fail with an image loading error";
        return ImageLoadingError::Reason::emptySource;
    };
    // The declared length is refused with the header, while the server
    // still holds the rest.
    EXPECT_EQ(reason("/announced"), ImageLoadingError::Reason::responseTooLarge);

    // Without a length the transfer ends soon after the bound: the server's
    // writes start failing long before its guard (what the sockets buffer
    // on the way is the only slack).
    EXPECT_EQ(reason("/endless"), ImageLoadingError::Reason::responseTooLarge);
    // The client's error can arrive while the handler is still writing. Waiting for the handler's
    // end makes the count below final.
    ASSERT_TRUE(server.server.waitUntil([&] { return server.endlessEnded.load(); }, std::chrono::seconds(30)));
    // Passing 1 MiB takes part of a seventeenth block, so at least sixteen whole ones were counted
    // by then.
    EXPECT_GE(server.endlessSent.load(), ImageServer::kBound);
    // Had the guard ended the stream, the count would equal it. A smaller one means that a write
    // failed.
    EXPECT_LT(server.endlessSent.load(), ImageServer::kEndlessGuard);
    EXPECT_EQ(downloader->runningCount(), 0);
}

TEST_F(ImagePipelineTests, WaitingDownloadsStartByPriorityAndACancelledOneLeavesTheQueue) {
    auto downloader = options.downloader;
    // The task outlives this call, so it captures the parsed URL, the priority and a shared
    // pointer to the downloader by value. Capturing path by reference would leave it dangling.
    auto start = [&](const std::string& path, DownloadPriority priority) {
        return Task([downloader, url = server.url(path), priority]() -> Async<std::size_t> {
            co_return (co_await downloader->download(URLRequest(url), priority)).size();
        });
    };
    // Takes the only slot. The loop below waits until it really runs, otherwise one of the later
    // downloads could get there first.
    auto held = start("/held/first", DownloadPriority::default_);
    while (downloader->runningCount() != 1) std::this_thread::yield();
    // Queued with the low priority first, so the expected order cannot come from the order of
    // arrival.
    auto low = start("/held/low", DownloadPriority::low);
    auto normal = start("/held/default", DownloadPriority::default_);
    auto dropped = start("/held/dropped", DownloadPriority::high);
    auto high = start("/held/high", DownloadPriority::high);
    while (downloader->waitingCount() != 4) std::this_thread::yield();
    // Cancelled only once all four are known to be queued. It was queued ahead of the other high
    // one, so it would have been next to start.
    dropped.cancel();
    EXPECT_THROW(blockingWait(dropped), CancellationError);
    EXPECT_EQ(downloader->waitingCount(), 3);
    server.release();
    for (auto* t : {&held, &low, &normal, &high}) EXPECT_GT(blockingWait(*t), 0u);
    // With one slot a download starts only after the previous one ends, so the server's record is
    // the starting order. The dropped path is absent because it was never requested.
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/held/first", "/held/high", "/held/default", "/held/low"}));
    EXPECT_EQ(downloader->runningCount(), 0);
}

TEST_F(ImagePipelineTests, ConcurrentRequestsForOneKeyShareOneDownloadWhichTheLastWaiterCancels) {
    // Two keys have to be downloading at the same time here, which the fixture's single slot would
    // not allow.
    options.downloader = ImageDownloader::make(session, ImageDownloader::kDefaultMaximumConcurrentDownloads);
    auto downloader = options.downloader;
    auto start = [&](const std::string& path) {
        // Each task carries its own copy of the options, with the same cache and downloader behind
        // it.
        return Task([source = ImageSource::url(server.url(path)), options = options]() -> Async<int> {
            co_return (co_await ImageManager::shared().retrieveImage(source, options)).image->pixelWidth();
        });
    };
    const std::string shared = server.url("/held/shared").absoluteString();
    std::vector<Task<int>> requests;
    for (int i = 0; i < 50; ++i) requests.push_back(start("/held/shared"));
    while (ImageManager::shared().downloadWaiterCount(shared) != 50) std::this_thread::yield();
    EXPECT_EQ(downloader->runningCount(), 1);
    // One waiter going leaves the others their download.
    requests.front().cancel();
    EXPECT_THROW(blockingWait(requests.front()), CancellationError);
    EXPECT_EQ(ImageManager::shared().downloadWaiterCount(shared), 49u);
    EXPECT_EQ(downloader->runningCount(), 1);

    // Both waiters of another key going cancel its download and free its slot.
    const std::string gone = server.url("/held/gone").absoluteString();
    // Together with the shared download, which is still held, this makes two running.
    auto first = start("/held/gone"), second = start("/held/gone");
    while (ImageManager::shared().downloadWaiterCount(gone) != 2 || downloader->runningCount() != 2) std::this_thread::yield();
    first.cancel();
    second.cancel();
    EXPECT_THROW(blockingWait(first), CancellationError);
    EXPECT_THROW(blockingWait(second), CancellationError);
    // The waiter count is already zero when the cancelled callers return, while the slot may come
    // back a little later and is therefore polled.
    EXPECT_EQ(ImageManager::shared().downloadWaiterCount(gone), 0u);
    while (downloader->runningCount() != 1) std::this_thread::yield();

    server.release();
    // Starts at 1 because request 0 was cancelled above and would throw again.
    for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(blockingWait(requests[i]), 40);
    auto paths = server.paths();
    // Only the shared path is counted, since the handler of the abandoned request may also record
    // its path once released.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/held/shared"), 1);
    // A later request for the abandoned key starts a download of its own.
    EXPECT_EQ(blockingWait(start("/held/gone")), 40);
    EXPECT_EQ(downloader->runningCount(), 0);
}

}  // namespace nvk::image_pipeline_tests
