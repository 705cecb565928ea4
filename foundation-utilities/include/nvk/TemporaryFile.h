#pragma once
// TemporaryFile: owns one file that it writes into the temporary directory
// when made and deletes when released, and also when the application is
// about to terminate while the object still lives.
//
// The file is named by a new random UUID (upper case), "-" and the
// caller's name, so several files of one name never collide; slashes in
// the name make further path components.
//
// Termination: making the file schedules a job on the main executor that,
// if the object still lives then, registers it with the notification
// centre for NSApplication's will-terminate notification (any sender).
// Until that job has run a termination does not delete the file. The
// registration is owned by the object and ends with it.
//
// Deletion (release and termination): when an item exists at the path it
// is removed; a failed removal prints "Error deleting file at '<url>':
// <error>" to standard output and nothing else happens. Deleting twice is
// harmless. Release may happen on any thread.

#include "nvk/FileManager.h"
#include "nvk/NotificationCenter.h"
#include "nvk/URL.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace nvk {

class TemporaryFile final : public std::enable_shared_from_this<TemporaryFile> {
public:
    // Throws the file system's error when the contents cannot be written;
    // whatever was written is removed then.
    static std::shared_ptr<TemporaryFile> make(std::string_view name, const std::vector<std::uint8_t>& data,
                                               NotificationCenter& center = NotificationCenter::defaultCenter(),
                                               const FileManager& fileManager = FileManager::defaultManager());
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const URL& url() const { return url_; }
    // Throws the file system's error (the file was deleted at termination).
    std::vector<std::uint8_t> readData() const;
    // The target of the will-terminate notification: deletes the file.
    void applicationWillTerminate();

private:
    TemporaryFile(URL url, const FileManager& fileManager) : url_(std::move(url)), fileManager_(fileManager) {}
    void deleteFile() const;

    const URL url_;
    const FileManager fileManager_;
    // Written once, on the main thread, while a strong reference is held.
    NotificationObservation termination_;
};

}  // namespace nvk
