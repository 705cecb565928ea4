/*
 * Turns a whole buffer into one gzip stream in a single call, and expands such a stream in steps
 * under the caller's size limit. Compression throws when zlib fails, while decompression returns
 * nullopt for damaged, cut short or oversized input.
 */
#include "nvk/Gzip.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace nvk {

namespace {

// windowBits + 16 selects the gzip wrapper instead of the zlib one.
constexpr int kGzipWindowBits = 15 + 16;
constexpr uInt kStep = 64 * 1024;

}  // namespace

std::string gzipCompress(std::string_view data) {
    // The deflateBound size taken below is larger than the input; half the range leaves room for
    // it in avail_out, a uInt.
    if (data.size() > std::numeric_limits<uInt>::max() / 2) throw std::length_error("gzip: input too large");
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
    std::string out;
    out.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
    // zlib's API is not const-correct; it never writes through next_in.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // With deflateBound bytes of room, one Z_FINISH call can end the stream, so no loop is needed.
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("gzip: deflate did not finish");
    return out;
}

std::optional<std::string> gzipDecompress(std::string_view compressed, std::size_t maxSize) {
    if (compressed.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    int status = Z_OK;
    while (status == Z_OK) {
        const std::size_t used = out.size();
        // With maxSize 100000, passes start at 0 and 65536 and the loop stops at 131072: output
        // passes the limit by at most one step.
        if (used >= maxSize + 1) break;
        out.resize(used + kStep);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = kStep;
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + (kStep - stream.avail_out));
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // cut short
    }
    // Bytes left after the stream's end also refuse the input, so a second gzip member is not
    // accepted.
    const bool complete = status == Z_STREAM_END && stream.avail_in == 0 && out.size() <= maxSize;
    inflateEnd(&stream);
    if (!complete) return std::nullopt;
    return out;
}

}  // namespace nvk
