/*
 * Creates sessions and their tasks, and supplies the empty or permissive behaviour of a delegate
 * that overrides nothing. Each task is given a shared reference to its session and a fresh
 * identifier, and its load starts when it is resumed. A session owns the engine that carries its
 * loads, started by the constructor and finished by the destructor, and holds the queue on which
 * delegate callbacks run. A download can also be rebuilt from resume data, which ties a new
 * request to a partial file the engine kept.
 */
#include "nvk/URLSession.h"

#include "KeptPartialFiles.h"
#include "SessionEngine.h"
#include "TaskAccess.h"
#include "Transfer.h"
#include "nvk/SerialExecutor.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include <atomic>
#include <string>

namespace nvk {

namespace {
// One counter serves all sessions in the process, so two sessions do not hand out the same
// identifier; the atomic increment lets several threads create tasks at once.
std::atomic<std::uint64_t> nextTaskIdentifier{1};
}

URLSessionDelegate::~URLSessionDelegate() = default;

AuthChallengeAnswer URLSessionDelegate::didReceiveSessionChallenge(URLSession&, const URLAuthenticationChallenge&) {
    return {};
}

void URLSessionTaskDelegate::didCreateTask(URLSession&, URLSessionTask&) {}

void URLSessionTaskDelegate::didSendBodyData(URLSession&, URLSessionTask&, std::int64_t, std::int64_t, std::int64_t) {}

void URLSessionTaskDelegate::didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr&) {}

AuthChallengeAnswer URLSessionTaskDelegate::didReceiveChallenge(URLSession&, URLSessionTask&,
                                                                const URLAuthenticationChallenge&) {
    return {};
}

void URLSessionTaskDelegate::didFinishCollectingMetrics(URLSession&, URLSessionTask&, const URLSessionTaskMetrics&) {}

void URLSessionDownloadDelegate::didWriteData(URLSession&, URLSessionDownloadTask&, std::int64_t, std::int64_t,
                                              std::int64_t) {}

void URLSessionDownloadDelegate::didResumeAtOffset(URLSession&, URLSessionDownloadTask&, std::int64_t, std::int64_t) {}

// An override has to see that the handler gets called, because a task whose response was not
// allowed in advance waits for the answer; dropping every copy of the handler unanswered cancels
// the task.
void URLSessionDataDelegate::didReceiveResponse(URLSession&, URLSessionDataTask&,
                                                const std::shared_ptr<const URLResponse>&,
                                                ResponseCompletionHandler completionHandler) {
    completionHandler(ResponseDisposition::allow);
}

void URLSessionDataDelegate::didReceiveData(URLSession&, URLSessionDataTask&, BodyChunk) {}

std::shared_ptr<URLSession> URLSession::shared() {
    // Never destroyed: its thread must outlive every static that may use it.
    static const auto* session = new std::shared_ptr<URLSession>(make(URLSessionConfiguration::defaultConfiguration()));
    return *session;
}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::shared_ptr<URLSessionDelegate> delegate, ExecutorRef delegateQueue) {
    // A caller's queue is used as it is; without one the session gets a serial queue of its own,
    // so its callbacks run one after another.
    std::shared_ptr<Executor> queue = delegateQueue.get();
    if (!queue) queue = SerialExecutor::make("nvk.urlsession.delegate");
    return std::make_shared<URLSession>(Token{}, std::move(configuration), std::move(delegate), std::move(queue));
}

// The parameter is emptied into configuration_, hence the engine starts from the member;
// configuration_ must stay declared ahead of engine_ for that to hold.
URLSession::URLSession(Token, URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       std::shared_ptr<Executor> delegateQueue)
    : configuration_(std::move(configuration)),
      delegate_(std::move(delegate)),
      delegateQueue_(std::move(delegateQueue)),
      engine_(detail::SessionEngine::start(configuration_)) {}

// Off the pool this returns once the engine is gone and its connections
// are closed, so a session let go of by main leaves nothing running at exit.
URLSession::~URLSession() { detail::SessionEngine::finish(std::move(engine_)); }

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URL& url) {
    return downloadTask(URLRequest(url));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request) {
    return std::make_shared<URLSessionDownloadTask>(shared_from_this(), nextTaskIdentifier++, std::move(request));
}

// Returns null when the data does not parse, when the engine does not know the file, or when the
// claimed file is no longer usable at the offset. Losing the file to another task is none of
// these: it still yields a task, but one with an empty claim.
std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const std::vector<std::uint8_t>& resumeData) {
    auto point = detail::parseResumeData(resumeData, configuration_);
    if (!point) return nullptr;
    std::shared_ptr<detail::PartialFileClaim> claim;
    const auto outcome = engine_->keptPartialFiles()->claim(
        point->file, {point->url.absoluteString(), point->offset, point->validator}, claim);
    if (outcome == detail::KeptPartialFiles::Outcome::unknown) return nullptr;
    // Gone, replaced or shorter: the hold lets go of the file.
    if (claim && !claim->isUsable(point->offset)) return nullptr;
    // With 5000 bytes on disk the request asks for "bytes=5000-": range positions count from zero,
    // so this is the first byte not yet held.
    URLRequest request(point->url);
    // The rest, provided the file is still the one begun; else the whole.
    request.httpHeaderFields.emplace_back("Range", "bytes=" + std::to_string(point->offset) + "-");
    request.httpHeaderFields.emplace_back("If-Range", point->validator);
    auto task = downloadTask(std::move(request));
    // Without a hold (another task took the file) the task fails once resumed.
    detail::TaskAccess::setResumePoint(*task, std::move(claim), point->offset);
    return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URL& url) { return dataTask(URLRequest(url)); }

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request) {
    return std::make_shared<URLSessionDataTask>(shared_from_this(), nextTaskIdentifier++, std::move(request));
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTask(URLRequest request, std::vector<std::uint8_t> body) {
    return std::make_shared<URLSessionUploadTask>(shared_from_this(), nextTaskIdentifier++, std::move(request),
                                                  std::move(body));
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTask(URLRequest request, const URL& fileURL) {
    return std::make_shared<URLSessionUploadTask>(shared_from_this(), nextTaskIdentifier++, std::move(request),
                                                  std::filesystem::path(fileURL.path()));
}

}  // namespace nvk
