#pragma once
// Downloads image bytes on a URL session, at most a few at a time: a
// download waits for a free slot, and free slots go to the waiting download
// of the highest priority first (first come first within a priority).
// Cancelling the awaiting task cancels a running load and takes a waiting
// one out of the queue; either throws the cancellation.
//
// Failures: the session's URLErrors; an answer that is not a 2xx, or a
// body over the downloader's bound (kMaximumBody unless made smaller), is
// an ImageLoadingError. A body over the bound
// stops its transfer when the bound is passed (or its declared length shows
// it), so no more than the bound is ever held.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "nvk/Async.h"
#include "nvk/Error.h"
#include "nvk/URLRequest.h"

namespace nvk {

class URLSession;

// The session task priorities of the same names.
enum class DownloadPriority { default_, high, low };
float taskPriorityValue(DownloadPriority priority);

// Thrown as TypedError<ImageLoadingError>.
struct ImageLoadingError {
    // imageTooLarge: the image declares more pixels than kMaximumPixelArea
    // (nvk/ImageDecoding.h); nothing of it is decoded.
    enum class Reason { invalidHTTPStatusCode, responseTooLarge, emptySource, processingFailed, fileUnreadable, imageTooLarge };
    Reason reason;
    int statusCode = 0;
    static constexpr std::string_view errorDomain = "WebImage.ImageLoadingError";
    std::int64_t errorCode() const { return static_cast<std::int64_t>(reason); }
};

class ImageDownloader : public std::enable_shared_from_this<ImageDownloader> {
public:
    static constexpr int kDefaultMaximumConcurrentDownloads = 6;
    // The most bytes an image body may have (nvk/ImageDecoding.h's bound).
    static constexpr std::size_t kMaximumBody = 64u << 20;

    // maximumBody: a smaller bound than kMaximumBody for this downloader.
    static std::shared_ptr<ImageDownloader> make(std::shared_ptr<URLSession> session,
                                                 int maximumConcurrentDownloads = kDefaultMaximumConcurrentDownloads,
                                                 std::size_t maximumBody = kMaximumBody);
    // On the shared session, made on first use.
    static std::shared_ptr<ImageDownloader> defaultDownloader();

    Async<std::vector<std::uint8_t>> download(URLRequest request, DownloadPriority priority);

    // Downloads running, and waiting for a slot.
    int runningCount() const;
    int waitingCount() const;

    struct Waiter;
    ImageDownloader(std::shared_ptr<URLSession> session, int maximumConcurrentDownloads, std::size_t maximumBody);

private:
    Async<void> acquireSlot(DownloadPriority priority);
    void releaseSlot();

    std::shared_ptr<URLSession> session_;
    int maximum_;
    std::size_t maximumBody_;
    mutable std::mutex mutex_;
    int running_ = 0;
    std::uint64_t nextTicket_ = 0;
    // Ordered by (rank, ticket): high first, then default, then low.
    std::map<std::pair<int, std::uint64_t>, std::shared_ptr<Waiter>> waiting_;
};

}  // namespace nvk
