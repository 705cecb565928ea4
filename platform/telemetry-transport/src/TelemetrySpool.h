#pragma once
// The on-disk store of a transport's unsent batches: one file per batch in
// a folder of the transport's own (0700), each file 0600, written to a
// temporary name and renamed into place so a crash never leaves half a
// batch under a batch name. Names sort by creation time, oldest first.
//
// File: the line "NVKTB1 gzip" or "NVKTB1 plain", then the batch body as
// it is sent.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::detail {

class TelemetrySpool {
public:
    struct Entry {
        std::filesystem::path file;
        std::string body;
        bool gzip = false;
    };

    // The spool in directory (made with its missing parents, 0700); null
    // when the folder cannot be used or another process holds it.
    static std::unique_ptr<TelemetrySpool> open(const std::filesystem::path& directory);
    ~TelemetrySpool();
    TelemetrySpool(const TelemetrySpool&) = delete;
    TelemetrySpool& operator=(const TelemetrySpool&) = delete;

    // The newest stored batches within the bounds (at most maxFiles, at
    // most maxBytes of bodies), oldest first. Older batches, leftover
    // temporary files and files that are not batches are removed; only the
    // batches returned are read.
    std::vector<Entry> load(std::size_t maxFiles, std::size_t maxBytes);
    // The new batch's file; none when it could not be written. Safe from
    // any thread.
    std::optional<std::filesystem::path> write(std::string_view body, bool gzip);
    void remove(const std::filesystem::path& file);

    const std::filesystem::path& directory() const noexcept { return directory_; }

private:
    TelemetrySpool(std::filesystem::path directory, int lockDescriptor);

    std::filesystem::path directory_;
    int lockDescriptor_;
    std::atomic<std::uint64_t> counter_ = 0;
};

}  // namespace nvk::detail
