#include "nvk/AsyncFileOperations.h"

#include "nvk/Cancellation.h"
#include "nvk/CocoaError.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/UUID.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace nvk {
namespace {

namespace fs = std::filesystem;

bool has(DataWritingOptions set, DataWritingOptions option) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(option)) != 0;
}

void writeAll(int fd, const std::vector<std::uint8_t>& data, const fs::path& path) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw fileError(error, FileOperation::writing, path);
        }
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

Async<void> createDirectoryAsync(FileManager fileManager, URL url, bool withIntermediateDirectories,
                                 std::optional<fs::perms> attributes) {
    co_await GlobalConcurrentExecutor::shared().hop();
    fileManager.createDirectory(url.path(), withIntermediateDirectories, attributes);
}

Async<void> moveItemAsync(FileManager fileManager, URL source, URL destination) {
    co_await GlobalConcurrentExecutor::shared().hop();
    fileManager.moveItem(source, destination);
}

Async<void> copyItemAsync(FileManager fileManager, URL source, URL destination) {
    co_await GlobalConcurrentExecutor::shared().hop();
    fileManager.copyItem(source, destination);
}

Async<void> removeItemAsync(FileManager fileManager, URL url) {
    co_await GlobalConcurrentExecutor::shared().hop();
    fileManager.removeItem(url);
}

Async<std::optional<URL>> replaceItemAsync(FileManager fileManager, URL original, URL replacement,
                                           std::optional<std::string> backupItemName,
                                           FileManager::ItemReplacementOptions options) {
    co_await GlobalConcurrentExecutor::shared().hop();
    const fs::path result = fileManager.replaceItemAt(original.path(), replacement.path(), backupItemName, options);
    co_return std::optional<URL>(URL::fileURL(result.string()));
}

Async<bool> fileExistsAsync(FileManager fileManager, URL url) {
    co_await GlobalConcurrentExecutor::shared().hop();
    co_return fileManager.fileExists(url);
}

Async<bool> fileExistsAsync(FileManager fileManager, std::string path) {
    co_await GlobalConcurrentExecutor::shared().hop();
    co_return fileManager.fileExists(fs::path(path));
}

std::vector<std::uint8_t> loadData(const URL& url) {
    const std::string path = url.path();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw fileError(errno == 0 ? ENOENT : errno, FileOperation::reading, path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void saveData(const std::vector<std::uint8_t>& data, const URL& url, DataWritingOptions options) {
    const fs::path path = url.path();
    if (has(options, DataWritingOptions::atomic)) {
        if (has(options, DataWritingOptions::withoutOverwriting) && FileManager::defaultManager().fileExists(path)) {
            throw fileError(EEXIST, FileOperation::writing, path);
        }
        fs::path temporary = path;
        temporary += ".saving-" + UUID().uuidString();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw fileError(errno, FileOperation::writing, path);
        writeAll(fd, data, path);
        ::close(fd);
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            throw fileError(error, FileOperation::writing, path);
        }
        return;
    }
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    if (has(options, DataWritingOptions::withoutOverwriting)) flags |= O_EXCL;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) throw fileError(errno, FileOperation::writing, path);
    writeAll(fd, data, path);
    ::close(fd);
}

Async<std::vector<std::uint8_t>> loadDataAsync(URL url) {
    co_await GlobalConcurrentExecutor::shared().hop();
    co_return loadData(url);
}

Async<void> saveDataAsync(std::vector<std::uint8_t> data, URL url, DataWritingOptions options) {
    co_await GlobalConcurrentExecutor::shared().hop();
    saveData(data, url, options);
}

std::optional<AsyncStream<URL>> enumeratedURLs(const URL& directory, DirectoryEnumerationOptions options,
                                               DirectoryEnumerationErrorHandler errorHandler) {
    if (!directory.isFileURL()) return std::nullopt;
    auto [stream, continuation] = AsyncStream<URL>::makeStream();
    const fs::path root = directory.path();
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    const auto report = [&](const fs::path& at, const std::error_code& error) {
        if (!errorHandler) return true;
        return errorHandler(URL::fileURL(at.string()), fileError(error.value(), FileOperation::reading, at));
    };
    if (ec && !report(root, ec)) it = {};
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (isTaskCancelled()) break;
        const fs::path& path = it->path();
        const bool hidden = path.filename().string().starts_with(".");
        std::error_code typeError;
        const bool isDirectory = it->is_directory(typeError) && !it->is_symlink(typeError);
        if (hidden && options.skipsHiddenFiles) {
            if (isDirectory) it.disable_recursion_pending();
            continue;
        }
        if (isDirectory && options.skipsSubdirectoryDescendants) it.disable_recursion_pending();
        continuation.yield(URL::fileURL(path.string(), isDirectory));
    }
    if (ec && it == fs::recursive_directory_iterator()) report(root, ec);
    continuation.finish();
    return std::move(stream);
}

}  // namespace nvk
