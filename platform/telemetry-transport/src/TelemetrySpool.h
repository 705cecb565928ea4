#pragma once
// The on-disk store of a transport's unsent batches: one file per batch in
// a folder of the transport's own (0700), each file 0600, written to a
// temporary name and renamed into place so a crash never leaves half a
// batch under a batch name. Names sort by creation time, oldest first.
//
// File: the line "NVKTB1 gzip" or "NVKTB1 plain", then the batch body as
// it is sent.
//
// Every process writes only to a folder it holds an advisory lock on: the
// first one to open the spool holds the folder itself; one that finds it
// held (another process, or another transport on the same folder) makes a
// folder of its own inside it ("process-XXXXXX", with its own lock). At
// start, the batches of such folders whose owner has ended are moved into
// the opening transport's folder and sent by it, so that two processes
// sharing a spool lose nothing.
//
// Only regular files are read; everything is opened without following
// links and without blocking, so a FIFO or a device put in the folder is
// removed instead of holding up the start.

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

    // The spool in directory (made with its missing parents, 0700), or in
    // a folder of this process's own inside it when another holds it; null
    // when neither can be used.
    static std::unique_ptr<TelemetrySpool> open(const std::filesystem::path& directory);
    // A folder of its own that holds nothing any more is removed.
    ~TelemetrySpool();
    TelemetrySpool(const TelemetrySpool&) = delete;
    TelemetrySpool& operator=(const TelemetrySpool&) = delete;

    // Takes in the batches of folders whose owner has ended, then returns
    // the newest stored batches within the bounds (at most maxFiles, at
    // most maxBytes of bodies), oldest first. Older batches, leftover
    // temporary files and files that are not batches are removed; a batch
    // larger than maxBytes on its own is removed and the older ones kept,
    // while one that does not fit the bytes left ends the walk: it and
    // everything older are removed (oldest dropped first).
    std::vector<Entry> load(std::size_t maxFiles, std::size_t maxBytes);
    // The new batch's file; none when it could not be written. Safe from
    // any thread.
    std::optional<std::filesystem::path> write(std::string_view body, bool gzip);
    // A part of the batch in file (which the caller removes once every
    // part is written): its name sorts where that file's did, parts in
    // their order.
    std::optional<std::filesystem::path> writePart(std::string_view body, bool gzip,
                                                   const std::filesystem::path& replacing, int part);
    void remove(const std::filesystem::path& file);

    // The folder this transport writes to.
    const std::filesystem::path& directory() const noexcept { return directory_; }

private:
    TelemetrySpool(std::filesystem::path root, std::filesystem::path directory, int lockDescriptor);

    std::optional<std::filesystem::path> writeNamed(std::string_view body, bool gzip, const std::string& name);
    void adoptEndedFolders();

    // The folder named by the configuration, and the one written to (the
    // same, or a per-process folder inside it).
    std::filesystem::path root_;
    std::filesystem::path directory_;
    int lockDescriptor_;
    std::atomic<std::uint64_t> counter_ = 0;
};

}  // namespace nvk::detail
