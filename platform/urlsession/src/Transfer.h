#pragma once
// One load of the session engine: the curl easy handle, the response
// header being collected, where the body goes (a temporary file for a
// download, the delegate queue for a data task) and where an uploaded body
// comes from. Owned by the session engine and touched only by the thread
// driving it.

#include "BodyChunkPool.h"
#include "nvk/HTTPCookieStorage.h"
#include "nvk/ServerTrustEvaluation.h"
#include "nvk/URL.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSessionConfiguration.h"
#include "nvk/URLSessionTask.h"
#include "nvk/URLSessionTaskMetrics.h"
#include "nvk/detail/BodyReadGate.h"

#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <span>
#include <vector>

namespace nvk::detail {

class ExtraCertificateAuthorities;
class KeptPartialFiles;

// A session's easy handles of finished loads, reset and kept for the next
// ones: a new handle costs curl's whole per-transfer state and its receive
// buffer, allocated and freed again for every request. A reset handle keeps
// nothing of its last load but that buffer (curl_easy_reset).
class EasyHandlePool {
public:
    EasyHandlePool() = default;
    ~EasyHandlePool();
    EasyHandlePool(const EasyHandlePool&) = delete;
    EasyHandlePool& operator=(const EasyHandlePool&) = delete;

    // A kept handle, else a new one; null when curl cannot make one.
    CURL* take();
    // Resets the handle (no longer in a multi handle) and keeps it, or
    // frees it when enough are kept.
    void giveBack(CURL* easy);

    static constexpr std::size_t kKept = 8;

private:
    std::mutex mutex_;
    std::vector<CURL*> idle_;
};

// What resume data names: the URL, the partial file and its length, and
// the validator the rest must match (an If-Range value).
struct ResumePoint {
    URL url;
    std::filesystem::path file;
    std::int64_t offset = 0;
    std::string validator;
};

// The fields of resume data, or none when it is malformed, too large, or
// names a file outside the download folder's own names.
std::optional<ResumePoint> parseResumeData(std::span<const std::uint8_t> data,
                                           const URLSessionConfiguration& configuration);

struct Transfer {
    // A configured easy handle with its download file created or its upload
    // file opened; throws a URLError when a file cannot be created or
    // opened, the request is malformed or curl refuses the options.
    // The handle comes from handles when given.
    static std::unique_ptr<Transfer> make(std::shared_ptr<URLSessionTask> task,
                                          const URLSessionConfiguration& configuration,
                                          std::shared_ptr<const ExtraCertificateAuthorities> authorities,
                                          std::shared_ptr<EasyHandlePool> handles = nullptr);
    // Closes and deletes the download file unless it was taken, closes the
    // upload file; gives the handle (which must no longer be in a multi
    // handle) back to its pool, or frees it.
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Sets the task's response from what curl received, once.
    void publishResponse();
    // Redirects are followed here rather than by curl, which keeps a custom
    // method (PUT, DELETE, ...) on every hop and sends every caller's field
    // on to any host. Called when the answer flagged by redirectPending has
    // ended and the handle is out of its multi handle: readies the handle
    // for the next hop; CURLE_OK, or why the load fails.
    CURLcode prepareRedirect();
    // Closes the file and hands it over; false when closing failed.
    bool takeFile(std::filesystem::path& file);
    // Hands a data task's collected body bytes to its delegate as one piece
    // (and counts those it dropped).
    void flushBody();
    // The task's metrics from curl's timings so far: one transaction per
    // hop of a redirect chain.
    URLSessionTaskMetrics metrics() const;
    // The current hop's transaction.
    URLSessionTaskTransactionMetrics transaction() const;

    // A data task's body waits for the delegate's answer to the response.
    enum class Disposition { pending, asked, allowed };

    std::shared_ptr<URLSessionTask> task;
    // Set for data and upload tasks.
    std::shared_ptr<URLSessionDataTask> dataTask;
    CURL* easy = nullptr;
    std::shared_ptr<EasyHandlePool> handles;
    curl_slist* requestHeaders = nullptr;
    int fd = -1;
    std::filesystem::path file;
    HTTPURLResponse::HeaderFields responseHeaders;
    // The hop's head lines so far (status, header and trailer lines, of
    // interim answers too) and their bound; past it the load fails.
    std::size_t headBytes = 0;
    std::size_t maxHeadBytes = URLSessionConfiguration::defaultMaxResponseHeadBytes;
    // A final head has ended: the lines that follow are a chunked body's
    // trailers, counted and dropped.
    bool inTrailers = false;
    bool responsePublished = false;
    bool writeFailed = false;
    Disposition disposition = Disposition::pending;
    // Body bytes of a data task not yet handed over. What one pass of the
    // engine reads goes out as one piece: a piece per TLS record
    // would cost a thread wake-up each. Pieces stay within kBodyChunkLimit
    // (a single larger write excepted), in buffers of the session's pool.
    BodyChunkPool::Buffer pendingBody;
    // Body bytes a data task received since the engine last asked.
    std::size_t bodyBytesReceived = 0;
    std::shared_ptr<BodyChunkPool> bodyPool;
    // A bytes load's count of what waits unread; the transfer pauses when it
    // says so and resumes when the engine is told to read on.
    std::shared_ptr<BodyReadGate> readGate;
    static constexpr std::size_t kBodyChunkLimit = BodyChunkPool::kBufferSize;

    // The body sent: bytes in memory (owned by the task) or a file.
    std::span<const std::uint8_t> uploadBytes;
    int uploadFd = -1;
    curl_off_t uploadSize = 0;
    curl_off_t uploadOffset = 0;
    bool uploadReadFailed = false;
    // When the current hop's connection began its TLS handshake.
    std::optional<std::chrono::system_clock::time_point> handshakeStartedAt;
    // When the last byte of the body went to curl.
    std::optional<std::chrono::system_clock::time_point> bodySentAt;

    // The current hop: its method and whether it sends the body (a 303, or a
    // 301 or 302 to a POST, goes on as a GET without it).
    std::string method;
    bool sendsBody = false;
    // The head of a redirect that will be followed has arrived: the
    // answer's body is dropped and the load goes on with the next hop.
    bool redirectPending = false;
    int redirectCount = 0;
    static constexpr int kMaxRedirects = 16;
    std::vector<URLSessionTaskTransactionMetrics> earlierHops;
    // The resource time-out in milliseconds from startedAt, 0 for none: the
    // session's, or what is left of the task's own deadline when that ends
    // first.
    long resourceTimeoutMs = 0;

    // An awaitable load's bound on the body it keeps (none: no bound), and
    // whether it reads the body only to drop it.
    std::optional<std::size_t> maxBodyBytes;
    bool discardsBody = false;
    // A download's bound on its file (none: no bound).
    std::optional<std::uint64_t> maxFileBytes;
    // Body bytes of the final answer kept so far, and those dropped since
    // the last flushBody.
    std::size_t bodyBytesKept = 0;
    std::size_t bodyBytesDropped = 0;
    // Whether the head just completed declares a body beyond maxBodyBytes;
    // if so the load fails (failure).
    bool declaresTooLongBody();
    // The load stopped for a reason of its own: it fails with this, whatever
    // curl reports.
    ErrorPtr failure;
    // A callback of this load threw (reported once; failure says where).
    bool callbackThrew = false;
    // Why the load failed with result when curl stopped it at a bound of
    // its own (a single head or trailer line it would not keep whole);
    // null otherwise.
    ErrorPtr curlBoundFailure(CURLcode result) const;

    std::shared_ptr<const ExtraCertificateAuthorities> authorities;
    // Where Set-Cookie fields go, when the session keeps cookies.
    std::shared_ptr<HTTPCookieStorage> cookieStorage;
    // Judges each new connection's server and asks the task's delegate.
    std::unique_ptr<ServerTrustEvaluation> serverTrust;
    // When the load started, for the task's metrics.
    std::chrono::system_clock::time_point startedAt = std::chrono::system_clock::now();
    std::chrono::system_clock::time_point hopStartedAt = startedAt;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Body bytes of the current request that curl reported sent.
    curl_off_t bodyBytesReported = 0;
    // A download made from resume data: the file length it goes on from,
    // until the answer says whether it may.
    std::int64_t resumeOffset = 0;
    // A download has judged the head of its final answer.
    bool headAnswered = false;
    // Where the file went on: the offset of the body's first byte.
    std::int64_t resumeBase = 0;
    // The download file's length so far, and the length the answer stated
    // the whole has (-1 when it stated none): the file ends exactly there.
    std::int64_t fileLength = 0;
    std::int64_t statedLength = -1;
    // The answer was a range of something else: the load stops and the
    // whole file is asked for (prepareRefetch), without Range and If-Range.
    bool refetchPending = false;
    bool refetching = false;
    // The answer is not what was asked for (a range where none was asked,
    // a body beyond the range or the stated length): the load fails as
    // badServerResponse.
    bool answerRefused = false;
    std::string refusal;
    void refuseAnswer(std::string why) {
        answerRefused = true;
        refusal = std::move(why);
    }
    // Whether a finished download's file has the length its answer stated.
    bool holdsStatedLength() const { return statedLength < 0 || fileLength == statedLength; }
    // Called when the load stopped for refetchPending and the handle is out
    // of its multi handle: empties the file and readies the handle for the
    // whole; CURLE_OK, or why the load fails.
    CURLcode prepareRefetch();

    // Resume data for a cancelled download that received a body from an
    // answer naming a validator; the file is kept for it, in kept. None
    // otherwise.
    std::optional<std::vector<std::uint8_t>> takeResumeData(KeptPartialFiles& kept);

private:
    Transfer() = default;
    // Sets the options of one hop to url: its method, body and fields.
    bool configureHop(const URL& url);
    // Starts the next hop (the last one's metrics already kept), to url,
    // within what is left of the resource time-out.
    CURLcode beginHop(const URL& url);
};

}  // namespace nvk::detail
