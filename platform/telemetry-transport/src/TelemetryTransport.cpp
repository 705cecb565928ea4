#include "nvk/TelemetryTransport.h"

#include "TelemetrySpool.h"
#include "nvk/BlockingWait.h"
#include "nvk/Gzip.h"
#include "nvk/RetryAfter.h"
#include "nvk/Task.h"
#include "nvk/URLRequest.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

namespace nvk {

TelemetryPayload::~TelemetryPayload() = default;

namespace {

using Clock = std::chrono::steady_clock;
using Item = std::variant<std::string, std::unique_ptr<const TelemetryPayload>>;

struct Batch {
    std::string body;
    bool gzip = false;
    // Items of this run's queue (0 for batches restored from the spool).
    std::size_t items = 0;
    bool restored = false;
    std::optional<std::filesystem::path> file;
};

enum class Outcome { delivered, rejected, retry, tooLarge };

std::size_t itemSizeHint(const Item& item) {
    if (const auto* text = std::get_if<std::string>(&item)) return text->size();
    return 0;
}

// Appends the item's wire form; false (and out unchanged) when it wrote
// nothing or its encoding failed, so the item is left out.
bool appendItem(const Item& item, std::string& out) noexcept {
    const std::size_t before = out.size();
    try {
        if (const auto* text = std::get_if<std::string>(&item)) {
            out += *text;
        } else {
            std::get<std::unique_ptr<const TelemetryPayload>>(item)->encode(out);
        }
    } catch (...) {
        out.resize(before);
    }
    return out.size() > before;
}

// The byte ranges of the items of a framed batch, or none when its
// framing is not the configured one. A JSON array's items end at its
// top-level commas (commas inside strings, objects and arrays are
// skipped); newline-separated items are one line each, except where a
// batch holds one item (which may span lines).
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> itemRanges(
    std::string_view framed, const TelemetryTransportConfiguration& configuration, std::string_view opening,
    std::string_view closing) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (configuration.batchFormat == TelemetryBatchFormat::newlineSeparated) {
        if (configuration.maxBatchItems == 1) return ranges;
        std::size_t start = 0;
        while (start <= framed.size()) {
            const auto end = std::min(framed.find('\n', start), framed.size());
            ranges.emplace_back(start, end);
            start = end + 1;
        }
        return ranges;
    }
    if (!framed.starts_with(opening) || !framed.ends_with(closing) || framed.size() < opening.size() + closing.size()) {
        return std::nullopt;
    }
    const std::size_t last = framed.size() - closing.size();
    std::size_t start = opening.size();
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t index = start; index < last; ++index) {
        const char c = framed[index];
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            ranges.emplace_back(start, index);
            start = index + 1;
        }
    }
    if (start < last) ranges.emplace_back(start, last);
    return ranges;
}

}  // namespace

class TelemetryTransport::Uploader {
public:
    explicit Uploader(TelemetryTransportConfiguration configuration)
        : configuration_(std::move(configuration)) {
        configuration_.maxBatchItems = std::max<std::size_t>(configuration_.maxBatchItems, 1);
        configuration_.queueCapacity = std::max<std::size_t>(configuration_.queueCapacity, 1);
        queue_.reserve(configuration_.queueCapacity);
        spare_.reserve(configuration_.queueCapacity);
        session_ = URLSession::make(configuration_.session);
        if (configuration_.spoolDirectory) spool_ = detail::TelemetrySpool::open(*configuration_.spoolDirectory);
        if (spool_) {
            for (auto& entry : spool_->load(configuration_.maxStoredBatches, configuration_.maxStoredBytes)) {
                storedBytes_ += entry.body.size();
                pending_.push_back(Batch{std::move(entry.body), entry.gzip, 0, true, std::move(entry.file)});
                ++statistics_.restoredBatches;
                ++restoredPending_;
            }
            enforceBounds();
        }
        thread_ = std::thread([this] {
            run();
            if (ownedByThread_) delete this;
        });
    }

    ~Uploader() {
        stop();
        if (thread_.joinable()) thread_.join();
    }

    bool onUploaderThread() const noexcept { return thread_.get_id() == std::this_thread::get_id(); }

    // For a transport whose last owner went on the uploader thread (a
    // queued item or a callback held it): the thread cannot join itself,
    // so it stops, runs to its end and deletes the uploader there.
    static void stopOnOwnThread(std::unique_ptr<Uploader> uploader) {
        Uploader* self = uploader.release();
        self->stop();
        self->thread_.detach();
        self->ownedByThread_ = true;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        std::lock_guard lock(taskMutex_);
        stopRequested_ = true;
        if (currentTask_) currentTask_->cancel();
    }

    bool enqueue(Item&& item) noexcept {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || queue_.size() >= configuration_.queueCapacity) {
                ++statistics_.droppedQueueFull;
                return false;
            }
            queue_.push_back(std::move(item));  // within the reserved capacity: no allocation
            ++statistics_.enqueued;
            wake = queue_.size() == configuration_.maxBatchItems;
        }
        if (wake) wake_.notify_one();
        return true;
    }

    // The item as a batch of its own, written to the spool on the calling
    // thread before the uploader hears of it.
    bool enqueueStored(Item&& item) {
        if (!spool_) {
            enqueue(std::move(item));
            return false;
        }
        std::vector<Item> items;
        items.push_back(std::move(item));
        std::optional<Batch> made;
        frame(items, [&](std::string* framed, std::size_t count) {
            if (framed == nullptr) return;
            Batch batch;
            batch.gzip = configuration_.gzip;
            batch.body = configuration_.gzip ? gzipCompress(*framed) : std::move(*framed);
            batch.items = count;
            batch.file = spool_->write(batch.body, batch.gzip);
            made = std::move(batch);
        });
        if (!made) return false;  // the item wrote nothing
        if (!made->file) {
            enqueue(std::move(items.front()));
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            // A stopping transport leaves it to the next start.
            if (stopping_) return true;
            ++statistics_.enqueued;
            stored_.push_back(std::move(*made));
        }
        wake_.notify_one();
        return true;
    }

    bool flush(std::chrono::milliseconds timeout) { return waitUntilSettled(requestFlush(), Clock::now() + timeout); }

    // Asks for an upload now; returns what waitUntilSettled waits for.
    std::uint64_t requestFlush() {
        std::lock_guard lock(mutex_);
        flushRequested_ = true;
        wake_.notify_one();
        return statistics_.enqueued;
    }

    bool waitUntilSettled(std::uint64_t target, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return settledChanged_.wait_until(lock, deadline, [&] {
            return stopping_ || (settled_ >= target && restoredPending_ == 0);
        }) && !stopping_;
    }

    TelemetryTransportStatistics statistics() const {
        std::lock_guard lock(mutex_);
        return statistics_;
    }

    const TelemetryTransportConfiguration& configuration() const noexcept { return configuration_; }

    // Writes what is still queued to the spool on the calling thread: for a
    // process about to end while the uploader is held up by an upload that
    // gets no answer, which would otherwise take those items with it. They
    // count as settled; the next start sends them.
    void spoolQueued() {
        if (!spool_) return;
        std::vector<Item> items;
        items.reserve(configuration_.queueCapacity);  // becomes the queue: enqueue() keeps not allocating
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || queue_.empty()) return;
            queue_.swap(items);
        }
        frame(items, [this](std::string* framed, std::size_t) {
            if (framed) spool_->write(configuration_.gzip ? gzipCompress(*framed) : *framed, configuration_.gzip);
        });
        {
            std::lock_guard lock(mutex_);
            settled_ += items.size();
        }
        settledChanged_.notify_all();
    }

private:
    void run() {
        const std::string threadName = "tt-" + configuration_.name.substr(0, 12);
        pthread_setname_np(pthread_self(), threadName.c_str());
        auto nextCollect = Clock::now() + configuration_.uploadInterval;
        std::unique_lock lock(mutex_);
        while (true) {
            auto wakeAt = nextCollect;
            if (!pending_.empty() && backoffUntil_ > Clock::now()) wakeAt = std::min(wakeAt, backoffUntil_);
            wake_.wait_until(lock, wakeAt, [&] {
                return stopping_ || flushRequested_ || !stored_.empty() ||
                       queue_.size() >= configuration_.maxBatchItems;
            });
            if (stopping_) break;
            flushRequested_ = false;
            if (Clock::now() >= nextCollect) nextCollect = Clock::now() + configuration_.uploadInterval;
            std::vector<Item> items;
            items.swap(spare_);
            queue_.swap(items);
            std::vector<Batch> stored;
            stored.swap(stored_);
            lock.unlock();

            for (auto& batch : stored) {
                storedBytes_ += batch.body.size();
                pending_.push_back(std::move(batch));
            }
            enforceBounds();
            addBatches(items);
            items.clear();
            if (Clock::now() >= backoffUntil_) sendPending();

            lock.lock();
            spare_.swap(items);
            settledChanged_.notify_all();
        }
        // Stopping: what is still queued goes to the spool, unsent.
        std::vector<Item> items;
        queue_.swap(items);
        lock.unlock();
        if (spool_) addBatches(items);
        items.clear();
        lock.lock();
        settledChanged_.notify_all();
    }

    // Frames items into batches and stores them (in the spool when there
    // is one), oldest batches dropped beyond the bounds.
    void addBatches(const std::vector<Item>& items) {
        frame(items, [this](std::string* framed, std::size_t count) {
            if (framed == nullptr) {
                // Nothing to send: the items are done with.
                std::lock_guard lock(mutex_);
                settled_ += count;
                return;
            }
            Batch batch;
            batch.gzip = configuration_.gzip;
            batch.body = configuration_.gzip ? gzipCompress(*framed) : std::move(*framed);
            batch.items = count;
            if (spool_) batch.file = spool_->write(batch.body, batch.gzip);
            storedBytes_ += batch.body.size();
            pending_.push_back(std::move(batch));
            enforceBounds();
        });
    }

    // Calls emit with each batch's framed body and its item count (a null
    // body when none of the items wrote anything).
    template <typename Emit>
    void frame(const std::vector<Item>& items, Emit&& emit) const {
        const bool array = configuration_.batchFormat == TelemetryBatchFormat::jsonArray;
        const bool wrapped = array && !configuration_.batchMember.empty();
        const std::string opening = wrapped ? "{\"" + configuration_.batchMember + "\":[" : std::string(array ? "[" : "");
        std::size_t index = 0;
        std::string framed;
        while (index < items.size()) {
            framed.assign(opening);
            std::size_t count = 0;
            std::size_t written = 0;
            while (index < items.size() && count < configuration_.maxBatchItems) {
                if (written > 0 && framed.size() + itemSizeHint(items[index]) > configuration_.maxBatchBytes) break;
                const std::size_t before = framed.size();
                if (written > 0) framed += array ? ',' : '\n';
                if (appendItem(items[index], framed)) {
                    // Its size is known only now: one that takes the batch
                    // past the limit opens the next batch (encoded again there).
                    if (written > 0 && framed.size() > configuration_.maxBatchBytes) {
                        framed.resize(before);
                        break;
                    }
                    ++written;
                } else {
                    framed.resize(before);
                }
                ++count;
                ++index;
                if (framed.size() >= configuration_.maxBatchBytes) break;
            }
            if (array) framed += wrapped ? "]}" : "]";
            emit(written == 0 ? nullptr : &framed, count);
        }
    }

    void enforceBounds() {
        while (!pending_.empty() && (pending_.size() > configuration_.maxStoredBatches ||
                                     storedBytes_ > configuration_.maxStoredBytes)) {
            {
                std::lock_guard lock(mutex_);
                ++statistics_.droppedStoredBatches;
            }
            settleFront();
        }
    }

    // Forgets the oldest batch. Its file goes outside mutex_, so enqueue()
    // never waits for the disk, and before flush() hears of it, so a process
    // that ends right after a flush does not send the batch again next time.
    void settleFront() {
        Batch batch = std::move(pending_.front());
        pending_.pop_front();
        storedBytes_ -= batch.body.size();
        if (batch.file && spool_) spool_->remove(*batch.file);
        {
            std::lock_guard lock(mutex_);
            settled_ += batch.items;
            if (batch.restored && restoredPending_ > 0) --restoredPending_;
        }
        settledChanged_.notify_all();
    }

    void sendPending() {
        while (!pending_.empty() && !stopRequested_) {
            int status = 0;
            std::optional<std::chrono::seconds> wait;
            const Outcome outcome = post(pending_.front(), status, wait);
            if (outcome == Outcome::retry && stopRequested_) return;
            const bool split = outcome == Outcome::tooLarge && splitFront();
            {
                std::lock_guard lock(mutex_);
                statistics_.lastStatusCode = status;
                if (outcome == Outcome::retry) {
                    ++statistics_.failedAttempts;
                } else if (outcome == Outcome::delivered) {
                    ++statistics_.sentBatches;
                    statistics_.sentItems += pending_.front().items;
                } else if (outcome == Outcome::tooLarge) {
                    if (split) ++statistics_.splitBatches;
                    else ++statistics_.droppedOversizedItems;
                } else {
                    ++statistics_.rejectedBatches;
                }
            }
            if (outcome != Outcome::delivered && configuration_.onFailure) {
                configuration_.onFailure(status, outcome == Outcome::retry || split);
            }
            // Its halves go next, at once.
            if (split) continue;
            if (outcome == Outcome::retry) {
                backoff_ = backoff_.count() == 0 ? configuration_.initialBackoff
                                                 : std::min(backoff_ * 2, configuration_.maxBackoff);
                auto delay = backoff_;
                if (wait) {
                    delay = std::max(delay, std::min<std::chrono::milliseconds>(*wait, configuration_.maxBackoff));
                }
                backoffUntil_ = Clock::now() + delay;
                return;
            }
            backoff_ = std::chrono::milliseconds(0);
            settleFront();
        }
    }

    // Replaces the front batch, which the service found too large, by its
    // two halves (in order, in the spool under names that sort where it
    // did); false when it holds a single item (or cannot be read).
    bool splitFront() {
        Batch& batch = pending_.front();
        const auto framed = batch.gzip ? gzipDecompress(batch.body) : std::optional<std::string>(batch.body);
        if (!framed) return false;
        const bool array = configuration_.batchFormat == TelemetryBatchFormat::jsonArray;
        const bool wrapped = array && !configuration_.batchMember.empty();
        const std::string opening = wrapped ? "{\"" + configuration_.batchMember + "\":[" : std::string(array ? "[" : "");
        const std::string closing = wrapped ? "]}" : std::string(array ? "]" : "");
        const auto ranges = itemRanges(*framed, configuration_, opening, closing);
        if (!ranges || ranges->size() < 2) return false;
        const std::size_t middle = ranges->size() / 2;
        const std::size_t firstItems = batch.restored ? 0 : std::min(middle, batch.items);
        Batch halves[2];
        const std::pair<std::size_t, std::size_t> spans[2] = {
            {(*ranges)[0].first, (*ranges)[middle - 1].second},
            {(*ranges)[middle].first, ranges->back().second}};
        for (int part = 0; part < 2; ++part) {
            std::string text = opening + framed->substr(spans[part].first, spans[part].second - spans[part].first) + closing;
            Batch& half = halves[part];
            half.gzip = batch.gzip;
            half.body = batch.gzip ? gzipCompress(text) : std::move(text);
            half.items = part == 0 ? firstItems : batch.items - firstItems;
            half.restored = batch.restored;
            if (spool_) {
                half.file = batch.file ? spool_->writePart(half.body, half.gzip, *batch.file, part)
                                       : spool_->write(half.body, half.gzip);
            }
        }
        // The parts are on disk before the whole goes.
        if (batch.file && spool_) spool_->remove(*batch.file);
        storedBytes_ -= batch.body.size();
        storedBytes_ += halves[0].body.size() + halves[1].body.size();
        if (batch.restored) {
            std::lock_guard lock(mutex_);
            ++restoredPending_;
        }
        pending_.pop_front();
        pending_.push_front(std::move(halves[1]));
        pending_.push_front(std::move(halves[0]));
        return true;
    }

    Outcome post(const Batch& batch, int& status, std::optional<std::chrono::seconds>& wait) {
        URLRequest request(configuration_.endpoint);
        request.httpMethod = "POST";
        request.setValue(configuration_.contentType, "Content-Type");
        if (batch.gzip) request.setValue("gzip", "Content-Encoding");
        request.followsRedirects = false;
        for (const auto& [name, value] : configuration_.headerFields) request.addValue(value, name);
        if (configuration_.prepareRequest) configuration_.prepareRequest(request);

        // The answer is never used: the session drops it where it arrives,
        // so an endless one costs no memory, and the deadline ends one that
        // trickles.
        URLSession::DataOptions options;
        options.discardBody = true;
        options.deadline = configuration_.uploadDeadline;
        auto upload = std::make_shared<Async<URLSession::DataResult>>(session_->upload(
            std::move(request), std::vector<std::uint8_t>(batch.body.begin(), batch.body.end()), options));
        std::optional<Task<URLSession::DataResult>> task;
        {
            std::lock_guard lock(taskMutex_);
            if (stopRequested_) return Outcome::retry;
            task.emplace(TaskOptions{.name = "telemetry.upload"},
                         [upload]() -> Async<URLSession::DataResult> { return std::move(*upload); });
            currentTask_ = task;
        }
        std::shared_ptr<const URLResponse> response;
        try {
            // This thread is the uploader's own, never an executor's.
            response = blockingWait(*task).response;
        } catch (...) {
            // A network failure, the deadline or a stop's cancellation.
        }
        {
            std::lock_guard lock(taskMutex_);
            currentTask_.reset();
        }
        const auto* http = response ? response->asHTTP() : nullptr;
        if (http == nullptr) return Outcome::retry;
        status = http->statusCode();
        if (status >= 200 && status < 300) return Outcome::delivered;
        if (status == 413) return Outcome::tooLarge;
        // A redirect is never followed (the body would go to a host the
        // configuration did not name), but the batch is kept for later.
        if (status >= 300 && status < 400) return Outcome::retry;
        if (status == 408 || status == 429 || status >= 500) {
            wait = retryAfter(*http);
            return Outcome::retry;
        }
        return Outcome::rejected;
    }

    TelemetryTransportConfiguration configuration_;
    std::shared_ptr<URLSession> session_;
    std::unique_ptr<detail::TelemetrySpool> spool_;

    // Guards the queue, the counters and the stop flag.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settledChanged_;
    std::vector<Item> queue_;
    std::vector<Item> spare_;
    // Batches already in the spool, for the uploader to send.
    std::vector<Batch> stored_;
    bool stopping_ = false;
    bool flushRequested_ = false;
    TelemetryTransportStatistics statistics_;
    std::uint64_t settled_ = 0;
    std::size_t restoredPending_ = 0;

    // Uploader thread only.
    std::deque<Batch> pending_;
    std::size_t storedBytes_ = 0;
    std::chrono::milliseconds backoff_{0};
    Clock::time_point backoffUntil_{};

    std::mutex taskMutex_;
    std::optional<Task<URLSession::DataResult>> currentTask_;
    std::atomic<bool> stopRequested_ = false;

    std::thread thread_;
    // Set and read on the uploader thread only.
    bool ownedByThread_ = false;
};

namespace {

// Every live transport, so that the process can flush them all before it
// ends. Held while flushAll waits: a transport being destroyed meanwhile
// waits for the flush to end.
struct TransportRegistry {
    std::mutex mutex;
    std::vector<TelemetryTransport*> transports;
};

TransportRegistry& transportRegistry() {
    static auto* registry = new TransportRegistry;  // outlives static destruction
    return *registry;
}

}  // namespace

TelemetryTransport::TelemetryTransport(TelemetryTransportConfiguration configuration)
    : uploader_(std::make_unique<Uploader>(std::move(configuration))) {
    auto& registry = transportRegistry();
    std::lock_guard lock(registry.mutex);
    registry.transports.push_back(this);
}

TelemetryTransport::~TelemetryTransport() {
    auto& registry = transportRegistry();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.transports, this);
    if (uploader_->onUploaderThread()) Uploader::stopOnOwnThread(std::move(uploader_));
}

bool TelemetryTransport::flushAll(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto& registry = transportRegistry();
    std::lock_guard lock(registry.mutex);
    // All uploads start at once, so one slow service does not hold up the others.
    std::vector<std::uint64_t> targets;
    targets.reserve(registry.transports.size());
    for (auto* transport : registry.transports) targets.push_back(transport->uploader_->requestFlush());
    bool settled = true;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        auto& uploader = *registry.transports[index]->uploader_;
        if (uploader.waitUntilSettled(targets[index], deadline)) continue;
        settled = false;
        uploader.spoolQueued();
    }
    return settled;
}

bool TelemetryTransport::enqueue(std::unique_ptr<const TelemetryPayload> item) noexcept {
    if (!item) return false;
    return uploader_->enqueue(Item(std::move(item)));
}

bool TelemetryTransport::enqueue(std::string encoded) noexcept { return uploader_->enqueue(Item(std::move(encoded))); }

bool TelemetryTransport::enqueueStored(std::unique_ptr<const TelemetryPayload> item) {
    if (!item) return false;
    return uploader_->enqueueStored(Item(std::move(item)));
}

bool TelemetryTransport::flush(std::chrono::milliseconds timeout) { return uploader_->flush(timeout); }

TelemetryTransportStatistics TelemetryTransport::statistics() const { return uploader_->statistics(); }

const TelemetryTransportConfiguration& TelemetryTransport::configuration() const noexcept {
    return uploader_->configuration();
}

}  // namespace nvk
