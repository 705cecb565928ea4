#include "nvk/ImageDownloader.h"

#include "nvk/Cancellation.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"

namespace nvk {

float taskPriorityValue(DownloadPriority priority) {
    switch (priority) {
    case DownloadPriority::high: return 0.75f;
    case DownloadPriority::low: return 0.25f;
    case DownloadPriority::default_: break;
    }
    return 0.5f;
}

struct ImageDownloader::Waiter {
    std::optional<CheckedContinuation<void>> continuation;
};

namespace {
int rank(DownloadPriority p) {
    return p == DownloadPriority::high ? 0 : p == DownloadPriority::default_ ? 1 : 2;
}
}  // namespace

ImageDownloader::ImageDownloader(std::shared_ptr<URLSession> session, int maximumConcurrentDownloads)
    : session_(std::move(session)), maximum_(maximumConcurrentDownloads < 1 ? 1 : maximumConcurrentDownloads) {}

std::shared_ptr<ImageDownloader> ImageDownloader::make(std::shared_ptr<URLSession> session, int maximumConcurrentDownloads) {
    return std::make_shared<ImageDownloader>(std::move(session), maximumConcurrentDownloads);
}

std::shared_ptr<ImageDownloader> ImageDownloader::defaultDownloader() {
    static const auto* downloader = new std::shared_ptr<ImageDownloader>(make(URLSession::shared()));
    return *downloader;
}

int ImageDownloader::runningCount() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int ImageDownloader::waitingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiting_.size());
}

Async<void> ImageDownloader::acquireSlot(DownloadPriority priority) {
    auto waiter = std::make_shared<Waiter>();
    std::pair<int, std::uint64_t> place;
    {
        std::lock_guard lock(mutex_);
        if (running_ < maximum_ && waiting_.empty()) {
            ++running_;
            co_return;
        }
        place = {rank(priority), nextTicket_++};
    }
    // Whoever takes the waiter out of the queue resumes it: releaseSlot with
    // a slot, or the cancellation handler with the cancellation.
    auto self = shared_from_this();
    TaskCancellationHandlerScope onCancel([self, place] {
        std::shared_ptr<Waiter> cancelled;
        {
            std::lock_guard lock(self->mutex_);
            auto found = self->waiting_.find(place);
            if (found == self->waiting_.end() || !found->second->continuation) return;
            cancelled = found->second;
            self->waiting_.erase(found);
        }
        cancelled->continuation->resumeThrowing(std::make_shared<CancellationError>());
    });
    co_await withCheckedThrowingContinuation<void>([&](CheckedContinuation<void> c) {
        std::unique_lock lock(mutex_);
        if (isTaskCancelled()) {
            lock.unlock();
            c.resumeThrowing(std::make_shared<CancellationError>());
            return;
        }
        waiter->continuation = c;
        waiting_.emplace(place, waiter);
    });
}

void ImageDownloader::releaseSlot() {
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            --running_;
            return;
        }
        // The slot passes to the first waiter; running_ stays.
        next = waiting_.begin()->second;
        waiting_.erase(waiting_.begin());
    }
    next->continuation->resume();
}

Async<std::vector<std::uint8_t>> ImageDownloader::download(URLRequest request, DownloadPriority priority) {
    co_await acquireSlot(priority);
    struct Release {
        ImageDownloader* self;
        ~Release() { self->releaseSlot(); }
    } release{this};
    auto keepAlive = shared_from_this();
    auto result = co_await session_->data(std::move(request));
    auto* http = dynamic_cast<const HTTPURLResponse*>(result.response.get());
    if (http && (http->statusCode() < 200 || http->statusCode() > 299))
        raise(ImageLoadingError{ImageLoadingError::Reason::invalidHTTPStatusCode, http->statusCode()});
    if (result.data.size() > kMaximumBody) raise(ImageLoadingError{ImageLoadingError::Reason::responseTooLarge});
    co_return std::move(result.data);
}

}  // namespace nvk
