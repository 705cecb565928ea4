/*
 * Writes bytes to a uniquely named file in the temporary directory and ties the file to an object:
 * it is deleted when the last owner lets go or when the application announces its end, whichever
 * comes first.
 */
#include "nvk/TemporaryFile.h"

#include "nvk/AsyncFileOperations.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/UUID.h"

#include <cstdio>

namespace nvk {

std::shared_ptr<TemporaryFile> TemporaryFile::make(std::string_view name, const std::vector<std::uint8_t>& data,
                                                   NotificationCenter& center, const FileManager& fileManager) {
    const std::string fileName = UUID().uuidString() + "-" + std::string(name);
    const URL directory = fileManager.temporaryDirectory();
    const bool isDirectory = fileName.ends_with('/');
    URL url = directory.appendingPathComponent(isDirectory ? fileName.substr(0, fileName.size() - 1) : fileName,
                                               isDirectory);
    std::shared_ptr<TemporaryFile> file(new TemporaryFile(std::move(url), fileManager));
    // The queue entry and the observer hold weak pointers, so neither keeps the file alive; a file
    // gone before the entry runs registers nothing. `center` is captured by reference and must
    // outlive the queued entry.
    MainExecutor::shared().enqueue([weak = std::weak_ptr<TemporaryFile>(file), &center] {
        auto self = weak.lock();
        if (!self) return;
        self->termination_ = center.addObserver(std::string(NSApplication::willTerminateNotification), nullptr,
                                                [weak](const Notification&) {
                                                    if (auto alive = weak.lock()) alive->applicationWillTerminate();
                                                });
    });
    saveData(data, file->url_);  // on failure `file` is released here and removes what was written
    return file;
}

TemporaryFile::~TemporaryFile() { deleteFile(); }

std::vector<std::uint8_t> TemporaryFile::readData() const { return loadData(url_); }

void TemporaryFile::applicationWillTerminate() { deleteFile(); }

// Reached from both the termination notice and the destructor, so a second call finds no file and
// returns. Errors are printed, because one leaving the destructor would end the program.
void TemporaryFile::deleteFile() const {
    if (!fileManager_.fileExists(url_.path())) return;
    try {
        fileManager_.removeItem(url_);
    } catch (const Error& error) {
        std::printf("Error deleting file at '%s': %s\n", url_.absoluteString().c_str(), error.description().c_str());
        std::fflush(stdout);
    }
}

}  // namespace nvk
