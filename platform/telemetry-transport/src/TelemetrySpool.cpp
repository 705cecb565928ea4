#include "TelemetrySpool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace nvk::detail {

namespace {

constexpr std::string_view kGzipHeader = "NVKTB1 gzip\n";
constexpr std::string_view kPlainHeader = "NVKTB1 plain\n";
constexpr std::string_view kBatchExtension = ".batch";
constexpr std::string_view kTemporaryPrefix = ".tmp-";

// mkdir -p with 0700 for every folder it makes; the last one is made 0700
// even when it existed, since the transport owns it.
bool makePrivateDirectory(const std::filesystem::path& directory) {
    std::filesystem::path built;
    for (const auto& part : directory) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat status{};
    if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    if ((status.st_mode & 07777) != 0700 && ::chmod(directory.c_str(), 0700) != 0) return false;
    return true;
}

bool writeAll(int descriptor, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(descriptor, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t maxSize) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return std::nullopt;
    struct stat status{};
    std::optional<std::string> contents;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::size_t>(status.st_size) <= maxSize) {
        std::string data(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t got = ::read(descriptor, data.data() + done, data.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        if (done == data.size()) contents = std::move(data);
    }
    ::close(descriptor);
    return contents;
}

}  // namespace

std::unique_ptr<TelemetrySpool> TelemetrySpool::open(const std::filesystem::path& directory) {
    if (directory.empty() || !makePrivateDirectory(directory)) return nullptr;
    const auto lockFile = directory / ".lock";
    const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return nullptr;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    ::fchmod(descriptor, 0600);
    return std::unique_ptr<TelemetrySpool>(new TelemetrySpool(directory, descriptor));
}

TelemetrySpool::TelemetrySpool(std::filesystem::path directory, int lockDescriptor)
    : directory_(std::move(directory)), lockDescriptor_(lockDescriptor) {}

TelemetrySpool::~TelemetrySpool() { ::close(lockDescriptor_); }

std::vector<TelemetrySpool::Entry> TelemetrySpool::load(std::size_t maxFiles, std::size_t maxBytes) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name == ".lock") continue;
        if (name.starts_with(kTemporaryPrefix) || !name.ends_with(kBatchExtension)) {
            std::filesystem::remove(it->path(), error);
            error.clear();
            continue;
        }
        files.push_back(it->path());
    }
    // Newest first, so that what is beyond the bounds (the oldest) is
    // removed unread: a folder that grew past them costs no memory.
    std::sort(files.begin(), files.end(), std::greater<>());
    std::vector<Entry> entries;
    std::size_t bytes = 0;
    for (auto& file : files) {
        auto data = entries.size() < maxFiles && bytes < maxBytes
                        ? readRegularFile(file, maxBytes - bytes + kPlainHeader.size())
                        : std::nullopt;
        Entry entry{file, {}, false};
        if (data && data->starts_with(kGzipHeader)) {
            entry.gzip = true;
            entry.body = data->substr(kGzipHeader.size());
        } else if (data && data->starts_with(kPlainHeader)) {
            entry.body = data->substr(kPlainHeader.size());
        } else {
            remove(file);
            continue;
        }
        bytes += entry.body.size();
        entries.push_back(std::move(entry));
    }
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::optional<std::filesystem::path> TelemetrySpool::write(std::string_view body, bool gzip) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    char name[64];
    std::snprintf(name, sizeof name, "%020lld-%08llu", static_cast<long long>(now),
                  static_cast<unsigned long long>(counter_.fetch_add(1)));
    const auto file = directory_ / (std::string(name) + std::string(kBatchExtension));
    const auto temporary = directory_ / (std::string(kTemporaryPrefix) + name);
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return std::nullopt;
    ::fchmod(descriptor, 0600);
    const bool written = writeAll(descriptor, gzip ? kGzipHeader : kPlainHeader) && writeAll(descriptor, body);
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return file;
}

void TelemetrySpool::remove(const std::filesystem::path& file) { ::unlink(file.c_str()); }

}  // namespace nvk::detail
