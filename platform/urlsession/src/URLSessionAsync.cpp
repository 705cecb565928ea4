// The awaitable forms of the session: a private per-task delegate feeds the
// one awaiting caller.

#include "nvk/Cancellation.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/URLError.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionAsyncBytes.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include <mutex>
#include <optional>

namespace nvk {

namespace {

// One outcome for one awaiting caller. The caller attaches its
// continuation before the task starts, but a cancel of the still suspended
// task can complete it first: whichever side comes second resumes.
template <class T>
class Handoff {
public:
    void attach(CheckedContinuation<T> continuation) {
        std::optional<Result<T>> ready;
        {
            std::lock_guard lock(mutex_);
            if (outcome_) {
                ready = std::move(outcome_);
            } else {
                continuation_ = std::move(continuation);
                return;
            }
        }
        continuation.resumeWith(std::move(*ready));
    }

    // The first outcome counts; later ones return false.
    bool deliver(Result<T> outcome) {
        std::optional<CheckedContinuation<T>> continuation;
        {
            std::lock_guard lock(mutex_);
            if (delivered_) return false;
            delivered_ = true;
            if (!continuation_) {
                outcome_ = std::move(outcome);
                return true;
            }
            continuation = std::move(continuation_);
            continuation_.reset();
        }
        continuation->resumeWith(std::move(outcome));
        return true;
    }

    bool delivered() {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

private:
    std::mutex mutex_;
    bool delivered_ = false;
    std::optional<CheckedContinuation<T>> continuation_;
    std::optional<Result<T>> outcome_;
};

ErrorPtr noResponseError(const URLSessionTask& task) {
    return std::make_shared<URLError>(URLError::Code::badServerResponse, "bad server response",
                                      ErrorUserInfo{{URLError::kFailingURLStringKey,
                                                     task.originalRequest().url.absoluteString()}});
}

class CollectingDelegate final : public URLSessionDataDelegate {
public:
    void didReceiveResponse(URLSession&, URLSessionDataTask&, const std::shared_ptr<const URLResponse>& response,
                            ResponseCompletionHandler completionHandler) override {
        response_ = response;
        if (response->expectedContentLength() > 0) {
            data_.reserve(static_cast<std::size_t>(response->expectedContentLength()));
        }
        completionHandler(ResponseDisposition::allow);
    }

    void didReceiveData(URLSession&, URLSessionDataTask&, BodyChunk data) override {
        data_.insert(data_.end(), data.begin(), data.end());
    }

    void didCompleteWithError(URLSession&, URLSessionTask& task, const ErrorPtr& error) override {
        if (error) {
            handoff.deliver(Result<URLSession::DataResult>::failure(error));
        } else if (!response_) {
            handoff.deliver(Result<URLSession::DataResult>::failure(noResponseError(task)));
        } else {
            handoff.deliver(Result<URLSession::DataResult>::success({std::move(data_), std::move(response_)}));
        }
    }

    Handoff<URLSession::DataResult> handoff;

private:
    // Delegate queue only.
    std::shared_ptr<const URLResponse> response_;
    std::vector<std::uint8_t> data_;
};

class StreamingDelegate final : public URLSessionDataDelegate {
public:
    explicit StreamingDelegate(const std::shared_ptr<URLSessionDataTask>& task) {
        auto made = URLSession::AsyncBytes::Chunks::makeStream();
        stream_.emplace(std::move(made.stream));
        producer_.emplace(std::move(made.continuation));
        // The consumer went away (dropped the bytes or its task was
        // cancelled): nobody reads the rest.
        producer_->setOnTermination([weak = std::weak_ptr<URLSessionDataTask>(task)](StreamTermination termination) {
            if (!termination.isCancelled()) return;
            if (auto loading = weak.lock()) loading->cancel();
        });
    }

    void didReceiveResponse(URLSession&, URLSessionDataTask& task, const std::shared_ptr<const URLResponse>& response,
                            ResponseCompletionHandler completionHandler) override {
        if (stream_) {
            auto self = std::static_pointer_cast<URLSessionDataTask>(task.shared_from_this());
            URLSession::BytesResult result{URLSession::AsyncBytes(std::move(*stream_), std::move(self)), response};
            stream_.reset();
            handoff.deliver(Result<URLSession::BytesResult>::success(std::move(result)));
        }
        completionHandler(ResponseDisposition::allow);
    }

    void didReceiveData(URLSession&, URLSessionDataTask&, BodyChunk data) override {
        producer_->yield(std::move(data));
    }

    void didCompleteWithError(URLSession&, URLSessionTask& task, const ErrorPtr& error) override {
        if (!stream_) {
            producer_->finish(error);
        } else {
            handoff.deliver(Result<URLSession::BytesResult>::failure(error ? error : noResponseError(task)));
        }
    }

    Handoff<URLSession::BytesResult> handoff;

private:
    // The consumer side until it is handed over with the response.
    std::optional<URLSession::AsyncBytes::Chunks> stream_;
    std::optional<URLSession::AsyncBytes::Chunks::Continuation> producer_;
};

// Starts the task with delegate and waits for its outcome; cancelling the
// waiting task cancels the load.
template <class T, class Delegate>
Async<T> run(std::shared_ptr<URLSessionDataTask> task, std::shared_ptr<Delegate> delegate, const char* function) {
    task->setDelegate(delegate);
    TaskCancellationHandlerScope onCancel([weak = std::weak_ptr<URLSessionDataTask>(task)] {
        if (auto loading = weak.lock()) loading->cancel();
    });
    auto start = [&](CheckedContinuation<T> continuation) {
        delegate->handoff.attach(std::move(continuation));
        task->resume();
    };
    co_return co_await withCheckedThrowingContinuation<T>(start, function);
}

Async<URLSession::DataResult> collect(std::shared_ptr<URLSessionDataTask> task, const char* function) {
    return run<URLSession::DataResult>(std::move(task), std::make_shared<CollectingDelegate>(), function);
}

}  // namespace

Async<URLSession::DataResult> URLSession::data(URLRequest request) {
    return collect(dataTask(std::move(request)), "data(for:delegate:)");
}

Async<URLSession::DataResult> URLSession::data(const URL& url) {
    return collect(dataTask(url), "data(from:delegate:)");
}

Async<URLSession::DataResult> URLSession::upload(URLRequest request, std::vector<std::uint8_t> body) {
    return collect(uploadTask(std::move(request), std::move(body)), "upload(for:from:delegate:)");
}

Async<URLSession::DataResult> URLSession::upload(URLRequest request, const URL& fileURL) {
    return collect(uploadTask(std::move(request), fileURL), "upload(for:fromFile:delegate:)");
}

Async<URLSession::BytesResult> URLSession::bytes(URLRequest request) {
    auto task = dataTask(std::move(request));
    auto delegate = std::make_shared<StreamingDelegate>(task);
    return run<BytesResult>(std::move(task), std::move(delegate), "bytes(for:delegate:)");
}

Async<URLSession::BytesResult> URLSession::bytes(const URL& url) { return bytes(URLRequest(url)); }

}  // namespace nvk
