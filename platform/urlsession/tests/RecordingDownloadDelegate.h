#pragma once
// A download delegate that records every callback, keeps a copy of the
// finished file's contents and lets a test wait for the completion.

#include "nvk/URLSession.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nvk::test {

struct ProgressReport {
    std::int64_t bytesWritten;
    std::int64_t totalBytesWritten;
    std::int64_t totalBytesExpectedToWrite;
};

class RecordingDownloadDelegate final : public URLSessionDownloadDelegate {
public:
    void didCreateTask(URLSession&, URLSessionTask&) override {
        std::lock_guard lock(mutex_);
        events += 'C';
    }

    void didResumeAtOffset(URLSession&, URLSessionDownloadTask&, std::int64_t fileOffset,
                           std::int64_t expectedTotalBytes) override {
        std::lock_guard lock(mutex_);
        events += 'O';
        resumes.push_back({fileOffset, expectedTotalBytes});
    }

    void didWriteData(URLSession&, URLSessionDownloadTask&, std::int64_t bytesWritten, std::int64_t total,
                      std::int64_t expected) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            events += 'W';
            progress.push_back({bytesWritten, total, expected});
            hook = onFirstProgress;
            onFirstProgress = nullptr;
        }
        changed_.notify_all();
        if (hook) hook();
    }

    void didFinishDownloadingTo(URLSession&, URLSessionDownloadTask& task, const URL& location) override {
        std::ifstream in(location.path(), std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        std::lock_guard lock(mutex_);
        ++finishCount;
        finishedLocation = location;
        finishedContents = contents.str();
        fileExistedDuringFinish = std::filesystem::exists(location.path());
        responseDuringFinish = task.response();
        completedBeforeFinish = completionCount > 0;
    }

    void didCompleteWithError(URLSession&, URLSessionTask&, const ErrorPtr& error) override {
        {
            std::lock_guard lock(mutex_);
            events += 'E';
            ++completionCount;
            completionError = error;
            if (finishedLocation) fileExistedAtCompletion = std::filesystem::exists(finishedLocation->path());
        }
        changed_.notify_all();
    }

    // Waits (failure guard: 30 s) for the completion and then briefly for a
    // second one that must not come: the delegate queue is serial, so a job
    // queued behind the completion has run once a marker job has.
    bool waitForCompletion(URLSession& session) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return completionCount > 0; })) return false;
        lock.unlock();
        drain(session);
        return true;
    }

    bool waitForProgress() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !progress.empty(); });
    }

    // Runs a marker job on the delegate queue and waits for it.
    static void drain(URLSession& session) {
        struct Marker {
            std::mutex mutex;
            std::condition_variable ran;
            bool done = false;
        };
        auto marker = std::make_shared<Marker>();
        session.delegateQueue()->enqueue([marker] {
            std::lock_guard lock(marker->mutex);
            marker->done = true;
            marker->ran.notify_all();
        });
        std::unique_lock lock(marker->mutex);
        marker->ran.wait_for(lock, std::chrono::seconds(30), [&] { return marker->done; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ProgressReport> progress;
    // Each callback in order: C created, O resumed at offset, W data
    // written, E completion.
    std::string events;
    std::vector<std::pair<std::int64_t, std::int64_t>> resumes;
    std::function<void()> onFirstProgress;
    int finishCount = 0;
    int completionCount = 0;
    bool completedBeforeFinish = false;
    std::optional<URL> finishedLocation;
    std::string finishedContents;
    bool fileExistedDuringFinish = false;
    bool fileExistedAtCompletion = false;
    std::shared_ptr<const URLResponse> responseDuringFinish;
    ErrorPtr completionError;
};

}  // namespace nvk::test
