#pragma once
// The download of the browser's disk image as the view model sees it: a
// task it creates per attempt, resumes and may cancel, reporting to an
// InstallerDownloadDelegate.
//
// The delegate is the view model: it is called on the main executor only,
// and is held weakly by the task (the view model owns the task).

#include "nvk/Async.h"
#include "nvk/Error.h"
#include "nvk/URL.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>

namespace nvk {

class InstallerDownloadDelegate {
public:
    virtual ~InstallerDownloadDelegate() = default;
    // The image is on disk at location (a file the delegate now owns).
    virtual Async<void> downloadDidFinish(URL location) = 0;
    // The download failed or was cancelled; the error is passed unchanged.
    virtual void downloadDidFail(ErrorPtr error) = 0;
    // Totals so far; totalBytes is -1 when the server announced no length.
    virtual void downloadDidWriteData(std::int64_t receivedBytes, std::int64_t totalBytes) = 0;
};

class InstallerDownloadTask {
public:
    virtual ~InstallerDownloadTask() = default;
    virtual void resume() = 0;
    virtual void cancel() = 0;
};

// The "download type": makes one task per attempt for (url, delegate).
using InstallerDownloadTaskType = std::function<std::shared_ptr<InstallerDownloadTask>(
    const URL& url, std::weak_ptr<InstallerDownloadDelegate> delegate)>;

// The download type of a task class constructible from (url, delegate).
template <class T>
    requires std::derived_from<T, InstallerDownloadTask> &&
             std::constructible_from<T, const URL&, std::weak_ptr<InstallerDownloadDelegate>>
InstallerDownloadTaskType downloadTaskType() {
    return [](const URL& url, std::weak_ptr<InstallerDownloadDelegate> delegate) -> std::shared_ptr<InstallerDownloadTask> {
        return std::make_shared<T>(url, std::move(delegate));
    };
}

}  // namespace nvk
