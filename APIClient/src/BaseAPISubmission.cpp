// `_submitRequest`: the attempts of one request under its retry policy.

#include "nvk/APIError.h"
#include "nvk/APILog.h"
#include "nvk/AnyAsyncSequence.h"
#include "nvk/BaseAPI.h"
#include "nvk/BodyChunk.h"
#include "nvk/Cancellation.h"
#include "nvk/ContinueOnThisThread.h"
#include "nvk/LazyTask.h"
#include "nvk/MainExecutor.h"
#include "nvk/ParsedErrorBody.h"
#include "nvk/RetryWithBackoff.h"
#include "nvk/TaskConveniences.h"
#include "nvk/URLResponse.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace nvk {

namespace {

// Each hook's retry is a once-per-submission event.
struct SubmissionMarks {
    // Set only when a hook asks for a retry, not whenever it is asked. A hook that says no is
    // asked again on the next attempt; after one yes it is left out for the rest of the
    // submission, which stops an endless cycle of renewals.
    std::atomic<bool> deviceCheck{false};
    std::atomic<bool> credential{false};
};

[[noreturn]] void raiseInternal(BaseAPI::InternalRequestErrorCase value) {
    throw TypedError<BaseAPI::InternalRequestError>(BaseAPI::InternalRequestError{value});
}

// Hops first so that the hook starts on the main executor. Taking error by reference holds because
// the attempt owns it and stays suspended here until the hook answers.
Async<bool> askCredentialHookOnMain(BaseAPI& client, const APIError& error) {
    co_await MainExecutor::shared().hop();
    co_return co_await client.shouldRetryAfterCredentialRenewal(error);
}

// The body's one read, shared by the device-check hook and the error path.
// Made on first demand: a successful answer's hook rarely reads it.
template <class Result>
class BodyReader {
public:
    using Extract = std::function<Async<BaseAPI::Bytes>(std::shared_ptr<const Result>)>;
    BodyReader(Extract extract, std::shared_ptr<const Result> result)
        : extract_(std::move(extract)), result_(std::move(result)) {}

    // The lock covers only the choice of the task, never the read itself. Callers that arrive
    // together get the same LazyTask, so a stream that can be read only once is not read twice.
    // The task holds its own references to extract and result.
    Async<BaseAPI::Bytes> value() {
        std::shared_ptr<LazyTask<BaseAPI::Bytes>> task;
        {
            std::lock_guard lock(mutex_);
            if (!task_) {
                task_ = std::make_shared<LazyTask<BaseAPI::Bytes>>(
                    [extract = extract_, result = result_] { return extract(result); });
            }
            task = task_;
        }
        return task->value();
    }

private:
    const Extract extract_;
    const std::shared_ptr<const Result> result_;
    std::mutex mutex_;
    std::shared_ptr<LazyTask<BaseAPI::Bytes>> task_;
};

template <class Result>
struct Attempt {
    BaseAPI* client;
    std::shared_ptr<const BaseAPI::Submission> submission;
    std::shared_ptr<const BaseAPI::SubmissionForm<Result>> form;
    std::shared_ptr<SubmissionMarks> marks;

    // Passes copies to a static coroutine, whose frame then owns the shared state. The client is a
    // bare pointer and has to outlive the submission.
    Async<BaseAPI::SubmissionResult<Result>> operator()(std::int64_t attempt) const {
        return run(client, submission, form, marks, attempt);
    }

    static Async<BaseAPI::SubmissionResult<Result>> run(BaseAPI* client,
                                                        std::shared_ptr<const BaseAPI::Submission> submission,
                                                        std::shared_ptr<const BaseAPI::SubmissionForm<Result>> form,
                                                        std::shared_ptr<SubmissionMarks> marks, std::int64_t attempt) {
        auto made = co_await submission->makeURLRequest();
        if (!made) raiseInternal(BaseAPI::InternalRequestErrorCase::noURL);
        URLRequest request = std::move(*made);
        // Copied before prepareRequest, which may change the request: reports and errors name the
        // URL as it was made.
        const URL url = request.url;
        co_await client->prepareRequest(request, submission->contentType, submission->oneTimeToken);
        checkCancellation();

        auto transfer = co_await form->performRequest(request);
        const std::shared_ptr<const URLResponse> response = std::move(transfer.second);
        const auto* http = response ? response->asHTTP() : nullptr;
        if (http == nullptr) throw APIError(APIError::NotHTTPResponse{});
        // Shares ownership with response but points at its HTTP view, so the view cannot outlive
        // the object behind it.
        const std::shared_ptr<const HTTPURLResponse> httpResponse(response, http);
        auto result = std::make_shared<Result>(std::move(transfer.first));

        // Only the data form's body is classified; it is also its error body,
        // so both read one parse.
        std::optional<ParsedErrorBody> parsedResult;
        if constexpr (std::is_same_v<Result, BaseAPI::Bytes>) {
            parsedResult.emplace(*result);
            client->publishAPIResponse(url, http->statusCode(), result.get(), &*parsedResult);
        } else {
            client->publishAPIResponse(url, http->statusCode(), nullptr);
        }

        auto body = std::make_shared<BodyReader<Result>>(form->extractResultData, result);
        checkCancellation();

        if (!marks->deviceCheck.load()) {
            std::function<Async<BaseAPI::Bytes>()> reader = [body] { return body->value(); };
            // Asked whatever the status, so even a 200 can be sent round again. The hook gets a
            // reader instead of the bytes, which leaves a stream untouched unless the hook wants
            // its body.
            const bool retry = co_await client->shouldRetryRequestAfterDeviceCheck(request, *httpResponse, reader);
            if (retry) {
                marks->deviceCheck = true;
                checkCancellation();
                raiseInternal(BaseAPI::InternalRequestErrorCase::retryNeededAfterDeviceCheckRefresh);
            }
        }

        const int status = http->statusCode();
        // Both ends count as success: 204 returns here, while 304 goes on to the error path.
        if (status >= 200 && status <= 299) {
            // The body reader has finished or never runs: the result is free
            // to move.
            parsedResult.reset();
            co_return BaseAPI::SubmissionResult<Result>{std::move(*result), httpResponse};
        }

        // If the device-check hook has read the body, this gives the same bytes again without a
        // second read.
        const BaseAPI::Bytes data = co_await body->value();
        if constexpr (!std::is_same_v<Result, BaseAPI::Bytes> && !std::is_same_v<Result, URL>) {
            // A streamed body was read to its bounded prefix: the stream goes
            // now, which cancels its load, rather than after the hooks.
            body.reset();
            result.reset();
        }
        std::optional<ParsedErrorBody> parsedData;
        // Points into one of two optionals in this frame, which both live until the attempt ends,
        // so the pointer still holds during the logout step below.
        const ParsedErrorBody* parsed = parsedResult ? &*parsedResult : &parsedData.emplace(data);
        const APIError apiError = BaseAPI::makeAPIError(*httpResponse, data, url, parsed);

        // Comes before the error is published: one that a renewal can cure is retried without
        // reaching errorsSubject. If a first 401 leads to a renewal and the retry gets 401 too,
        // the hook is skipped and that second error is published and thrown.
        if (!marks->credential.load()) {
            if (co_await askCredentialHookOnMain(*client, apiError)) {
                marks->credential = true;
                checkCancellation();
                raiseInternal(BaseAPI::InternalRequestErrorCase::retryNeededAfterCredentialRenewal);
            }
        }
        client->errorsSubject().send(apiError);
        co_await BaseAPI::handleLogoutRequired(apiError, request, *httpResponse, attempt, submission->location, parsed);
        throw apiError;
    }
};

// Takes both by value, so the loop's frame owns them for as long as attempts are made.
template <class Result>
Async<BaseAPI::SubmissionResult<Result>> runLoop(BackoffOptions options, Attempt<Result> attempt) {
    co_return co_await executeWithBackoff<BaseAPI::SubmissionResult<Result>>(std::move(options), std::move(attempt));
}

}  // namespace

template <class Result>
Async<BaseAPI::SubmissionResult<Result>> BaseAPI::submitRequest(Submission submission, SubmissionForm<Result> form) {
    // Read before the submission is moved into the shared state below. The marks are made once
    // here and shared by all attempts, which is what makes them last for the whole submission.
    auto options = backoffOptions(submission.retryPolicy, submission.sleep);
    Attempt<Result> attempt{this, std::make_shared<const Submission>(std::move(submission)),
                            std::make_shared<const SubmissionForm<Result>>(std::move(form)),
                            std::make_shared<SubmissionMarks>()};
    std::optional<Task<SubmissionResult<Result>>> task;
    {
        // The caller waits for the task at once: on the pool it starts on
        // this thread when the caller has suspended, without waking another.
        ContinueOnThisThreadScope startHere;
        task.emplace(TaskOptions{.name = "submitRequest"},
                     [options = std::move(options), attempt = std::move(attempt)]() {
                         return runLoop<Result>(options, attempt);
                     });
    }
    co_return co_await cancellableValue(*task);
}

// The template's body is in this source file, so a Result type used from elsewhere needs an
// instantiation here to link.
template Async<BaseAPI::SubmissionResult<BaseAPI::Bytes>> BaseAPI::submitRequest(Submission, SubmissionForm<Bytes>);
template Async<BaseAPI::SubmissionResult<URL>> BaseAPI::submitRequest(Submission, SubmissionForm<URL>);
template Async<BaseAPI::SubmissionResult<BaseAPI::ByteStream>> BaseAPI::submitRequest(Submission,
                                                                                      SubmissionForm<ByteStream>);

}  // namespace nvk
