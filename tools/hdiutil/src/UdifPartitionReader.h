#pragma once
// The partition of a one-partition UDIF image, decoded in this process one
// chunk after another (stored, zero-filled, zlib and LZFSE chunks), its
// CRC-32 checked at the end as 7-Zip checks it. Memory is one chunk's worth
// whatever the image's size, and no other process is started; a
// zero-filled chunk costs no work beyond the bytes asked of it, however
// much it declares.

#include "StreamedVolume.h"

#include "nvk/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk::hdiutil {

class UdifPartitionReader : public ByteSource {
public:
    // None when the image is not a one-partition UDIF image whose chunks
    // this reader decodes (bzip2, ADC and LZMA chunks are left to 7-Zip,
    // whose bzip2 decoder is the faster), or its
    // chunk table is not one it follows.
    static std::unique_ptr<UdifPartitionReader> open(const std::filesystem::path& image);

    // The next decoded bytes; empty at the end, once the checksum matched.
    // Throws std::runtime_error for a damaged chunk or a checksum mismatch.
    std::string_view next() override;
    // Zero-filled and ignored chunks are passed over in a few steps, their
    // checksum reckoned without producing them.
    void drain() override;
    std::uint64_t skip(std::uint64_t count) override;

    struct Chunk {
        std::uint32_t kind = 0;
        std::uint64_t size = 0;    // decoded bytes
        std::uint64_t offset = 0;  // in the image file
        std::uint64_t length = 0;  // encoded bytes
    };

private:
    UdifPartitionReader() = default;
    std::string_view decode(const Chunk& chunk);
    // Starts the next chunk's run of zeros when it is one.
    bool enterZeroRun();

    FileDescriptor file_;
    std::vector<Chunk> chunks_;
    std::size_t nextChunk_ = 0;
    std::uint64_t zerosLeft_ = 0;
    std::optional<std::uint32_t> expectedCrc_;
    std::uint32_t crc_ = 0;
    bool ended_ = false;
    std::vector<char> encoded_;
    std::vector<char> decoded_;
};

}  // namespace nvk::hdiutil
