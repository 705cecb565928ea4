#pragma once
// Every HTTP transfer of the API client. Each transfer takes the session of
// its provider once, at its start, and runs with its own delegate chain:
// a SessionTaskDelegateProxy (keeping the task's metrics when the transfer
// is reported) in front of a CertificatePinningSessionTaskDelegate in front
// of the caller's delegate. A pinning refusal surfaces as the
// certificatePinningFailed case of BaseAPI::InternalRequestError, and the
// refused root certificate is published on the main executor. With
// BaseAPI::isRequestMetricsCollectionEnabled() on, each transfer is also
// reported (TransferReporting.h). Immutable; any thread.

#include "nvk/AnyAsyncSequence.h"
#include "nvk/Async.h"
#include "nvk/BodyChunk.h"
#include "nvk/CertificatePinning.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/URLSession.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace nvk {

class CertificatePinningSessionTaskDelegate;

class RequestMakerType {
public:
    // The body a piece at a time, as the session reads it.
    struct ByteStream {
        AnyAsyncSequence<BodyChunk> bytes;
        std::shared_ptr<const URLResponse> response;
    };
    struct ChunkStream {
        AnyAsyncSequence<BodyChunk> chunks;
        std::shared_ptr<const URLResponse> response;
    };

    virtual ~RequestMakerType() = default;
    virtual std::shared_ptr<URLSession> session() const = 0;
    // options: how much of the body is kept (or none) and the whole
    // request's deadline, as URLSession::data() takes them.
    virtual Async<URLSession::DataResult> data(URLRequest request, URLSession::DataOptions options,
                                               std::shared_ptr<URLSessionTaskDelegate> delegate) = 0;
    // With the session's default options.
    Async<URLSession::DataResult> data(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate) {
        return data(std::move(request), URLSession::DataOptions{}, std::move(delegate));
    }
    virtual Async<URLSession::DataResult> upload(URLRequest request, std::vector<std::uint8_t> body,
                                                 std::shared_ptr<URLSessionTaskDelegate> delegate) = 0;
    virtual Async<URLSession::DataResult> upload(URLRequest request, URL fileURL,
                                                 std::shared_ptr<URLSessionTaskDelegate> delegate) = 0;
    // Returns at the response head; the body streams on.
    virtual Async<ByteStream> bytes(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate) = 0;
    virtual Async<ChunkStream> chunks(URLRequest request) = 0;
    virtual Async<URLSession::DownloadResult> download(URLRequest request,
                                                       std::shared_ptr<URLSessionTaskDelegate> delegate) = 0;
};

class RequestMaker final : public RequestMakerType {
public:
    RequestMaker(std::shared_ptr<URLSessionProviding> sessionProvider,
                 std::shared_ptr<const CertificatePinning> certificatePinning);

    std::shared_ptr<URLSession> session() const override { return sessionProvider_->session(); }
    using RequestMakerType::data;
    Async<URLSession::DataResult> data(URLRequest request, URLSession::DataOptions options,
                                       std::shared_ptr<URLSessionTaskDelegate> delegate) override;
    Async<URLSession::DataResult> upload(URLRequest request, std::vector<std::uint8_t> body,
                                         std::shared_ptr<URLSessionTaskDelegate> delegate) override;
    Async<URLSession::DataResult> upload(URLRequest request, URL fileURL,
                                         std::shared_ptr<URLSessionTaskDelegate> delegate) override;
    Async<ByteStream> bytes(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate) override;
    Async<ChunkStream> chunks(URLRequest request) override;
    Async<URLSession::DownloadResult> download(URLRequest request,
                                               std::shared_ptr<URLSessionTaskDelegate> delegate) override;

    // A transfer's error as the caller sees it: a URL cancellation after
    // the pinning delegate refused a challenge becomes certificatePinningFailed
    // (and the name is published); anything else is unchanged.
    static ErrorPtr mappingPinningFailure(const CertificatePinningSessionTaskDelegate& pinning, ErrorPtr error);
    // On the main executor: stores name into BaseAPI's failure unless it
    // already holds an equal one. Returns at once.
    static void publishOnMainActor(CertificatePinning::CertificateName name);

private:
    std::shared_ptr<URLSessionProviding> sessionProvider_;
    std::shared_ptr<const CertificatePinning> certificatePinning_;
};

}  // namespace nvk
