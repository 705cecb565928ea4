#pragma once
// The standard download task: a URL-session download of the disk image
// that reports to the view model on the main executor.
//
// Callbacks arrive on the session's delegate queue; each is forwarded to
// the main executor in its own task, in arrival order, and dropped there if
// the delegate is gone. The finished file is moved, inside the callback and
// before the session deletes it, to
//     <temporary directory>/KavelDownload-<UUID>.dmg
// An unsuccessful HTTP status (a 404 page, a 500 error) is not a download:
// the body is discarded and the task fails with URLError::fromResponse().
// An image larger than Options::maxImageBytes (stated or received) is not
// written past the bound: the task fails with
// URLError::Code::dataLengthExceedsMaximum and its partial file is removed.
// Exactly one of downloadDidFinish / downloadDidFail is reported per task.

#include "nvk/InstallerDownloadTask.h"
#include "nvk/URL.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace nvk {

class URLSession;
class URLSessionDownloadTask;

class DefaultDownloadTask final : public InstallerDownloadTask {
public:
    static constexpr std::uint64_t kDefaultMaxImageBytes = std::uint64_t{2} << 30;  // 2 GiB
    struct Options {
        // None: URLSession::shared().
        std::shared_ptr<URLSession> session{};
        // None: the file manager's temporary directory.
        std::optional<std::filesystem::path> temporaryDirectory{};
        // The browser's image is a few hundred megabytes; a peer that sends
        // without end must not fill the disk.
        std::uint64_t maxImageBytes = kDefaultMaxImageBytes;
    };

    // Creates the task suspended (a plain GET).
    DefaultDownloadTask(const URL& url, std::weak_ptr<InstallerDownloadDelegate> delegate);
    DefaultDownloadTask(const URL& url, std::weak_ptr<InstallerDownloadDelegate> delegate, Options options);
    ~DefaultDownloadTask() override;

    void resume() override;
    void cancel() override;

    const std::shared_ptr<URLSessionDownloadTask>& task() const { return task_; }

    // "KavelDownload-<UUID>.dmg" with a new upper-case UUID.
    static std::string makeDownloadFileName();

private:
    class SessionDelegate;
    std::shared_ptr<URLSessionDownloadTask> task_;
};

}  // namespace nvk
