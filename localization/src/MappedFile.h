#pragma once
// A file's bytes, memory-mapped read-only when the file is a regular file
// that mmap accepts, else read into memory. Move-only; unmaps on
// destruction. Throws nvk::Error in the POSIX domain (errno) when the file
// cannot be opened or read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace nvk {

class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const noexcept;

private:
    void* mapping_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::vector<std::uint8_t> copy_;
};

}  // namespace nvk
