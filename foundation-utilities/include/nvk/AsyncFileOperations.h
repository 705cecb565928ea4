#pragma once
// File-system calls for asynchronous code: each runs its blocking call on
// the shared concurrent pool, never on the caller's executor (so never on
// the main actor), and resumes the caller there with the result. Errors
// are the file manager's, passed on unchanged; nothing is retried and
// nothing is locked, so any number may run at once. The file manager is
// taken by value (it is only its configuration).

#include "nvk/Async.h"
#include "nvk/AsyncStream.h"
#include "nvk/Error.h"
#include "nvk/FileManager.h"
#include "nvk/URL.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

Async<void> createDirectoryAsync(FileManager fileManager, URL url, bool withIntermediateDirectories,
                                 std::optional<std::filesystem::perms> attributes = std::nullopt);
Async<void> moveItemAsync(FileManager fileManager, URL source, URL destination);
Async<void> copyItemAsync(FileManager fileManager, URL source, URL destination);
Async<void> removeItemAsync(FileManager fileManager, URL url);
Async<std::optional<URL>> replaceItemAsync(FileManager fileManager, URL original, URL replacement,
                                           std::optional<std::string> backupItemName = std::nullopt,
                                           FileManager::ItemReplacementOptions options = FileManager::ItemReplacementOptions::none);
// The URL's path without percent-encoding.
Async<bool> fileExistsAsync(FileManager fileManager, URL url);
Async<bool> fileExistsAsync(FileManager fileManager, std::string path);

// Data.load(from:) and Data.save(to:options:). Loading reads regular files
// only (a folder fails with 256, a FIFO or device too) and throws the file
// error with the path. Writing options: atomic writes a hidden sibling
// ".saving-<UUID>" (short, so every valid file name can be saved) and
// renames it into place; a write that fails at any step (a full disk, a
// file-size limit, a failed close or rename) removes the sibling and
// throws; the file it replaces keeps its mode (and owner, where the user
// may set it). A path that is a symbolic link stays one: the file it leads
// to is written (the sibling goes in that file's folder) and keeps its
// mode. withoutOverwriting fails with 516 when something is there (a link
// too), also when it appeared during an atomic write (the sibling is moved
// into place only where nothing is).
enum class DataWritingOptions : unsigned { none = 0, atomic = 1u << 0, withoutOverwriting = 1u << 1 };
constexpr DataWritingOptions operator|(DataWritingOptions a, DataWritingOptions b) {
    return static_cast<DataWritingOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
std::vector<std::uint8_t> loadData(const URL& url);
void saveData(const std::vector<std::uint8_t>& data, const URL& url, DataWritingOptions options = DataWritingOptions::none);
Async<std::vector<std::uint8_t>> loadDataAsync(URL url);
Async<void> saveDataAsync(std::vector<std::uint8_t> data, URL url, DataWritingOptions options = DataWritingOptions::none);

// FileManager.enumeratedURLs(at:...): every item under the directory,
// depth first, as a stream filled before the call returns (unbounded
// buffer). Links are listed, not followed, also a folder swapped for a
// link during the walk (reported to the handler as missing). Before each
// item the calling task's cancellation is tested; a cancelled task
// finishes the stream at once. A folder that cannot be opened or read is still listed, its
// subtree is skipped, and the error handler gets that folder's URL and
// the file error: true goes on with the rest of the walk, false finishes
// the stream (no handler: it goes on). None for a URL that is not a file
// URL.
struct DirectoryEnumerationOptions {
    bool skipsHiddenFiles = false;
    bool skipsSubdirectoryDescendants = false;
};
using DirectoryEnumerationErrorHandler = std::function<bool(const URL&, const Error&)>;
std::optional<AsyncStream<URL>> enumeratedURLs(const URL& directory, DirectoryEnumerationOptions options = {},
                                               DirectoryEnumerationErrorHandler errorHandler = nullptr);

}  // namespace nvk
