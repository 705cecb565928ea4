#pragma once
// A file's contents as a value, for documents written out whole: a regular
// file held in memory. write() creates or replaces the file at a path and
// reports failures in the file error domain (CocoaError.h). Immutable once
// made; safe to copy between threads.

#include "nvk/URL.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

class FileWrapper {
public:
    static FileWrapper regularFile(std::vector<std::uint8_t> contents);
    // The whole file at url, read into memory; throws the file domain's
    // reading error (260 for a missing file).
    static std::vector<std::uint8_t> readContents(const URL& url);

    const std::vector<std::uint8_t>& regularFileContents() const { return *contents_; }
    const std::optional<std::string>& preferredFilename() const { return preferredFilename_; }
    void setPreferredFilename(std::optional<std::string> name) { preferredFilename_ = std::move(name); }

    // Writes the contents to path, replacing what is there: to a hidden
    // temporary file beside it first, renamed over the path once complete.
    // A path that is a symbolic link stays one: the file it leads to is
    // written (FinalLinkTarget.h).
    void write(const std::filesystem::path& path) const;

private:
    explicit FileWrapper(std::shared_ptr<const std::vector<std::uint8_t>> contents) : contents_(std::move(contents)) {}
    std::shared_ptr<const std::vector<std::uint8_t>> contents_;
    std::optional<std::string> preferredFilename_;
};

}  // namespace nvk
