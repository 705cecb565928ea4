/*
 * Turns a UDIF image's single partition into a forward stream of bytes with a running CRC-32. open
 * does the checking: it accepts a chunk table only if the chunks follow one another without gaps
 * and fit the limits, then sizes both buffers for the largest chunk, so decode can fill them
 * without further checks. next and skip share one position (nextChunk_ and zerosLeft_) and one
 * checksum, so they can be mixed freely, provided that every byte passed over enters crc_ in
 * order. The checksum is compared when next finds no chunks left, which drain makes sure to reach.
 */
#include "UdifPartitionReader.h"

#include "UdifChunks.h"

#include "nvk/LZFSEDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace nvk::hdiutil {

namespace udif_reader {

constexpr std::uint32_t kZeroFill = 0x00000000;
constexpr std::uint32_t kStored = 0x00000001;
constexpr std::uint32_t kIgnored = 0x00000002;
constexpr std::uint32_t kZlib = 0x80000005;
constexpr std::uint32_t kLzfse = 0x80000007;
constexpr std::uint32_t kComment = 0x7ffffffe;
constexpr std::uint32_t kEnd = 0xffffffff;
constexpr std::uint32_t kCrc32 = 2;

constexpr std::uint64_t kSector = 512;
// A chunk that decodes to more is left to 7-Zip: memory stays bounded.
constexpr std::uint64_t kMaxChunkSize = 16u << 20;
// Zeros are handed out in blocks of at most this size, and open makes decoded_ at least as large.
constexpr std::size_t kZeroBlock = 1 << 20;
// Zero-filled chunks cost nothing to store; a partition beyond this is left
// to 7-Zip rather than read to its end for the checksum.
constexpr std::uint64_t kMaxPartitionSize = std::uint64_t{16} << 30;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t bigEndian64(const std::uint8_t* p) { return (std::uint64_t{bigEndian32(p)} << 32) | bigEndian32(p + 4); }

std::runtime_error damaged(const char* what) { return std::runtime_error(std::string("damaged image: ") + what); }

// out must hold at least size bytes. The whole chunk is decoded in one call, so anything but the
// stream's end with exactly size bytes, whether short, too long or corrupt, is damage.
void inflateChunk(std::string_view in, std::vector<char>& out, std::size_t size) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw std::runtime_error("out of memory");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(size);
    const int status = inflate(&stream, Z_FINISH);
    const auto produced = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced != size) throw damaged("a zlib chunk does not decode");
}

// As with zlib, a chunk must finish and fill exactly size bytes; fewer would shift all that
// follows in the volume.
void lzfseChunk(std::string_view in, std::vector<char>& out, std::size_t size) {
    const auto result = lzfse::decode(
        {reinterpret_cast<std::uint8_t*>(out.data()), size},
        {reinterpret_cast<const std::uint8_t*>(in.data()), in.size()});
    if (result.status != lzfse::DecodeStatus::finished || result.bytesWritten != size) {
        throw damaged("an LZFSE chunk does not decode");
    }
}

}  // namespace udif_reader

// Gives null for whatever it does not accept, so the caller can take another path before any byte
// has been produced.
std::unique_ptr<UdifPartitionReader> UdifPartitionReader::open(const std::filesystem::path& image) {
    using namespace udif_reader;
    const auto partitions = readUdifPartitions(image);
    if (!partitions || partitions->size() != 1) return nullptr;
    const auto& table = partitions->front().table;
    // "mish": first sector, sector count and data offset, then the
    // checksum (type, bits, value) and the chunk count at 200.
    if (table.size() < 204 || bigEndian32(table.data()) != 0x6d697368u) return nullptr;
    if (bigEndian64(table.data() + 8) != 0) return nullptr;
    const std::uint64_t sectors = bigEndian64(table.data() + 16);
    // 16 GiB is 2^25 sectors. The bound also keeps length * kSector below from overflowing, as no
    // chunk may be longer than the partition.
    if (sectors > kMaxPartitionSize / kSector) return nullptr;
    const std::uint64_t dataStart = partitions->front().dataForkOffset + bigEndian64(table.data() + 24);
    const std::uint64_t count = bigEndian32(table.data() + 200);
    // A count larger than the table holds is refused here, not cut down, since the chunks must
    // account for the whole partition.
    if (count > (table.size() - 204) / 40) return nullptr;

    std::unique_ptr<UdifPartitionReader> reader(new UdifPartitionReader());
    reader->file_.reset(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!reader->file_ || ::fstat(reader->file_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    // With another checksum type or width expectedCrc_ stays empty, and the partition is read
    // without a final comparison.
    if (bigEndian32(table.data() + 64) == kCrc32 && bigEndian32(table.data() + 68) == 32) {
        reader->expectedCrc_ = bigEndian32(table.data() + 72);
    }

    std::uint64_t sector = 0;
    std::uint64_t largestEncoded = 0;
    std::uint64_t largestDecoded = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = table.data() + 204 + i * 40;
        const std::uint32_t kind = bigEndian32(entry);
        // Comments occupy no sectors, so they are passed over before the test of order.
        if (kind == kComment) continue;
        if (kind == kEnd) break;
        const std::uint64_t first = bigEndian64(entry + 8);
        const std::uint64_t length = bigEndian64(entry + 16);
        const std::uint64_t offset = bigEndian64(entry + 24);
        const std::uint64_t encoded = bigEndian64(entry + 32);
        // Chunks in order, each where the last ended, within the file.
        if (first != sector || length > sectors - sector) return nullptr;
        // sector never exceeds sectors, so the subtraction above cannot wrap: at sector 60 of 100,
        // a chunk of 50 is refused because 50 > 40.
        sector += length;
        Chunk chunk{kind, length * kSector, dataStart + offset, encoded};
        // The offset and encoded length of such a chunk go unchecked, because nothing is read from
        // the file for it.
        if (kind == kZeroFill || kind == kIgnored) {
            reader->chunks_.push_back(chunk);
            continue;
        }
        if (kind != kStored && kind != kZlib && kind != kLzfse) return nullptr;
        // Encoded data may exceed the decoded limit by an eighth, 18 MiB against 16, as data that
        // does not compress grows a little.
        if (chunk.size > kMaxChunkSize || encoded > kMaxChunkSize + kMaxChunkSize / 8) return nullptr;
        // An offset below dataStart means that the sum wrapped.
        if (chunk.offset < dataStart || chunk.offset > fileSize || encoded > fileSize - chunk.offset) return nullptr;
        // decode returns a stored chunk's file bytes as they are, so both lengths must agree.
        if (kind == kStored && encoded != chunk.size) return nullptr;
        largestEncoded = std::max(largestEncoded, encoded);
        largestDecoded = std::max(largestDecoded, chunk.size);
        reader->chunks_.push_back(chunk);
    }
    // The chunks must cover the partition to its last declared sector.
    if (sector != sectors) return nullptr;
    reader->encoded_.resize(static_cast<std::size_t>(largestEncoded));
    reader->decoded_.resize(static_cast<std::size_t>(std::max<std::uint64_t>(largestDecoded, kZeroBlock)));
    return reader;
}

// Expects a data chunk accepted by open. The view returned points into encoded_ or decoded_ and is
// overwritten by later calls.
std::string_view UdifPartitionReader::decode(const Chunk& chunk) {
    using namespace udif_reader;
    const auto size = static_cast<std::size_t>(chunk.size);
    std::size_t read = 0;
    // pread may return fewer bytes than asked or be interrupted, so it is repeated from where it
    // stopped. Zero bytes means the file has become shorter since open measured it.
    while (read < chunk.length) {
        const ssize_t n = ::pread(file_.get(), encoded_.data() + read, static_cast<std::size_t>(chunk.length) - read,
                                  static_cast<off_t>(chunk.offset + read));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("reading the image: ") + std::strerror(errno));
        if (n == 0) throw damaged("a chunk lies past the end");
        read += static_cast<std::size_t>(n);
    }
    const std::string_view in(encoded_.data(), read);
    switch (chunk.kind) {
    case kStored: return in;
    case kZlib: inflateChunk(in, decoded_, size); break;
    // Only LZFSE is left, as open refuses other kinds and zero runs are handled before decode.
    default: lzfseChunk(in, decoded_, size); break;
    }
    return {decoded_.data(), size};
}

bool UdifPartitionReader::enterZeroRun() {
    using namespace udif_reader;
    if (zerosLeft_ > 0) return true;
    if (nextChunk_ >= chunks_.size()) return false;
    const Chunk& chunk = chunks_[nextChunk_];
    if (chunk.kind != kZeroFill && chunk.kind != kIgnored) return false;
    // The chunk counts as consumed once its run starts; from then on zerosLeft_ alone holds what
    // remains of it.
    ++nextChunk_;
    zerosLeft_ = chunk.size;
    return true;
}

// Crosses adjacent zero runs but stops at the first data chunk. With a run of 3000 bytes next,
// skip(1000) returns 1000 and leaves 2000 for the following call; with data next it returns 0.
std::uint64_t UdifPartitionReader::skip(std::uint64_t count) {
    using namespace udif_reader;
    std::uint64_t skipped = 0;
    while (skipped < count && enterZeroRun()) {
        const std::uint64_t take = std::min(zerosLeft_, count - skipped);
        // Skipped zeros still belong to the partition's checksum, and would cause a false mismatch
        // if left out.
        crc_ = crc32WithZeros(crc_, take);
        zerosLeft_ -= take;
        skipped += take;
    }
    return skipped;
}

std::string_view UdifPartitionReader::next() {
    using namespace udif_reader;
    std::string_view block;
    while (block.empty()) {
        if (enterZeroRun()) {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(zerosLeft_, kZeroBlock));
            // Filled anew each time, since decoding a chunk overwrites the same buffer.
            std::fill_n(decoded_.data(), take, '\0');
            zerosLeft_ -= take;
            crc_ = crc32WithZeros(crc_, take);
            return {decoded_.data(), take};
        } else if (nextChunk_ < chunks_.size()) {
            block = decode(chunks_[nextChunk_++]);
        } else {
            // Compared once: after a match ended_ makes later calls return empty at once, while
            // after a mismatch it stays false and a further call throws again.
            if (!ended_ && expectedCrc_ && crc_ != *expectedCrc_) {
                throw damaged("the partition's checksum does not match");
            }
            ended_ = true;
            return {};
        }
    }
    // zlib's crc32 takes at most 4 GiB a call; blocks are far smaller.
    crc_ = static_cast<std::uint32_t>(
        crc32(crc_, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size())));
    return block;
}

void UdifPartitionReader::drain() {
    do {
        // Skipping first spares next from filling blocks with zeros. The loop ends with the call
        // to next that finds no chunks left, and that call checks the checksum.
        skip(std::numeric_limits<std::uint64_t>::max());
    } while (!next().empty());
}

}  // namespace nvk::hdiutil
