// A UDIF image built here from the input: its chunk table is made from the
// first bytes (so the fuzzer reaches the chunks' decoding and the volume's
// reading instead of the XML around them), the rest is the data fork. The
// partition is decoded and its volume extracted as an attach does: within
// the write bound and libarchive's held bound, ending with a result or an
// error.
//
// Input: one byte n (entries, at most 16), then n entries of five bytes
// (kind selector, sectors as a 16-bit big-endian number, stored length as
// a 16-bit big-endian number), then the data fork the entries read in turn.

#include "ExtractionBound.h"
#include "StreamedVolume.h"
#include "UdifPartitionReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace structured_udif_fuzz {

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v >> 32));
    put32(out, static_cast<std::uint32_t>(v));
}

std::string base64(const std::string& in) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t v = static_cast<std::uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[i + 1])) << 8;
        if (i + 2 < in.size()) v |= static_cast<std::uint8_t>(in[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Raw, zero-fill, ignored, zlib, LZFSE, comment.
constexpr std::uint32_t kKinds[] = {0x00000001, 0x00000000, 0x00000002, 0x80000005, 0x80000007, 0x7FFFFFFE};

std::string image(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return {};
    const std::size_t count = std::min<std::size_t>(data[0] & 15, (size - 1) / 5) + 1;
    std::size_t at = 1;
    const std::uint8_t* fork = data + std::min(size, 1 + 5 * count);
    const std::size_t forkSize = size - static_cast<std::size_t>(fork - data);
    std::string entries;
    std::uint64_t sector = 0, offset = 0;
    std::size_t made = 0;
    for (; made < count && at + 5 <= size; ++made, at += 5) {
        const std::uint32_t kind = kKinds[data[at] % std::size(kKinds)];
        const std::uint64_t sectors = (std::uint64_t{data[at + 1]} << 8 | data[at + 2]) & 0x0FFF;
        const std::uint64_t length = std::uint64_t{data[at + 3]} << 8 | data[at + 4];
        put32(entries, kind);
        put32(entries, 0);
        put64(entries, sector);
        put64(entries, sectors);
        put64(entries, offset);
        put64(entries, length);
        sector += sectors;
        offset += length;
    }
    put32(entries, 0xFFFFFFFF);
    put32(entries, 0);
    put64(entries, sector);
    put64(entries, 0);
    put64(entries, offset);
    put64(entries, 0);
    std::string mish = "mish";
    put32(mish, 1);
    put64(mish, 0);
    put64(mish, sector);
    put64(mish, 0);
    put32(mish, 0);
    put32(mish, 0);
    mish.append(24, '\0');
    mish.append(136, '\0');  // no checksum
    put32(mish, static_cast<std::uint32_t>(made + 1));
    mish += entries;
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>resource-fork</key><dict>"
        "<key>blkx</key><array><dict><key>Attributes</key><string>0x0050</string><key>CFName</key>"
        "<string>whole disk (Apple_ISO : 0)</string><key>Data</key><data>" +
        base64(mish) +
        "</data><key>ID</key><string>0</string><key>Name</key><string>whole disk (Apple_ISO : 0)</string>"
        "</dict></array></dict></dict></plist>\n";
    std::string out(reinterpret_cast<const char*>(fork), forkSize);
    const std::uint64_t xmlOffset = out.size();
    out += xml;
    std::string koly = "koly";
    put32(koly, 4);
    put32(koly, 512);
    put32(koly, 1);
    put64(koly, 0);
    put64(koly, 0);
    put64(koly, forkSize);
    put64(koly, 0);
    put64(koly, 0);
    put32(koly, 1);
    put32(koly, 1);
    koly.append(16, '\0');
    koly.append(136, '\0');  // data fork checksum: none
    put64(koly, xmlOffset);
    put64(koly, xml.size());
    koly.append(120, '\0');
    koly.append(136, '\0');  // master checksum: none
    put32(koly, 1);
    put64(koly, sector);
    koly.append(512 - koly.size(), '\0');
    return out + koly;
}

}  // namespace structured_udif_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    if (size > (std::size_t{1} << 20)) return 0;
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "nvk-structured-udif-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    const std::string bytes = structured_udif_fuzz::image(data, size);
    const int fd = ::memfd_create("structured-udif-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
        if (auto reader = nvk::hdiutil::UdifPartitionReader::open("/proc/self/fd/" + std::to_string(fd))) {
            nvk::hdiutil::WriteBudget budget(std::uint64_t{64} << 20);
            try {
                nvk::hdiutil::extractStreamedVolume(*reader, root, budget);
            } catch (const std::exception&) {
            }
        }
    }
    ::close(fd);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(root, ignored)) fs::remove_all(entry.path(), ignored);
    return 0;
}
