/*
 * Keeps a copy of each envelope it is sent, under a mutex shared by senders and readers. Readers
 * also get copies, so payloads() parses outside the lock and a sender is not held up by it.
 */
#pragma once
// A transport that keeps what it is given, for the client's tests.

#include "nvk/SentryEnvelope.h"

#include "nvk/JSON.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace nvk::test_support {

class RecordingTransport final : public sentry::Transport {
public:
    void send(const sentry::Envelope& envelope) override {
        std::lock_guard lock(mutex_);
        envelopes_.push_back(envelope);
        changed_.notify_all();
    }
    bool flush(double) override { return true; }

    std::vector<sentry::Envelope> envelopes() const {
        std::lock_guard lock(mutex_);
        return envelopes_;
    }
    // The payloads of the items of one type, parsed.
    std::vector<nlohmann::json> payloads(const std::string& type) const {
        std::vector<nlohmann::json> out;
        for (const auto& envelope : envelopes()) {
            for (const auto& item : envelope.items) {
                // Text that is not JSON makes parse() throw, which fails the calling test.
                if (item.type == type) out.push_back(nlohmann::json::parse(item.text()));
            }
        }
        return out;
    }
    // Returns at once if enough envelopes are already there, and false if they are still missing
    // after 20 seconds. The condition is rechecked under the lock, so a send just before the wait
    // is not missed.
    bool waitForCount(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return envelopes_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<sentry::Envelope> envelopes_;
};

}  // namespace nvk::test_support
