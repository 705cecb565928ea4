/*
 * Loads request bodies into memory while limiting how many run at once and how large each may
 * grow. download() first takes a slot through acquireSlot(), then checks status and declared
 * length, and collects the body piece by piece. A finished download hands its slot directly to the
 * first queued waiter, if there is one. mutex_ guards running_ and waiting_, and continuations are
 * resumed after it is released.
 */
#include "nvk/ImageDownloader.h"

#include <algorithm>

#include "nvk/Cancellation.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionAsyncBytes.h"
#include "nvk/URLSessionTask.h"

namespace nvk {

float taskPriorityValue(DownloadPriority priority) {
    switch (priority) {
    case DownloadPriority::high: return 0.75f;
    case DownloadPriority::low: return 0.25f;
    case DownloadPriority::default_: break;
    }
    return 0.5f;
}

// Shared between the queue and whoever removes it from there, so the continuation outlives its
// queue entry. It is filled in just before the waiter is queued.
struct ImageDownloader::Waiter {
    std::optional<CheckedContinuation<void>> continuation;
};

namespace {
// Lower ranks come first in waiting_, which is ordered by rank and then ticket: a high request
// with ticket 6 at {0, 6} goes ahead of a default one with ticket 5 at {1, 5}, while equal ranks
// keep their order of arrival.
int rank(DownloadPriority p) {
    return p == DownloadPriority::high ? 0 : p == DownloadPriority::default_ ? 1 : 2;
}
}  // namespace

// A maximum below 1 becomes 1, since with none no request could ever start. Callers can lower the
// body bound but not raise it above kMaximumBody.
ImageDownloader::ImageDownloader(std::shared_ptr<URLSession> session, int maximumConcurrentDownloads,
                                 std::size_t maximumBody)
    : session_(std::move(session)),
      maximum_(maximumConcurrentDownloads < 1 ? 1 : maximumConcurrentDownloads),
      maximumBody_(std::min(maximumBody, kMaximumBody)) {}

std::shared_ptr<ImageDownloader> ImageDownloader::make(std::shared_ptr<URLSession> session, int maximumConcurrentDownloads,
                                                       std::size_t maximumBody) {
    return std::make_shared<ImageDownloader>(std::move(session), maximumConcurrentDownloads, maximumBody);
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
        // A newcomer queues behind existing waiters even when a slot is free, so it cannot
        // overtake them.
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
            // Not finding the place means that the waiter is not queued yet or that releaseSlot()
            // has already taken it; in both cases the handler must not resume it, as a
            // continuation may be resumed only once.
            if (found == self->waiting_.end() || !found->second->continuation) return;
            cancelled = found->second;
            self->waiting_.erase(found);
        }
        cancelled->continuation->resumeThrowing(std::make_shared<CancellationError>());
    });
    co_await withCheckedThrowingContinuation<void>([&](CheckedContinuation<void> c) {
        std::unique_lock lock(mutex_);
        // A cancellation that came before queuing found nothing to remove, so it is caught here.
        // The check shares the lock with the insertion, so a handler running later finds the
        // waiter.
        if (isTaskCancelled()) {
            lock.unlock();
            c.resumeThrowing(std::make_shared<CancellationError>());
            return;
        }
        waiter->continuation = c;
        waiting_.emplace(place, waiter);
    });
}

// running_ falls only when nobody waits. On a handover the count already covers the next download,
// and lowering it would let a newcomer take the same slot.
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
    // The destructor gives the slot back on a normal return and on every exception below. It is
    // set up only after acquireSlot() succeeds, so a wait that was cancelled returns no slot it
    // never had.
    struct Release {
        ImageDownloader* self;
        ~Release() { self->releaseSlot(); }
    } release{this};
    auto keepAlive = shared_from_this();
    auto result = co_await session_->bytes(std::move(request));
    const auto* http = result.response ? result.response->asHTTP() : nullptr;
    // Responses that are not HTTP have no status to check and pass on to the size checks.
    if (http && (http->statusCode() < 200 || http->statusCode() > 299)) {
        result.bytes.task()->cancel();
        raise(ImageLoadingError{ImageLoadingError::Reason::invalidHTTPStatusCode, http->statusCode()});
    }
    // A body over the bound stops the load as soon as it shows: at once for
    // a declared length (the body's own unless it is encoded), else at the
    // piece that passes it.
    const auto tooLarge = [&result] {
        result.bytes.task()->cancel();
        raise(ImageLoadingError{ImageLoadingError::Reason::responseTooLarge});
    };
    const std::int64_t declared = result.response ? result.response->expectedContentLength() : -1;
    // With a content encoding the declared length counts the encoded bytes, which says nothing
    // sure about the decoded body, so neither the early refusal nor the reservation uses it.
    const bool encoded = http && http->value("Content-Encoding");
    if (declared > static_cast<std::int64_t>(maximumBody_) && !encoded) tooLarge();
    std::vector<std::uint8_t> body;
    // The declared length sizes only the first buffer, and only a little
    // of it: a peer that declares the bound and sends five bytes costs
    // five bytes, not the bound.
    constexpr std::size_t kReservedAhead = std::size_t{1} << 20;
    if (declared > 0 && !encoded) body.reserve(std::min(static_cast<std::size_t>(declared), kReservedAhead));
    auto chunks = result.bytes.makeAsyncIterator();
    while (auto chunk = co_await chunks.next()) {
        // body never exceeds maximumBody_, so the subtraction cannot wrap, whereas adding the
        // sizes could. With a bound of 10 and 8 bytes held, a piece of 2 still fits and a piece of
        // 3 is refused.
        if (chunk->size() > maximumBody_ - body.size()) tooLarge();
        body.insert(body.end(), chunk->begin(), chunk->end());
    }
    co_return body;
}

}  // namespace nvk
