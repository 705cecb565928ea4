#pragma once
// The root class of the API clients, and the shared types and process-wide
// settings of the API client. Each setting lives in its own lock; reads
// copy the value out. certificatePinningFailure and onLogoutRequired are
// written and read on the main executor.
//
// An instance owns the request maker every transfer runs through,
// publishes the classification of its latest response (lastAPIResponse,
// assigned on the main executor) and sends every API error that is not
// retried internally to errorsSubject (on the request's thread). Its
// virtual hooks let the concrete clients add authentication and react to
// expired credentials and device-attestation demands. The request
// builders (BaseAPIRequests.h) and the submission (BaseAPISubmission.h)
// run on it. Instances are held by std::shared_ptr; concurrent requests
// on one client are fine. Direct instances of BaseAPI itself (make())
// are a reported programmer error but work.

#include "nvk/APIResponse.h"
#include "nvk/AnyPublisher.h"
#include "nvk/Async.h"
#include "nvk/CertificatePinning.h"
#include "nvk/Error.h"
#include "nvk/Never.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/Published.h"
#include "nvk/SourceLocation.h"
#include "nvk/Token.h"
#include "nvk/URL.h"
#include "nvk/URLRequest.h"
#include "nvk/URLSession.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace nvk {

class APIError;
template <class ElementT, class FailureT>
class AnyAsyncSequence;
class ApplicationStateObserver;
class BodyChunk;
class HTTPURLResponse;
class NetworkStateObserver;
class ParsedErrorBody;
class RequestMakerType;
class URLResponse;
class URLSessionTaskDelegate;
class TokenProviding;
template <class Value>
class SettingKey;
template <class T>
class Async;

class BaseAPI : public std::enable_shared_from_this<BaseAPI> {
public:
    using Bytes = std::vector<std::uint8_t>;
    using HTTPHeaders = std::map<std::string, std::string>;
    // The bodies of the streaming transfers ("nvk/AnyAsyncSequence.h",
    // "nvk/BodyChunk.h"): the pieces the session reads, never empty, so a
    // consumer awaits once per piece rather than once per byte. The byte
    // and chunk transfers hand over the same kind of sequence.
    using ByteStream = AnyAsyncSequence<BodyChunk, ErrorPtr>;
    using ChunkStream = ByteStream;

    enum class Method { get, post, put, patch, delete_ };
    // "GET", "POST", "PUT", "PATCH", "DELETE".
    static std::string_view rawValue(Method method);
    // Exactly one of the five raw values (case-sensitive), else none.
    static std::optional<Method> method(std::string_view rawValue);

    // The value of the "Content-Type" header.
    class ContentType {
    public:
        enum class Kind { multipartFormData, json, audio };
        static ContentType multipartFormData(std::optional<std::string> boundary) {
            return ContentType(Kind::multipartFormData, std::move(boundary));
        }
        static ContentType json() { return ContentType(Kind::json, std::nullopt); }
        static ContentType audio() { return ContentType(Kind::audio, std::nullopt); }

        Kind kind() const { return kind_; }
        const std::optional<std::string>& boundary() const { return boundary_; }
        // "multipart/form-data[; boundary=B]", "application/json", "audio/mpeg".
        std::string description() const;
        bool operator==(const ContentType&) const = default;

    private:
        ContentType(Kind kind, std::optional<std::string> boundary) : kind_(kind), boundary_(std::move(boundary)) {}
        Kind kind_;
        std::optional<std::string> boundary_;
    };

    enum class RetryPolicy { none, standard, standardUserInitiated, nonIdempotentConservative };

    enum class InternalRequestErrorCase {
        noURL,
        certificatePinningFailed,
        retryNeededAfterDeviceCheckRefresh,
        retryNeededAfterCredentialRenewal,
    };
    // The error value; thrown as TypedError<InternalRequestError>.
    struct InternalRequestError {
        static constexpr std::string_view errorDomain = "APIClient.BaseAPI.InternalRequestError";
        InternalRequestErrorCase value;
        std::int64_t errorCode() const { return static_cast<std::int64_t>(value); }
        // The localized user-visible text; the two retry signals have none.
        // TypedError reads it when the error is made, which every retry
        // does, so it reports nothing.
        std::string errorDescription() const;
        // The text for a user: errorDescription(), and for the two retry
        // signals (which must never reach a user) an assertion failure on
        // the "api" log as well.
        std::string userVisibleDescription() const;
        bool isRetryNeeded() const;
        bool operator==(const InternalRequestError&) const = default;
    };
    static ErrorPtr makeError(InternalRequestErrorCase value);
    // Whether error is that case of InternalRequestError.
    static bool isInternalRequestError(const Error& error, InternalRequestErrorCase value);

    // How a request is signed: with the provider's token (or the one-time
    // token that replaces it for this request), or not at all.
    struct RequestAuthenticationType {
        struct Authenticated {
            std::shared_ptr<TokenProviding> auth;
            std::optional<Token> oneTimeToken;
        };
        struct Unauthenticated {};
        std::variant<Authenticated, Unauthenticated> value;

        static RequestAuthenticationType authenticated(std::shared_ptr<TokenProviding> auth,
                                                       std::optional<Token> oneTimeToken = std::nullopt) {
            return {Authenticated{std::move(auth), std::move(oneTimeToken)}};
        }
        static RequestAuthenticationType unauthenticated() { return {Unauthenticated{}}; }
    };

    // What download progress handlers receive.
    struct DownloadProgress {
        // Bytes received since the previous report.
        std::int64_t bytesWritten = 0;
        std::int64_t totalBytesWritten = 0;
        // Zero or negative when unknown.
        std::int64_t totalBytesExpectedToWrite = 0;
        // totalBytesWritten / totalBytesExpectedToWrite, when that is at least 1.
        std::optional<double> fractionCompleted() const;
        bool operator==(const DownloadProgress&) const = default;
    };

    // Process-wide settings, each false or absent until set.
    static bool isStreamingDebugEnabled();
    static void setIsStreamingDebugEnabled(bool enabled);
    // Sent as "X-Storefront-Country-Code" when present.
    static std::optional<std::string> storefrontCountryCode();
    static void setStorefrontCountryCode(std::optional<std::string> code);
    // The master switch of transfer reporting.
    static bool isRequestMetricsCollectionEnabled();
    static void setIsRequestMetricsCollectionEnabled(bool enabled);
    // Whether a single-sign-on logout-required error forces a logout.
    static bool isSSOLoginRequiredLogoutEnabled();
    static void setIsSSOLoginRequiredLogoutEnabled(bool enabled);
    // Read by failure reports (on the main executor).
    static std::shared_ptr<ApplicationStateObserver> applicationStateObserver();
    static void setApplicationStateObserver(std::shared_ptr<ApplicationStateObserver> observer);
    static std::shared_ptr<NetworkStateObserver> networkStateObserver();
    static void setNetworkStateObserver(std::shared_ptr<NetworkStateObserver> observer);

    // The logout latch: set when a logout is requested, so that one is
    // requested at most once until it is cleared.
    static bool hasRequestedLogout();
    static void setHasRequestedLogout(bool requested);
    static void resetHasRequestedLogout() { setHasRequestedLogout(false); }
    // Sets the latch in one step under its lock; true when it was armed
    // (so that concurrent failing requests start at most one logout).
    static bool markLogoutRequested();
    // Main executor only. Assigning it (an empty handler too) clears the
    // latch.
    using LogoutHandler = std::function<Async<void>(const APIError&)>;
    static const LogoutHandler& onLogoutRequired();
    static void setOnLogoutRequired(LogoutHandler handler);

    // The root certificate of the last pinning rejection, absent until one.
    // Main executor only.
    static std::optional<CertificatePinning::CertificateName> certificatePinningFailure();
    static void setCertificatePinningFailure(std::optional<CertificatePinning::CertificateName> name);
    // The present values, from the current one on; never fails.
    static AnyPublisher<CertificatePinning::CertificateName, Never> certificatePinningFailurePublisher();

    // "punchOutInfoToken" in the standard user defaults, cleared at logout;
    // sent as "NVK-POI-Token" when present. Callers include
    // "nvk/SettingKey.h".
    static SettingKey<std::optional<std::string>> punchOutInfoToken();

    // The endpoint roots (BaseAPIEndpointRoots.cpp): the mobile API root
    // with "backend-api", with "public-api" (APICore's publicAPIURL()), and
    // the public API root with "dashboard"; no trailing slash.
    static URL backendAPIURL();
    static URL publicAPIURL();
    static URL dashboardAPIURL();

    // A direct instance: reports "BaseAPI can't be instantiated directly"
    // on the "api" log and returns a working client.
    static std::shared_ptr<BaseAPI> make(std::shared_ptr<RequestMakerType> requestMaker);
    virtual ~BaseAPI();
    BaseAPI(const BaseAPI&) = delete;
    BaseAPI& operator=(const BaseAPI&) = delete;

    // The hooks, in the order of the original's dispatch slots.

    // The header set of a request: the unauthenticated layers
    // (commonHeaders). A one-time token is a programmer error here
    // (reported, then ignored).
    virtual Async<HTTPHeaders> httpHeaders(const URLRequest& request, const ContentType& contentType,
                                           const std::optional<Token>& oneTimeToken);
    // Called on the main executor with the error of a failed response;
    // true sends the request again (once per submission). Base: false.
    virtual Async<bool> shouldRetryAfterCredentialRenewal(const APIError& error);

    // The classification of the latest response; none until the first.
    std::optional<APIResponse> lastAPIResponse() const { return lastAPIResponse_.value(); }
    void setLastAPIResponse(std::optional<APIResponse> response) { lastAPIResponse_.set(std::move(response)); }
    // The current value on subscription, then every assigned one.
    AnyPublisher<std::optional<APIResponse>, Never> lastAPIResponsePublisher() const;

    const PassthroughSubject<APIError, Never>& errorsSubject() const { return errorsSubject_; }

    // CertificatePinning::shared()'s answer.
    virtual AuthChallengeAnswer handleAuthenticationChallenge(const URLAuthenticationChallenge& challenge);
    // Sets every pair of httpHeaders() on the request, replacing earlier
    // values; its failure leaves the request unchanged. The request must
    // outlive the call.
    virtual Async<void> prepareRequest(URLRequest& request, const ContentType& contentType,
                                       const std::optional<Token>& oneTimeToken);
    // Called with the prepared request, its response and a reader of the
    // body (read at most once per attempt); true sends the request again
    // (once per submission). Base: false, without reading the body.
    virtual Async<bool> shouldRetryRequestAfterDeviceCheck(const URLRequest& request, const HTTPURLResponse& response,
                                                           std::function<Async<Bytes>()> data);

    const std::shared_ptr<RequestMakerType>& requestMaker() const { return requestMaker_; }

    // The response classification and failure handling of every attempt
    // (BaseAPIResponseHandling.cpp).

    // Classifies the response (APICore's classifyAPIResponse against
    // publicAPIURL()) and assigns it to lastAPIResponse on the main
    // executor, without waiting, in the order of the calls (one main job
    // takes every response queued before it runs). Until the publisher has
    // been asked for, nobody can observe the assignment and it is made at
    // once on the calling thread. parsed, when given, is errorData parsed.
    void publishAPIResponse(const URL& url, int statusCode, const Bytes* errorData,
                            const ParsedErrorBody* parsed = nullptr);
    // The APIError of a failed response: the edge network's error, else a
    // detail error, else the `code` case.
    static APIError makeAPIError(const HTTPURLResponse& response, const Bytes& data, const URL& url,
                                 const ParsedErrorBody* parsed = nullptr);
    // Forces a logout for an error whose logout type says so (single
    // sign-on only when enabled): logs it, then, once until the latch is
    // re-armed, awaits onLogoutRequired on the main executor.
    static Async<void> handleLogoutRequired(const APIError& error, const URLRequest& request,
                                            const HTTPURLResponse& response, std::int64_t attempt,
                                            SourceLocation location, const ParsedErrorBody* parsed = nullptr);

    // The submission (BaseAPISubmission.cpp): the request's recipe, shared
    // by every transfer form.
    struct Submission {
        // Called afresh for every attempt; none is a request without a URL
        // (the internal error noURL, never retried).
        std::function<Async<std::optional<URLRequest>>()> makeURLRequest{};
        ContentType contentType = ContentType::json();
        std::optional<Token> oneTimeToken{};
        RetryPolicy retryPolicy = RetryPolicy::standard;
        // The wait between attempts; nvk::sleep (the executor's clock) when
        // empty.
        std::function<Async<void>(Duration)> sleep{};
        SourceLocation location{};
    };
    // One transfer form: the transfer, and the body of its result as bytes
    // (read only when needed, at most once per attempt).
    template <class Result>
    struct SubmissionForm {
        using Transfer = std::pair<Result, std::shared_ptr<const URLResponse>>;
        using Perform = std::function<Async<Transfer>(URLRequest)>;
        Perform performRequest{};
        std::function<Async<Bytes>(std::shared_ptr<const Result>)> extractResultData{};
    };
    template <class Result>
    using SubmissionResult = std::pair<Result, std::shared_ptr<const HTTPURLResponse>>;

    // `_submitRequest`: runs the attempts in a task of their own on the
    // shared pool under the policy's retry loop; cancelling the caller
    // cancels it. Each attempt builds the request, prepares it, transfers
    // it, publishes the response's classification, asks the device-check
    // hook, and for a status outside 200...299 maps the APIError, asks the
    // credential hook, sends the error to errorsSubject, checks for a
    // forced logout and throws it. Result is Bytes (the data form, whose
    // body is also classified), URL (the download form, judged by the
    // file's first 256 KiB), ByteStream or ChunkStream (the streaming forms,
    // judged by the stream's first 256 KiB, read only for a failure or a
    // hook; for a failure the stream is then dropped, which cancels its
    // load).
    template <class Result>
    Async<SubmissionResult<Result>> submitRequest(Submission submission, SubmissionForm<Result> form);

    // The request builders. The templates are defined in
    // "nvk/BaseAPIRequests.h", which endpoint code includes.

    // What every builder takes besides its URL and body.
    struct RequestOptions {
        // Set before the client's own headers, which replace them on a clash.
        HTTPHeaders headers{};
        // Ignored by the builders that send none (the decoding GET, the
        // download).
        std::optional<Token> oneTimeToken{};
        RetryPolicy retryPolicy = RetryPolicy::standard;
        // 60 s when absent.
        std::optional<Duration> timeout{};
        // Given to the request maker with every attempt (GET and POST only).
        std::shared_ptr<URLSessionTaskDelegate> delegate{};
        // How much of each attempt's answer is kept (or none: an answer
        // the caller ignores) and its whole-request deadline. Honoured by
        // the builders whose answer comes in memory through sendData (the
        // decoding and data forms of GET, POST, PUT, PATCH and DELETE,
        // multipart); the upload, download and streaming members ignore it.
        URLSession::DataOptions dataOptions{};
        // The wait between attempts; nvk::sleep when empty.
        std::function<Async<void>(Duration)> sleep{};
        SourceLocation location{};
    };
    struct DataResponse {
        Bytes data;
        std::shared_ptr<const HTTPURLResponse> response;
    };
    struct DownloadResponse {
        URL destination;
        std::shared_ptr<const HTTPURLResponse> response;
    };

    // GET of a file to destination (its folder made when missing, an item
    // there replaced); progress reports arrive on the main executor.
    Async<DownloadResponse> download(URL url, URL destination, ContentType contentType, RequestOptions options,
                                     std::function<void(const DownloadProgress&)> progress = {});
    template <class Response>
    Async<Response> get(URL url, RequestOptions options);
    Async<Bytes> getData(URL url, ContentType contentType, RequestOptions options);
    Async<DataResponse> getDataAndResponse(URL url, ContentType contentType, RequestOptions options);
    // POST of an empty JSON object.
    template <class Response>
    Async<Response> post(URL url, RequestOptions options);
    template <class Response, class Body>
    Async<Response> post(const Body& body, URL url, RequestOptions options);
    template <class Response, class Body>
    Async<std::pair<Response, std::shared_ptr<const HTTPURLResponse>>> postReturningResponse(const Body& body, URL url,
                                                                                             RequestOptions options);
    template <class Body>
    Async<void> postDiscardingResult(const Body& body, URL url, RequestOptions options);
    template <class Body>
    Async<std::shared_ptr<const HTTPURLResponse>> postResponseOnly(const Body& body, URL url, RequestOptions options);
    template <class Body>
    Async<DataResponse> postDataAndResponse(const Body& body, URL url, RequestOptions options);
    // A multipart body made once by makeBody with multipartBoundary();
    // retry policy nonIdempotentConservative, 60 s.
    template <class Response>
    Async<Response> postMultipart(URL url, RequestOptions options, std::function<Async<Bytes>()> makeBody);
    // A body sent as given.
    template <class Response>
    Async<Response> post(Bytes data, ContentType contentType, URL url, RequestOptions options);
    template <class Response, class Body>
    Async<Response> put(const Body& body, URL url, RequestOptions options);
    template <class Response, class Body>
    Async<Response> patch(const Body& body, URL url, RequestOptions options);
    template <class Response>
    Async<Response> patch(URL url, RequestOptions options);
    Async<void> patch(URL url, RequestOptions options);
    template <class Body>
    Async<void> delete_(const Body& body, URL url, RequestOptions options);
    template <class Response>
    Async<Response> delete_(URL url, RequestOptions options);
    Async<void> delete_(URL url, RequestOptions options);

    // The upload members: the method given at run time, the headers of
    // options, 60 s always (options.timeout is ignored), JSON as the
    // content type; options.delegate goes to the transfer.
    struct BodyStream {
        std::shared_ptr<std::istream> stream;
        // Sent as "Content-Length" when present; the stream must hold
        // exactly that many bytes.
        std::optional<std::int64_t> length;
    };
    // bytes through the request maker's upload transfer (the request itself
    // carries no body), the answer decoded or as it came.
    template <class Response>
    Async<Response> upload(Method method, URL url, Bytes bytes, RequestOptions options);
    Async<DataResponse> uploadData(Method method, URL url, Bytes bytes, RequestOptions options);
    // The file at fileURL through the upload transfer from a file.
    Async<DataResponse> upload(Method method, URL url, URL fileURL, RequestOptions options);
    // The stream makeStream yields, made afresh for every attempt, as the
    // request's body. The URL session sends bodies from memory, so each
    // attempt reads its stream to the end before the transfer starts.
    Async<DataResponse> upload(Method method, URL url, std::function<Async<BodyStream>()> makeStream,
                               RequestOptions options);

    // The streaming builders: the body arrives as a sequence of chunks after
    // the response head (the request maker's chunk transfer). JSON content
    // type, no one-time token, no delegate; the headers, time-out, retry
    // policy, sleep and source location of options.
    struct ChunkStreamResponse;
    Async<ChunkStreamResponse> getChunkStream(URL url, RequestOptions options);
    Async<ChunkStreamResponse> sendChunkStream(Method method, URL url, RequestOptions options);
    // With body encoded as JSON (before anything is sent).
    template <class Body>
    Async<ChunkStreamResponse> sendChunkStream(Method method, URL url, const Body& body, RequestOptions options);
    // The byte-stream form over the request maker's byte transfer, for the
    // streaming layer: request as given, options.delegate on the transfer.
    struct ByteStreamResponse;
    Async<ByteStreamResponse> sendByteStream(URLRequest request, ContentType contentType, RequestOptions options);
    // The same with the request built afresh for every attempt.
    Async<ByteStreamResponse> sendByteStream(std::function<Async<std::optional<URLRequest>>()> makeRequest,
                                             ContentType contentType, RequestOptions options);
    // request with the bytes of the stream makeStream yields as its body
    // and, when the stream states its length, that "Content-Length". A
    // stream that fails, or holds other than its stated length, fails with
    // URLError requestBodyStreamExhausted rather than sending a body its
    // framing does not describe. What the upload members send per attempt.
    static Async<std::optional<URLRequest>> withStreamedBody(URLRequest request,
                                                             std::function<Async<BodyStream>()> makeStream);

    // The shared steps of the builders: the request made once (method,
    // headers, time-out, body), and its submission in the data form.
    // multipartFormData with multipartBoundary(), the boundary every
    // multipart body of the process is written with.
    static ContentType multipartContentType();
    static URLRequest makeRequest(const URL& url, Method method, const RequestOptions& options,
                                  std::optional<Bytes> body);
    Async<DataResponse> sendData(URLRequest request, ContentType contentType, RequestOptions options);
    // The data form's submission around one transfer: every member whose
    // answer is the body in memory.
    Async<DataResponse> submitForData(Submission submission, SubmissionForm<Bytes>::Perform perform);
    Async<ChunkStreamResponse> sendChunks(URLRequest request, RequestOptions options);
    // The transfers the data and download forms pass to the submission.
    static Async<SubmissionForm<Bytes>::Transfer> transferData(std::shared_ptr<RequestMakerType> maker,
                                                              URLRequest request, URLSession::DataOptions options,
                                                              std::shared_ptr<URLSessionTaskDelegate> delegate);
    static Async<SubmissionForm<ChunkStream>::Transfer> transferChunks(std::shared_ptr<RequestMakerType> maker,
                                                                      URLRequest request);
    static Async<SubmissionForm<ByteStream>::Transfer> transferBytes(std::shared_ptr<RequestMakerType> maker,
                                                                    URLRequest request,
                                                                    std::shared_ptr<URLSessionTaskDelegate> delegate);
    static Async<SubmissionForm<URL>::Transfer> transferDownload(std::shared_ptr<RequestMakerType> maker,
                                                                URLRequest request,
                                                                std::shared_ptr<URLSessionTaskDelegate> delegate);

protected:
    explicit BaseAPI(std::shared_ptr<RequestMakerType> requestMaker);

private:
    struct PendingResponses;

    Published<std::optional<APIResponse>> lastAPIResponse_{std::nullopt};
    // The responses on their way to the main executor.
    std::shared_ptr<PendingResponses> pendingResponses_;
    PassthroughSubject<APIError, Never> errorsSubject_;
    std::shared_ptr<RequestMakerType> requestMaker_;
};

// Device attestation's failures.
struct DeviceCheckError {
    static constexpr std::string_view errorDomain = "APIClient.DeviceCheckError";
    struct ValidationFailed {
        std::optional<std::int64_t> statusCode;
        std::optional<std::string> message;
        bool operator==(const ValidationFailed&) const = default;
    };
    struct DeviceUnsupported {
        bool operator==(const DeviceUnsupported&) const = default;
    };
    struct TokenGenerationFailed {
        bool operator==(const TokenGenerationFailed&) const = default;
    };
    std::variant<ValidationFailed, DeviceUnsupported, TokenGenerationFailed> value;

    // validationFailed 2, deviceUnsupported 0, tokenGenerationFailed 1.
    std::int64_t errorCode() const;
    std::string errorDescription() const;
    bool operator==(const DeviceCheckError&) const = default;
};

// The further attestation-cookie URLs; empty unless the host application
// adds some. Any thread.
std::set<URL> additionalDeviceCheckCookieURLs();
void insertAdditionalDeviceCheckCookieURL(URL url);

// The path component of the backend API root.
inline constexpr std::string_view backendAPIPathComponent = "backend-api";
// The mobile API root with "ces", "statsc", "flush".
URL statscFlushURL();
// "https://" and the public API host.
URL publicAPIRootURL();
// "https://" and the chat web host.
URL chatWebRootURL();
// "http://localhost:5454".
URL localDevelopmentServerURL();
// "https://" and the static-content host, "/index.html".
URL staticWebPageURL();

}  // namespace nvk
