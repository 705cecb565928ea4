// The builders' shared steps, the non-template builders, the download and
// its progress delegate.

#include "nvk/APILog.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/FileManager.h"
#include "nvk/MainExecutor.h"
#include "nvk/MultipartForm.h"
#include "nvk/RequestMaker.h"
#include "nvk/Task.h"
#include "nvk/URLError.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLUtilities.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <istream>
#include <mutex>
#include <optional>
#include <system_error>

namespace nvk {

namespace {

// What is read of an answer outside 200...299 that comes as a file or a
// stream.
constexpr std::size_t kErrorBodyLimit = 262'144;
// Four full reads of this size make up kErrorBodyLimit: 4 × 65,536 = 262,144.
constexpr std::size_t kDownloadReadChunk = 65'536;

// Reports download progress on the main executor, one task per report.
class DownloadProgressDelegate final : public URLSessionDownloadDelegate {
public:
    explicit DownloadProgressDelegate(std::function<void(const BaseAPI::DownloadProgress&)> onProgress)
        : onProgress_(std::move(onProgress)) {}

    // Returns without waiting for the callback. The task holds its own copy of onProgress_, so a
    // report still queued can run after this delegate is gone.
    void didWriteData(URLSession&, URLSessionDownloadTask&, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                      std::int64_t totalBytesExpectedToWrite) override {
        const BaseAPI::DownloadProgress progress{bytesWritten, totalBytesWritten, totalBytesExpectedToWrite};
        Task<void>(TaskOptions{.name = "downloadProgress", .executor = MainExecutor::shared()},
                   [onProgress = onProgress_, progress]() { return report(onProgress, progress); });
    }

    // The download transfer hands the file over itself.
    void didFinishDownloadingTo(URLSession&, URLSessionDownloadTask&, const URL&) override {}

private:
    // A static coroutine with by-value parameters: its frame owns the callback and the numbers,
    // and so depends neither on the delegate nor on the closure that started it.
    static Async<void> report(std::function<void(const BaseAPI::DownloadProgress&)> onProgress,
                              BaseAPI::DownloadProgress progress) {
        onProgress(progress);
        co_return;
    }

    std::function<void(const BaseAPI::DownloadProgress&)> onProgress_;
};

// The files a download's attempts left, removed once the download ends.
class DownloadedFiles {
public:
    // Called once for each transfer that returned a file; a transfer that throws records nothing.
    void add(const URL& file) {
        std::lock_guard lock(mutex_);
        files_.push_back(file);
    }
    // With null every recorded file goes. If attempts left A, B and C and C is kept, A and B are
    // deleted and C stays on disk but off the record, so a second call would find nothing to do.
    // Errors from remove are ignored: a file that is already gone must not hide the download's own
    // outcome.
    void removeAllBut(const URL* kept) {
        std::lock_guard lock(mutex_);
        for (const auto& file : files_) {
            if (kept && file == *kept) continue;
            std::error_code ignored;
            std::filesystem::remove(file.path(), ignored);
        }
        files_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<URL> files_;
};

// The first 256 KiB of a downloaded file: the body a failed download is
// judged by.
Async<BaseAPI::Bytes> downloadedPrefix(std::shared_ptr<const URL> file) {
    // A file that cannot be opened ends the judging of the answer with a system_error carrying
    // errno, instead of an APIError built from an empty body.
    const int fd = ::open(file->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
    BaseAPI::Bytes bytes;
    bytes.reserve(kErrorBodyLimit);
    std::uint8_t buffer[kDownloadReadChunk];
    while (bytes.size() < kErrorBodyLimit) {
        // The last read is cut to the room left, so the limit is never passed: with 262,000 bytes
        // held, only 144 more are asked for.
        const auto wanted = std::min(kErrorBodyLimit - bytes.size(), kDownloadReadChunk);
        const auto got = ::read(fd, buffer, wanted);
        // A read interrupted by a signal has delivered nothing and is repeated; without this the
        // prefix could end early.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    co_return bytes;
}

// A data answer is already in memory, so its error body is the whole of it, not a 256 KiB prefix.
// The by-value pointer keeps the bytes alive until the copy is made.
Async<BaseAPI::Bytes> sameBytes(std::shared_ptr<const BaseAPI::Bytes> data) { co_return *data; }

// Gives a fixed request the shape of a maker. Each attempt gets its own copy, so what
// prepareRequest changes in one attempt does not carry over into the next.
Async<std::optional<URLRequest>> copyOf(URLRequest request) { co_return request; }

// The first 256 KiB of a streamed body, in order: the body a failed
// streamed request is judged by, as a download's is by its file's. The
// rest is never read; the submission drops the stream, which cancels its
// load.
Async<BaseAPI::Bytes> streamedPrefix(std::shared_ptr<const BaseAPI::ByteStream> stream) {
    BaseAPI::Bytes bytes;
    auto iterator = stream->makeAsyncIterator();
    while (bytes.size() < kErrorBodyLimit) {
        auto chunk = co_await iterator.next();
        if (!chunk) break;
        // A chunk that crosses the limit is cut, not dropped: with 200,000 bytes held and a chunk
        // of 100,000, the first 62,144 are taken and the loop ends. A stream that ends sooner
        // gives what it had.
        const auto taken = std::min(chunk->size(), kErrorBodyLimit - bytes.size());
        bytes.insert(bytes.end(), chunk->begin(), chunk->begin() + static_cast<std::ptrdiff_t>(taken));
    }
    co_return bytes;
}

// One error code serves each fault of a body stream; the detail text tells them apart, and the
// request's URL travels in the user info.
[[noreturn]] void failBodyStream(const URL& url, const std::string& detail) {
    throw URLError(URLError::Code::requestBodyStreamExhausted, detail,
                   ErrorUserInfo{{URLError::kFailingURLStringKey, url.absoluteString()}});
}


// An upload member's request: no body of its own, 60 s whatever options say.
URLRequest uploadRequest(const URL& url, BaseAPI::Method method, BaseAPI::RequestOptions& options) {
    // Changes the caller's options in place, so the token is gone from them afterwards too.
    // Headers in options still reach the request.
    options.timeout.reset();
    options.oneTimeToken.reset();
    return BaseAPI::makeRequest(url, method, options, std::nullopt);
}

}  // namespace

void detail::reportUndecodableResponse(const std::string& typeName, const Error& error, const URL& url,
                                       const SourceLocation& location) {
    // The query is stripped before the URL is logged, so its values stay out of the log. If
    // stripping fails, an empty string is logged, not the full URL.
    const auto withoutQuery = withoutQueryItems(url);
    apiLog().error("Cannot decode object of type " + typeName + ".",
                   {.error = error.clone(),
                    .attributes = LogAttributes{{"ios.request_url", withoutQuery ? withoutQuery->absoluteString() : ""}}},
                   LogCallSite(location));
}

// Reads the whole stream into memory and sets it as the request's body. The length is optional:
// when given, it must match the bytes read and becomes Content-Length; when absent, that header is
// left as it was. Any fault throws before the request is handed back, so a partial body is never
// sent.
Async<std::optional<URLRequest>> BaseAPI::withStreamedBody(URLRequest request,
                                                           std::function<Async<BodyStream>()> makeStream) {
    auto [stream, length] = co_await makeStream();
    if (!stream) failBodyStream(request.url, "No body stream");
    // Has to come before the cast to an unsigned type below, where -1 would turn into a huge
    // length and be reported as a plain mismatch.
    if (length && *length < 0) failBodyStream(request.url, "A negative body length");
    Bytes body;
    char buffer[kDownloadReadChunk];
    // A short read sets the stream's end and fail flags but still counts its bytes, so gcount is
    // added before the flags are tested again. A body of 100,000 bytes arrives as 65,536 and then
    // 34,464, after which the loop ends. An empty stream gives an empty body.
    while (*stream) {
        stream->read(buffer, sizeof buffer);
        body.insert(body.end(), buffer, buffer + stream->gcount());
    }
    // The loop also stops on a read fault. Only bad() tells that from a normal end, since the end
    // of the stream sets the fail flag as well.
    if (stream->bad()) failBodyStream(request.url, "The body stream failed");
    if (length) {
        if (static_cast<std::uint64_t>(*length) != body.size()) {
            failBodyStream(request.url, "The body stream does not hold its stated length");
        }
        request.setValue(std::to_string(*length), "Content-Length");
    }
    request.httpBody = std::move(body);
    co_return request;
}

BaseAPI::ContentType BaseAPI::multipartContentType() { return ContentType::multipartFormData(multipartBoundary()); }

// Takes only headers and time-out from options; the token, delegate and retry policy travel in the
// Submission or the transfer closure. The time-out is 60 s unless options names one. Headers are
// set in the order given.
URLRequest BaseAPI::makeRequest(const URL& url, Method method, const RequestOptions& options,
                                std::optional<Bytes> body) {
    URLRequest request(url);
    request.timeoutInterval = 60;
    request.httpMethod = std::string(rawValue(method));
    for (const auto& [name, value] : options.headers) request.setValue(value, name);
    if (options.timeout) request.timeoutInterval = options.timeout->timeInterval();
    request.httpBody = std::move(body);
    return request;
}

// Splits options in two: the token, retry policy, sleep and location go into the Submission, while
// the delegate and data options are captured by the closure that does the transfer. The closure
// holds the maker itself, not this client. It can run several times, so it copies its captures
// into each transfer.
Async<BaseAPI::DataResponse> BaseAPI::sendData(URLRequest request, ContentType contentType, RequestOptions options) {
    auto maker = requestMaker_;
    auto delegate = options.delegate;
    const auto dataOptions = options.dataOptions;
    Submission submission{
        .makeURLRequest = [request = std::move(request)]() { return copyOf(request); },
        .contentType = std::move(contentType),
        .oneTimeToken = std::move(options.oneTimeToken),
        .retryPolicy = options.retryPolicy,
        .sleep = std::move(options.sleep),
        .location = std::move(options.location),
    };
    SubmissionForm<Bytes>::Perform perform =
        [maker, delegate, dataOptions](URLRequest prepared) -> Async<SubmissionForm<Bytes>::Transfer> {
            return transferData(maker, std::move(prepared), dataOptions, delegate);
        };
    co_return co_await submitForData(std::move(submission), std::move(perform));
}

Async<BaseAPI::Bytes> BaseAPI::getData(URL url, ContentType contentType, RequestOptions options) {
    auto result = co_await getDataAndResponse(std::move(url), std::move(contentType), std::move(options));
    co_return std::move(result.data);
}

Async<BaseAPI::DataResponse> BaseAPI::getDataAndResponse(URL url, ContentType contentType, RequestOptions options) {
    // Built before options is moved away, as makeRequest still reads the headers and time-out from
    // it.
    auto request = makeRequest(url, Method::get, options, std::nullopt);
    co_return co_await sendData(std::move(request), std::move(contentType), std::move(options));
}

// Sends no body and drops the answer's data, so success is simply the absence of an exception; a
// status outside 200...299 still throws out of sendData. The caller's delegate is not used.
Async<void> BaseAPI::patch(URL url, RequestOptions options) {
    options.delegate.reset();
    auto request = makeRequest(url, Method::patch, options, std::nullopt);
    co_await sendData(std::move(request), ContentType::json(), std::move(options));
}

Async<void> BaseAPI::delete_(URL url, RequestOptions options) {
    options.delegate.reset();
    auto request = makeRequest(url, Method::delete_, options, std::nullopt);
    co_await sendData(std::move(request), ContentType::json(), std::move(options));
}

// Runs the transfer under the retry policy, clears away the files of the attempts that did not
// count, and only then touches destination. A failed download therefore leaves an earlier file at
// destination as it was. The caller's delegate and one-time token are not used; progress comes
// through the callback alone.
Async<BaseAPI::DownloadResponse> BaseAPI::download(URL url, URL destination, ContentType contentType,
                                                   RequestOptions options,
                                                   std::function<void(const DownloadProgress&)> progress) {
    options.delegate.reset();
    auto request = makeRequest(url, Method::get, options, std::nullopt);
    std::shared_ptr<URLSessionTaskDelegate> delegate;
    if (progress) delegate = std::make_shared<DownloadProgressDelegate>(std::move(progress));
    auto maker = requestMaker_;
    Submission submission{
        .makeURLRequest = [request = std::move(request)]() { return copyOf(request); },
        .contentType = std::move(contentType),
        .oneTimeToken = std::nullopt,
        .retryPolicy = options.retryPolicy,
        .sleep = std::move(options.sleep),
        .location = std::move(options.location),
    };
    // Every attempt's file is the caller's to remove: a failed or retried
    // attempt's goes here, the kept one is moved to destination.
    auto attempts = std::make_shared<DownloadedFiles>();
    SubmissionForm<URL> form{
        .performRequest = [maker, delegate, attempts](URLRequest prepared) -> Async<SubmissionForm<URL>::Transfer> {
            auto transfer = co_await transferDownload(maker, std::move(prepared), delegate);
            // Recorded before the status is looked at, because an answer such as 404 leaves a file
            // as well.
            attempts->add(transfer.first);
            co_return transfer;
        },
        .extractResultData = [](std::shared_ptr<const URL> file) { return downloadedPrefix(std::move(file)); },
    };
    // Held in an optional so that the result can be made inside the try and used after it, which
    // keeps the file steps below out of the cleanup handler.
    std::optional<SubmissionResult<URL>> submitted;
    try {
        submitted.emplace(co_await submitRequest<URL>(std::move(submission), std::move(form)));
    } catch (...) {
        // No attempt's file is wanted now, not even the last one. The rethrow passes the
        // submission's error on unchanged.
        attempts->removeAllBut(nullptr);
        throw;
    }
    auto result = std::move(*submitted);
    attempts->removeAllBut(&result.first);

    const auto& files = FileManager::defaultManager();
    const auto folder = destination.deletingLastPathComponent();
    // The flag asks for missing parent folders too, so destination may lie several new levels
    // deep.
    if (!files.fileExists(folder)) files.createDirectory(folder.path(), true);
    try {
        files.removeItem(destination);
    } catch (const Error&) {
        // Nothing there to replace.
    }
    files.moveItem(result.first, destination);
    co_return DownloadResponse{std::move(destination), std::move(result.second)};
}

// Static, with the maker passed by value: the coroutine's frame keeps the maker alive for the
// transfer, whatever becomes of the closure that called it.
Async<BaseAPI::SubmissionForm<BaseAPI::Bytes>::Transfer> BaseAPI::transferData(
    std::shared_ptr<RequestMakerType> maker, URLRequest request, URLSession::DataOptions options,
    std::shared_ptr<URLSessionTaskDelegate> delegate) {
    auto result = co_await maker->data(std::move(request), options, std::move(delegate));
    co_return SubmissionForm<Bytes>::Transfer{std::move(result.data), std::move(result.response)};
}

Async<BaseAPI::SubmissionForm<URL>::Transfer> BaseAPI::transferDownload(
    std::shared_ptr<RequestMakerType> maker, URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate) {
    auto result = co_await maker->download(std::move(request), std::move(delegate));
    co_return SubmissionForm<URL>::Transfer{std::move(result.location), std::move(result.response)};
}

// The bytes sit behind one shared pointer, so copies of the closure and repeated attempts use the
// same buffer instead of duplicating a large body.
Async<BaseAPI::DataResponse> BaseAPI::uploadData(Method method, URL url, Bytes bytes, RequestOptions options) {
    auto request = uploadRequest(url, method, options);
    auto maker = requestMaker_;
    auto delegate = options.delegate;
    auto body = std::make_shared<const Bytes>(std::move(bytes));
    Submission submission{
        .makeURLRequest = [request = std::move(request)]() { return copyOf(request); },
        .retryPolicy = options.retryPolicy,
        .sleep = std::move(options.sleep),
        .location = std::move(options.location),
    };
    SubmissionForm<Bytes>::Perform perform =
        [maker, delegate, body](URLRequest prepared) -> Async<SubmissionForm<Bytes>::Transfer> {
            auto result = co_await maker->upload(std::move(prepared), *body, delegate);
            co_return SubmissionForm<Bytes>::Transfer{std::move(result.data), std::move(result.response)};
        };
    co_return co_await submitForData(std::move(submission), std::move(perform));
}

// Each attempt is given the file's URL, not its contents, so the file has to stay in place and
// unchanged until the last attempt is over.
Async<BaseAPI::DataResponse> BaseAPI::upload(Method method, URL url, URL fileURL, RequestOptions options) {
    auto request = uploadRequest(url, method, options);
    auto maker = requestMaker_;
    auto delegate = options.delegate;
    Submission submission{
        .makeURLRequest = [request = std::move(request)]() { return copyOf(request); },
        .retryPolicy = options.retryPolicy,
        .sleep = std::move(options.sleep),
        .location = std::move(options.location),
    };
    SubmissionForm<Bytes>::Perform perform =
        [maker, delegate, fileURL](URLRequest prepared) -> Async<SubmissionForm<Bytes>::Transfer> {
            auto result = co_await maker->upload(std::move(prepared), fileURL, delegate);
            co_return SubmissionForm<Bytes>::Transfer{std::move(result.data), std::move(result.response)};
        };
    co_return co_await submitForData(std::move(submission), std::move(perform));
}

// The body is read into memory by withStreamedBody while the request is being made, so the
// transfer itself is an ordinary data transfer.
Async<BaseAPI::DataResponse> BaseAPI::upload(Method method, URL url, std::function<Async<BodyStream>()> makeStream,
                                             RequestOptions options) {
    auto request = uploadRequest(url, method, options);
    auto maker = requestMaker_;
    auto delegate = options.delegate;
    Submission submission{
        .makeURLRequest = [request = std::move(request), makeStream = std::move(makeStream)]() {
            // Runs again for every attempt: makeStream must give a fresh stream each time, as the
            // previous one has been read to its end. A stream fault is thrown from here, before
            // anything is sent.
            return withStreamedBody(request, makeStream);
        },
        .retryPolicy = options.retryPolicy,
        .sleep = std::move(options.sleep),
        .location = std::move(options.location),
    };
    SubmissionForm<Bytes>::Perform perform =
        [maker, delegate](URLRequest prepared) -> Async<SubmissionForm<Bytes>::Transfer> {
            return transferData(maker, std::move(prepared), {}, delegate);
        };
    co_return co_await submitForData(std::move(submission), std::move(perform));
}

Async<BaseAPI::ChunkStreamResponse> BaseAPI::getChunkStream(URL url, RequestOptions options) {
    auto request = makeRequest(url, Method::get, options, std::nullopt);
    co_return co_await sendChunks(std::move(request), std::move(options));
}

Async<BaseAPI::ChunkStreamResponse> BaseAPI::sendChunkStream(Method method, URL url, RequestOptions options) {
    auto request = makeRequest(url, method, options, std::nullopt);
    co_return co_await sendChunks(std::move(request), std::move(options));
}

// Returns once the answer's status has been accepted; the caller then reads the chunks. Retries
// cover only what happens up to that point, so a stream that breaks later is not resumed here. Of
// options, only the retry policy, sleep and location are used, since headers and time-out are
// already on the request.
Async<BaseAPI::ChunkStreamResponse> BaseAPI::sendChunks(URLRequest request, RequestOptions options) {
    auto maker = requestMaker_;
    Submission submission{
        .makeURLRequest = [request = std::move(request)]() { return copyOf(request); },
        .retryPolicy = options.retryPolicy,
        .sleep = std::move(options.sleep),
        .location = std::move(options.location),
    };
    SubmissionForm<ChunkStream> form{
        .performRequest = [maker](URLRequest prepared) { return transferChunks(maker, std::move(prepared)); },
        .extractResultData = [](std::shared_ptr<const ChunkStream> chunks) { return streamedPrefix(std::move(chunks)); },
    };
    auto result = co_await submitRequest<ChunkStream>(std::move(submission), std::move(form));
    co_return ChunkStreamResponse{std::move(result.first), std::move(result.second)};
}

Async<BaseAPI::ByteStreamResponse> BaseAPI::sendByteStream(URLRequest request, ContentType contentType,
                                                           RequestOptions options) {
    // Named: GCC 12 mishandles temporaries inside a co_await expression.
    std::function<Async<std::optional<URLRequest>>()> makeRequest = [request = std::move(request)]() {
        return copyOf(request);
    };
    co_return co_await sendByteStream(std::move(makeRequest), std::move(contentType), std::move(options));
}

// The form for a request that has to be rebuilt per attempt. A maker that yields nullopt ends the
// attempt with the internal noURL error, before any transfer. As with sendChunks, the stream is
// handed back unread on success.
Async<BaseAPI::ByteStreamResponse> BaseAPI::sendByteStream(
    std::function<Async<std::optional<URLRequest>>()> makeRequest, ContentType contentType, RequestOptions options) {
    auto maker = requestMaker_;
    auto delegate = options.delegate;
    Submission submission{
        .makeURLRequest = std::move(makeRequest),
        .contentType = std::move(contentType),
        .oneTimeToken = std::move(options.oneTimeToken),
        .retryPolicy = options.retryPolicy,
        .sleep = std::move(options.sleep),
        .location = std::move(options.location),
    };
    SubmissionForm<ByteStream> form{
        .performRequest = [maker, delegate](URLRequest prepared) {
            return transferBytes(maker, std::move(prepared), delegate);
        },
        .extractResultData = [](std::shared_ptr<const ByteStream> bytes) { return streamedPrefix(std::move(bytes)); },
    };
    auto result = co_await submitRequest<ByteStream>(std::move(submission), std::move(form));
    co_return ByteStreamResponse{std::move(result.first), std::move(result.second)};
}

Async<BaseAPI::SubmissionForm<BaseAPI::ChunkStream>::Transfer> BaseAPI::transferChunks(
    std::shared_ptr<RequestMakerType> maker, URLRequest request) {
    auto result = co_await maker->chunks(std::move(request));
    co_return SubmissionForm<ChunkStream>::Transfer{std::move(result.chunks), std::move(result.response)};
}

Async<BaseAPI::SubmissionForm<BaseAPI::ByteStream>::Transfer> BaseAPI::transferBytes(
    std::shared_ptr<RequestMakerType> maker, URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate) {
    auto result = co_await maker->bytes(std::move(request), std::move(delegate));
    co_return SubmissionForm<ByteStream>::Transfer{std::move(result.bytes), std::move(result.response)};
}

}  // namespace nvk

namespace nvk {

// The common end of the calls that hold their answer in memory. They differ only in perform; here
// the body serves as both result and error body.
Async<BaseAPI::DataResponse> BaseAPI::submitForData(
    Submission submission, SubmissionForm<Bytes>::Perform perform) {
    SubmissionForm<Bytes> form{
        .performRequest = std::move(perform),
        .extractResultData = [](std::shared_ptr<const Bytes> data) { return sameBytes(std::move(data)); },
    };
    auto result = co_await submitRequest<Bytes>(std::move(submission), std::move(form));
    co_return DataResponse{std::move(result.first), std::move(result.second)};
}

}  // namespace nvk
