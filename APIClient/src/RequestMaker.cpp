/*
 * Runs network transfers on a URLSession with certificate pinning and optional metrics. Each call
 * takes the provider's current session, builds a delegate chain and passes both to runTransfer,
 * which stores the outcome instead of throwing. That lets the caller report metrics first and only
 * then return the value or raise the error. Byte streams differ: their success is known only when
 * the body ends, so a wrapper around the iterator reports it then. A pinning refusal surfaces as a
 * dedicated internal error and is also published on the main executor.
 */
#include "nvk/RequestMaker.h"

#include "nvk/BaseAPI.h"
#include "nvk/CertificatePinningSessionTaskDelegate.h"
#include "nvk/Clocks.h"
#include "nvk/ErrorClassification.h"
#include "nvk/MainExecutor.h"
#include "nvk/SessionTaskDelegateProxy.h"
#include "nvk/Task.h"
#include "nvk/TransferReporting.h"
#include "nvk/URLError.h"
#include "nvk/URLSessionAsyncBytes.h"
#include "nvk/URLSessionChunkStream.h"

#include <exception>

namespace nvk {

namespace {

// One transfer's delegate chain.
struct Chain {
    // Kept under its concrete type because, after a failed transfer, mappingPinningFailure asks it
    // which root certificate failed.
    std::shared_ptr<CertificatePinningSessionTaskDelegate> pinning;
    // The outermost delegate, the one handed to the session; it also gathers the metrics when they
    // are wanted.
    std::shared_ptr<SessionTaskDelegateProxy> proxy;
};

Chain makeChain(const std::shared_ptr<const CertificatePinning>& pinning, std::shared_ptr<URLSessionTaskDelegate> caller,
                const URLRequest& request) {
    // The chain is built from the inside out: the pinning delegate wraps the caller's delegate,
    // and the proxy wraps the pinning delegate. The caller may be null, as in chunks.
    auto pinningDelegate = std::make_shared<CertificatePinningSessionTaskDelegate>(pinning, std::move(caller));
    const bool collect = shouldCollectMetrics(request);
    auto proxy = std::make_shared<SessionTaskDelegateProxy>(pinningDelegate, collect);
    return {std::move(pinningDelegate), std::move(proxy)};
}

template <class T>
struct Outcome {
    // Filled only when the transfer succeeds; on failure it stays empty and error is set.
    std::optional<T> value;
    ErrorPtr error;
    Duration duration;
};

// Runs call on session with the chain's proxy, times it and maps a pinning
// refusal.
template <class T, class Call>
Async<Outcome<T>> runTransfer(std::shared_ptr<URLSession> session, const Chain& chain, Call call) {
    // The session is a by-value parameter, so the frame keeps it alive while suspended. The chain
    // is only a reference and must outlive the await, which holds because callers keep it in a
    // local and await at once.
    Outcome<T> outcome;
    const auto start = ContinuousClock::now();
    try {
        outcome.value.emplace(co_await call(*session, chain.proxy));
    } catch (...) {
        // The error is stored, not rethrown, so that a failed transfer still gets a duration and a
        // metrics report.
        outcome.error = RequestMaker::mappingPinningFailure(*chain.pinning, toError(std::current_exception()));
    }
    outcome.duration = ContinuousClock::now() - start;
    co_return outcome;
}

// An error takes precedence over a response, so a body that fails after its head arrived is
// reported as a failure.
TransferResult resultOf(const std::shared_ptr<const URLResponse>& response, const ErrorPtr& error) {
    if (error) return error;
    return response;
}

// Moves the value out, so it can be used once per outcome. With an error set the value is empty,
// and raising first keeps it from being dereferenced.
template <class T>
T valueOrRaise(Outcome<T>& outcome) {
    if (outcome.error) outcome.error->raise();
    return std::move(*outcome.value);
}

// A body read as its consumer asks, told once how it ended: at its end or
// failure before the consumer sees it, or with a cancellation when the
// consumer leaves before the end. Nothing is read ahead, so the session's
// own bound on unread bytes holds with metrics on too.
class ReportedBodyReading {
public:
    ReportedBodyReading(AnyAsyncSequence<BodyChunk>::AnyAsyncIterator source,
                        std::function<void(Result<void>)> completion)
        : source_(std::move(source)), completion_(std::move(completion)) {}
    ReportedBodyReading(const ReportedBodyReading&) = delete;
    ReportedBodyReading& operator=(const ReportedBodyReading&) = delete;
    // Covers a consumer that drops the iterator early. If the end was already told, completion_ is
    // empty and this does nothing.
    ~ReportedBodyReading() { tell(Result<void>::failure(std::make_shared<CancellationError>())); }

    // Static with a shared pointer by value, so the coroutine frame owns the reading and it can't
    // be destroyed while a chunk is awaited.
    static Async<std::optional<BodyChunk>> next(std::shared_ptr<ReportedBodyReading> reading) {
        std::optional<BodyChunk> chunk;
        try {
            chunk = co_await reading->source_.next();
        } catch (...) {
            reading->tell(Result<void>::failure(toError(std::current_exception())));
            throw;
        }
        // An empty optional marks the end of the body, and that alone counts as success.
        if (!chunk) reading->tell(Result<void>::success());
        co_return chunk;
    }

private:
    void tell(Result<void> end) {
        if (!completion_) return;
        // The callback is taken out and the member cleared before the call, so neither a nested
        // call nor the destructor can report a second time. The explicit null is needed because a
        // moved-from std::function has an unspecified state.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        completion(std::move(end));
    }

    AnyAsyncSequence<BodyChunk>::AnyAsyncIterator source_;
    std::function<void(Result<void>)> completion_;
};

AnyAsyncSequence<BodyChunk> reportedAtItsEnd(AnyAsyncSequence<BodyChunk> source,
                                             std::function<void(Result<void>)> completion) {
    // Every iterator made from this sequence gets its own reading and its own copy of the
    // completion, so "once" holds per iterator. Without an iterator there is no reading and no
    // report.
    return AnyAsyncSequence<BodyChunk>([source = std::move(source), completion = std::move(completion)] {
        auto reading = std::make_shared<ReportedBodyReading>(source.makeAsyncIterator(), completion);
        return AnyAsyncSequence<BodyChunk>::AnyAsyncIterator(
            [reading = std::move(reading)] { return ReportedBodyReading::next(reading); });
    });
}

}  // namespace

RequestMaker::RequestMaker(std::shared_ptr<URLSessionProviding> sessionProvider,
                           std::shared_ptr<const CertificatePinning> certificatePinning)
    : sessionProvider_(std::move(sessionProvider)), certificatePinning_(std::move(certificatePinning)) {}

// URLSession reports a refused authentication challenge as a plain cancellation. Only a
// cancellation for which the pinning delegate recorded a failed root certificate is translated; a
// cancellation by the user, or any other error, passes through unchanged.
ErrorPtr RequestMaker::mappingPinningFailure(const CertificatePinningSessionTaskDelegate& pinning, ErrorPtr error) {
    if (!error || !isURLCancellation(*error)) return error;
    auto name = pinning.authenticationChallengeFailedRootCertificateName();
    if (!name) return error;
    publishOnMainActor(std::move(*name));
    return BaseAPI::makeError(BaseAPI::InternalRequestErrorCase::certificatePinningFailed);
}

void RequestMaker::publishOnMainActor(CertificatePinning::CertificateName name) {
    Task<void>(TaskOptions{.executor = MainExecutor::shared()}, [name = std::move(name)]() -> Async<void> {
        // Both the comparison and the write run on the main executor, so publications from
        // parallel transfers don't interleave here. A name that is already published is not set
        // again.
        if (BaseAPI::certificatePinningFailure() != name) BaseAPI::setCertificatePinningFailure(name);
        co_return;
    });
}

Async<URLSession::DataResult> RequestMaker::data(URLRequest request, URLSession::DataOptions options,
                                                 std::shared_ptr<URLSessionTaskDelegate> delegate) {
    auto session = sessionProvider_->session();
    const auto chain = makeChain(certificatePinning_, std::move(delegate), request);
    // The lambda captures request and options by reference. That is sound because they live in
    // this coroutine's frame, which stays suspended until the transfer is done.
    auto outcome = co_await runTransfer<URLSession::DataResult>(
        std::move(session), chain, [&](URLSession& s, std::shared_ptr<URLSessionTaskDelegate> proxy) {
            return s.data(request, options, std::move(proxy));
        });
    if (chain.proxy->collectMetrics()) {
        // On failure there is no value, so a null response goes in and the stored error decides
        // the result. The report is awaited before the caller gets its data or its exception.
        auto report = reportResult(resultOf(outcome.value ? outcome.value->response : nullptr, outcome.error), request,
                                   chain.proxy->collectedMetrics(), outcome.duration);
        co_await report;
    }
    co_return valueOrRaise(outcome);
}

Async<URLSession::DataResult> RequestMaker::upload(URLRequest request, std::vector<std::uint8_t> body,
                                                   std::shared_ptr<URLSessionTaskDelegate> delegate) {
    auto session = sessionProvider_->session();
    const auto chain = makeChain(certificatePinning_, std::move(delegate), request);
    auto outcome = co_await runTransfer<URLSession::DataResult>(
        std::move(session), chain, [&](URLSession& s, std::shared_ptr<URLSessionTaskDelegate> proxy) {
            // The body is moved, not copied, so this lambda may run only once per upload.
            return s.upload(request, std::move(body), std::move(proxy));
        });
    if (chain.proxy->collectMetrics()) {
        auto report = reportResult(resultOf(outcome.value ? outcome.value->response : nullptr, outcome.error), request,
                                   chain.proxy->collectedMetrics(), outcome.duration);
        co_await report;
    }
    co_return valueOrRaise(outcome);
}

Async<URLSession::DataResult> RequestMaker::upload(URLRequest request, URL fileURL,
                                                   std::shared_ptr<URLSessionTaskDelegate> delegate) {
    auto session = sessionProvider_->session();
    const auto chain = makeChain(certificatePinning_, std::move(delegate), request);
    auto outcome = co_await runTransfer<URLSession::DataResult>(
        std::move(session), chain, [&](URLSession& s, std::shared_ptr<URLSessionTaskDelegate> proxy) {
            // Passes the file's URL to the session instead of loading the contents into memory
            // here.
            return s.upload(request, fileURL, std::move(proxy));
        });
    if (chain.proxy->collectMetrics()) {
        auto report = reportResult(resultOf(outcome.value ? outcome.value->response : nullptr, outcome.error), request,
                                   chain.proxy->collectedMetrics(), outcome.duration);
        co_await report;
    }
    co_return valueOrRaise(outcome);
}

Async<URLSession::DownloadResult> RequestMaker::download(URLRequest request,
                                                         std::shared_ptr<URLSessionTaskDelegate> delegate) {
    auto session = sessionProvider_->session();
    const auto chain = makeChain(certificatePinning_, std::move(delegate), request);
    auto outcome = co_await runTransfer<URLSession::DownloadResult>(
        std::move(session), chain,
        [&](URLSession& s, std::shared_ptr<URLSessionTaskDelegate> proxy) { return s.download(request, std::move(proxy)); });
    if (chain.proxy->collectMetrics()) {
        auto report = reportResult(resultOf(outcome.value ? outcome.value->response : nullptr, outcome.error), request,
                                   chain.proxy->collectedMetrics(), outcome.duration);
        co_await report;
    }
    co_return valueOrRaise(outcome);
}

Async<RequestMakerType::ByteStream> RequestMaker::bytes(URLRequest request,
                                                        std::shared_ptr<URLSessionTaskDelegate> delegate) {
    auto session = sessionProvider_->session();
    // Taken separately from the outcome's duration, which stops when the transfer call returns;
    // the report at the stream's end needs the time for the whole body.
    const auto start = ContinuousClock::now();
    const auto chain = makeChain(certificatePinning_, std::move(delegate), request);
    auto outcome = co_await runTransfer<URLSession::BytesResult>(
        std::move(session), chain,
        [&](URLSession& s, std::shared_ptr<URLSessionTaskDelegate> proxy) { return s.bytes(request, std::move(proxy)); });
    // No stream will exist in this case, so the failure has to be reported here before it is
    // raised.
    if (outcome.error) {
        if (chain.proxy->collectMetrics()) {
            auto report = reportResult(outcome.error, request, chain.proxy->collectedMetrics(), outcome.duration);
            co_await report;
        }
        outcome.error->raise();
    }
    auto response = outcome.value->response;
    // Without metrics the session's bytes are passed on without the reporting wrapper.
    if (!shouldCollectMetrics(request)) {
        co_return ByteStream{AnyAsyncSequence<BodyChunk>(std::move(outcome.value->bytes)), std::move(response)};
    }
    // Reported once, at the stream's end, with the time up to it.
    auto reported = reportedAtItsEnd(AnyAsyncSequence<BodyChunk>(std::move(outcome.value->bytes)),
                                     [proxy = chain.proxy, request, response, start](Result<void> end) {
                                         const ErrorPtr error = end.isFailure() ? end.error() : nullptr;
                                         reportResultInBackground(resultOf(response, error), request,
                                                                  proxy->collectedMetrics(), start);
                                     });
    co_return ByteStream{std::move(reported), std::move(response)};
}

Async<RequestMakerType::ChunkStream> RequestMaker::chunks(URLRequest request) {
    auto session = sessionProvider_->session();
    const auto chain = makeChain(certificatePinning_, nullptr, request);
    // The free function is called with its namespace because inside this method the plain name
    // finds the member function instead.
    auto outcome = co_await runTransfer<URLSessionChunkStream>(
        std::move(session), chain,
        [&](URLSession& s, std::shared_ptr<URLSessionTaskDelegate> proxy) { return nvk::chunks(s, request, std::move(proxy)); });
    // Reported once, when the response head arrives.
    if (chain.proxy->collectMetrics()) {
        auto report = reportResult(resultOf(outcome.value ? outcome.value->response : nullptr, outcome.error), request,
                                   chain.proxy->collectedMetrics(), outcome.duration);
        co_await report;
    }
    // Once the head has arrived, later body errors reach the consumer through the stream and are
    // not part of the report above.
    auto value = valueOrRaise(outcome);
    co_return ChunkStream{AnyAsyncSequence<BodyChunk>(std::move(value.chunks)), std::move(value.response)};
}

}  // namespace nvk
