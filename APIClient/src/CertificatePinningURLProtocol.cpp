/*
 * Carries the requests of an outer URL session over a RequestMaker and passes the outcome on to
 * the protocol's client. startLoading() creates a task that runs load(), and stopLoading() cancels
 * it. The two can overlap, so the task handle and the two start flags are shared under mutex_.
 */
#include "nvk/CertificatePinningURLProtocol.h"

#include "nvk/CertificatePinning.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/RequestMaker.h"

#include <exception>
#include <utility>

namespace nvk {

namespace {

// The inner load keeps and waits no more than the outer one would.
URLSession::DataOptions optionsFor(const std::optional<URLProtocolLoadOptions>& outer) {
    URLSession::DataOptions options;
    if (outer) {
        options.maxBodyBytes = outer->maxBodyBytes;
        options.discardBody = outer->discardBody;
        options.deadline = outer->deadline;
    }
    return options;
}

// The coroutine's own shared pointers keep the protocol and the maker alive until the load is
// over. The client is held weakly and is looked up again before each callback, since it may go
// away between two of them.
Async<void> load(std::shared_ptr<URLProtocol> protocol, std::shared_ptr<RequestMakerType> maker,
                 URLSession::DataOptions options) {
    std::optional<URLSession::DataResult> result;
    ErrorPtr failure;
    try {
        result.emplace(co_await maker->data(protocol->request(), options, nullptr));
    } catch (...) {
        // No error leaves the coroutine: it is kept here and handed to the client below.
        failure = toError(std::current_exception());
    }
    if (failure) {
        if (auto client = protocol->client()) client->didFailWithError(*protocol, std::move(failure));
    } else {
        if (auto client = protocol->client()) {
            // The response has to reach the client before the body that belongs to it.
            client->didReceiveResponse(*protocol, result->response, URLCacheStoragePolicy::allowed);
        }
        if (auto client = protocol->client()) client->didLoadData(*protocol, std::move(result->data));
    }
    if (auto client = protocol->client()) client->didFinishLoading(*protocol);
}

}  // namespace

// Each protocol object made from this class shares the given maker. A null maker is allowed; the
// constructor then chooses one.
std::shared_ptr<const URLProtocolClass> CertificatePinningURLProtocol::protocolClass(
    std::shared_ptr<RequestMakerType> requestMaker) {
    return std::make_shared<const URLProtocolClass>(URLProtocolClass{
        .name = "CertificatePinningURLProtocol",
        .canInit = [](const URLRequest&) { return true; },
        .canonicalRequest = [](const URLRequest& request) { return request; },
        .make = [requestMaker](URLRequest request, std::weak_ptr<URLProtocolClient> client) -> std::shared_ptr<URLProtocol> {
            return std::make_shared<CertificatePinningURLProtocol>(std::move(request), std::move(client), requestMaker);
        },
    });
}

// Without a maker, the object builds its own over the shared session and the shared pinning.
CertificatePinningURLProtocol::CertificatePinningURLProtocol(URLRequest request, std::weak_ptr<URLProtocolClient> client,
                                                             std::shared_ptr<RequestMakerType> requestMaker)
    : URLProtocol(std::move(request), std::move(client)),
      requestMaker_(requestMaker ? std::move(requestMaker)
                                 : std::make_shared<RequestMaker>(GlobalURLSession::sharedSession(),
                                                                  CertificatePinning::shared())) {}

void CertificatePinningURLProtocol::startLoading() {
    auto self = shared_from_this();
    const auto client = this->client();
    auto options = optionsFor(client ? client->loadOptions() : std::nullopt);
    {
        std::lock_guard lock(mutex_);
        // Set before the task exists, so a stop that arrives while it is being created leaves a
        // note instead of finding no task to cancel.
        starting_ = true;
        stopWhileStarting_ = false;
    }
    // The task may already run (and its client stop it) before it is stored.
    Task<void> task(TaskOptions{.name = "CertificatePinningURLProtocol"},
                    [self, maker = requestMaker_, options]() { return load(self, maker, options); });
    bool stopped = false;
    {
        std::lock_guard lock(mutex_);
        // Storing the task and ending the start phase happen under one lock. A concurrent
        // stopLoading() therefore either sees starting_ and leaves its note, or finds the stored
        // task.
        loadTask_.emplace(task);
        starting_ = false;
        stopped = std::exchange(stopWhileStarting_, false);
    }
    // Cancelled after the lock is released: if cancelling leads back into stopLoading(), that call
    // locks mutex_, which is not recursive.
    if (stopped) task.cancel();
}

// During the start it only leaves a note for startLoading(); later it cancels the stored task;
// before any start it does nothing.
void CertificatePinningURLProtocol::stopLoading() {
    std::optional<Task<void>> running;
    {
        std::lock_guard lock(mutex_);
        if (starting_) {
            stopWhileStarting_ = true;
            return;
        }
        running = loadTask_;
    }
    if (running) running->cancel();
}

}  // namespace nvk
