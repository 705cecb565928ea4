/*
 * Checks the decoders against data files, where a .json.lzfse file is paired with its plain .json,
 * and against blocks assembled by hand. The data files start with an 8-byte size word, which
 * streamOf drops to get at the block stream. Small helpers append little-endian fields to build
 * headers and payloads the data files lack. Most decodes go through decodeExact, which gives the
 * decoder a buffer of exactly the wanted capacity; the capacity, truncation and corruption tests
 * rerun the same files with one thing changed at a time.
 */
#include "nvk/LZFSEDecoder.h"
#include "nvk/LZFSETable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Block.h"
#include "Output.h"

namespace nvk::lzfse {
namespace lzfse_decoder_tests {

using Bytes = std::vector<std::uint8_t>;

// A missing file is recorded as a failure under its name and an empty result is returned. EXPECT
// is needed because the ASSERT macros cannot be used in a function that returns a value.
Bytes readFile(const std::string& name) {
    std::ifstream in(std::string(NVK_LZFSE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The file must hold at least the 8 bytes of the size word, or the range is invalid.
Bytes streamOf(const Bytes& file) { return Bytes(file.begin() + 8, file.end()); }

// Takes the text without its terminating zero, so "bvx$" gives exactly 4 bytes.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Low byte first: 10 is stored as 10, 0, 0, 0.
void append32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void append16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void append64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// decodeTable's bytes as a plain vector.
Bytes decodedTable(const Bytes& file) {
    const TableBytes table = decodeTable(file);
    return Bytes(table.begin(), table.end());
}

// Puts any size word in front of a stream, negative ones included: the cast to unsigned turns -1
// into eight 0xFF bytes.
Bytes tableFile(std::int64_t size, const Bytes& stream) {
    Bytes out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> (8 * i)));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// Decodes into a heap block of exactly `capacity` bytes, so the sanitizer
// build catches a write past it.
struct Decoded {
    Bytes bytes;
    DecodeStatus status;
};

Decoded decodeExact(const Bytes& stream, std::size_t capacity) {
    // With a capacity of 0 this is still a non-null pointer, to an array without elements.
    const auto buffer = std::make_unique<std::uint8_t[]>(capacity);
    const DecodeResult r = decode({buffer.get(), capacity}, stream);
    EXPECT_LE(r.bytesWritten, capacity);
    return {Bytes(buffer.get(), buffer.get() + r.bytesWritten), r.status};
}

// `kind` is what the first block of the stream must be; later blocks are not looked at.
struct Fixture {
    const char* name;
    detail::BlockKind kind;
};

const Fixture kFixtures[] = {
    {"tiny", detail::BlockKind::stored},         {"empty-object", detail::BlockKind::stored},
    {"number-value", detail::BlockKind::stored}, {"array", detail::BlockKind::stored},
    {"bare-string", detail::BlockKind::stored},  {"en", detail::BlockKind::lzvn},
    {"fr", detail::BlockKind::lzvn},             {"medium", detail::BlockKind::lzfse},
    {"large", detail::BlockKind::lzfse},
};

TEST(LZFSEDecoder, FixturesDecodeToTheirJSON) {
    for (const Fixture& f : kFixtures) {
        const std::string name = f.name;
        const Bytes file = readFile(name + ".json.lzfse");
        const Bytes expected = readFile(name + ".json");
        const Bytes stream = streamOf(file);

        detail::Block block;
        detail::LZFSEBlockHeader header;
        ASSERT_TRUE(detail::readBlock(stream.data(), stream.data() + stream.size(), block, header));
        EXPECT_EQ(block.kind, f.kind) << name;

        // With a capacity equal to the decoded size the end marker is still read, so the status
        // must be finished and not outputFull.
        const Decoded exact = decodeExact(stream, expected.size());
        EXPECT_EQ(exact.status, DecodeStatus::finished) << name;
        EXPECT_EQ(exact.bytes, expected) << name;
        EXPECT_EQ(decodedTable(file), expected) << name;

        const StreamExtent extent = scanStream(stream);
        EXPECT_TRUE(extent.complete) << name;
        // For these files the bound is exact, so decodeTable allocates no more than the real size
        // even when the size word claims more.
        EXPECT_EQ(extent.maxDecodedSize, expected.size()) << name;
    }
}

// The size word says 100 although the stream decodes to 4467 bytes. decodeTable has to accept the
// full output as success and return just the first 100 bytes.
TEST(LZFSEDecoder, ShortSizeWordCutsTheOutput) {
    const Bytes file = readFile("short-size.json.lzfse");
    const Bytes expected = readFile("short-size.json");
    ASSERT_EQ(tableSizeWord(file), 100);
    ASSERT_EQ(expected.size(), 4467u);
    EXPECT_EQ(decodedTable(file), Bytes(expected.begin(), expected.begin() + 100));
}

// Every block kind stops exactly at the capacity, with a prefix of the full
// output, whether the cut falls in a literal run, a match or a block edge.
TEST(LZFSEDecoder, CapacityCutsEveryBlockKindAtAPrefix) {
    const char* const names[] = {"tiny", "fr", "medium", "short-size", "large"};
    for (const std::string name : names) {
        const Bytes stream = streamOf(readFile(name + ".json.lzfse"));
        const Bytes expected = readFile(name + ".json");
        // The fixed capacities lie around the 8-byte and 16-byte steps of the fast copies and
        // their 32 bytes of slack.
        std::vector<std::size_t> capacities = {0, 1, 2, 7, 8, 15, 16, 17, 31, 33, 100};
        // Grows by about half each time, 3, 5, 8, 13, 20 and so on, so large files are covered
        // with few decodes.
        for (std::size_t c = 3; c < expected.size(); c = c * 3 / 2 + 1) capacities.push_back(c);
        // One byte short of the whole output must still be reported as outputFull.
        capacities.push_back(expected.size() - 1);
        for (const std::size_t capacity : capacities) {
            // The fixed list can exceed a small file, which would then finish instead of being
            // cut.
            if (capacity >= expected.size()) continue;
            const Decoded d = decodeExact(stream, capacity);
            EXPECT_EQ(d.status, DecodeStatus::outputFull) << name << " at " << capacity;
            EXPECT_TRUE(d.bytes == Bytes(expected.begin(), expected.begin() + capacity))
                << name << " at " << capacity;
        }
        // Spare room must not change the result: finished depends on the end marker, not on a full
        // buffer. It also leaves the slack for fast copies up to the last byte.
        const Decoded roomy = decodeExact(stream, expected.size() + 1000);
        EXPECT_EQ(roomy.status, DecodeStatus::finished) << name;
        EXPECT_EQ(roomy.bytes, expected) << name;
    }
}

TEST(LZFSEDecoder, BufferDecodeReportsBytesWrittenOrZero) {
    const Bytes stream = streamOf(readFile("medium.json.lzfse"));
    // More than the 52568 bytes the stream decodes to, so the first call is not cut.
    std::vector<std::uint8_t> out(60000);
    EXPECT_EQ(decodeBuffer(out.data(), out.size(), stream.data(), stream.size()), 52568u);
    EXPECT_EQ(decodeBuffer(out.data(), 1000, stream.data(), stream.size()), 1000u);
    // Losing the last byte breaks the end marker. The call reports 0 although the block before it
    // has been decoded into `out`.
    EXPECT_EQ(decodeBuffer(out.data(), out.size(), stream.data(), stream.size() - 1), 0u);
    EXPECT_EQ(decodeBuffer(out.data(), out.size(), nullptr, 0), 0u);
    // A null pointer with capacity 0 passes the argument check; the decode then stops as
    // outputFull with nothing written.
    EXPECT_EQ(decodeBuffer(nullptr, 0, stream.data(), stream.size()), 0u);
    // Here the argument check itself returns 0, before any decoding.
    EXPECT_EQ(decodeBuffer(nullptr, 10, stream.data(), stream.size()), 0u);
}

TEST(LZFSEDecoder, EmptyStreamTrailingBytesAndConcatenatedBlocks) {
    EXPECT_EQ(decodeExact(bytesOf("bvx$"), 10).status, DecodeStatus::finished);
    // The end marker needs no room, so an empty output finishes too.
    EXPECT_EQ(decodeExact(bytesOf("bvx$"), 0).status, DecodeStatus::finished);
    EXPECT_EQ(decodeExact(bytesOf("bvx"), 10).status, DecodeStatus::failed);
    EXPECT_EQ(decodeExact(bytesOf("bvx?"), 10).status, DecodeStatus::failed);

    // Blocks of different kinds in one stream; bytes after the end are not read.
    const Bytes a = streamOf(readFile("tiny.json.lzfse"));
    const Bytes b = streamOf(readFile("fr.json.lzfse"));
    const Bytes c = streamOf(readFile("medium.json.lzfse"));
    // The last 4 bytes of a stream are its end marker. Dropping them from the first two leaves one
    // run of blocks that ends with the marker of the third.
    Bytes stream(a.begin(), a.end() - 4);
    stream.insert(stream.end(), b.begin(), b.end() - 4);
    stream.insert(stream.end(), c.begin(), c.end());
    stream.insert(stream.end(), {'j', 'u', 'n', 'k'});
    Bytes expected = readFile("tiny.json");
    for (const char* name : {"fr.json", "medium.json"}) {
        const Bytes part = readFile(name);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    // The capacity is the sum of the three parts, so each block must start writing exactly where
    // the one before it stopped.
    const Decoded d = decodeExact(stream, expected.size());
    EXPECT_EQ(d.status, DecodeStatus::finished);
    EXPECT_EQ(d.bytes, expected);
}

// A stream cut anywhere before its end marker never decodes: a block must
// be present whole, and the end marker must be reached.
TEST(LZFSEDecoder, TruncatedStreamsAreRejected) {
    for (const Fixture& f : kFixtures) {
        const std::string name = f.name;
        const Bytes file = readFile(name + ".json.lzfse");
        const std::size_t expectedSize = readFile(name + ".json").size();
        const Bytes stream = streamOf(file);
        // Limits the number of decodes: a stream of up to 2000 bytes is cut at every position, one
        // of 3000 bytes at every 10th, and one above 100000 bytes at about 16 places.
        const std::size_t step = stream.size() > 100000 ? stream.size() / 16
                                 : stream.size() > 2000 ? stream.size() / 300
                                                        : 1;
        for (std::size_t cut = 0; cut < stream.size(); cut += step) {
            const Bytes truncated(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
            // The capacity is that of the whole output, so a decoder that ignored the missing end
            // could appear to succeed.
            const Decoded d = decodeExact(truncated, expectedSize);
            EXPECT_EQ(d.status, DecodeStatus::failed) << name << " cut at " << cut;
            EXPECT_TRUE(d.bytes.empty());
            // The size word is kept intact and only the stream is cut; a cut of 0 leaves a file of
            // just those 8 bytes.
            EXPECT_TRUE(decodeTable(Bytes(file.begin(), file.begin() + 8 + static_cast<std::ptrdiff_t>(cut))).empty())
                << name << " cut at " << cut;
        }
    }
}

// Flipped bits anywhere: decoding stays within both buffers (checked by the
// sanitizer build) and keeps its reporting contract. Most flips are caught.
TEST(LZFSEDecoder, CorruptedStreamsStayInBounds) {
    const char* const names[] = {"tiny", "en", "fr", "medium", "short-size", "large"};
    for (const std::string name : names) {
        const Bytes original = streamOf(readFile(name + ".json.lzfse"));
        const Bytes expected = readFile(name + ".json");
        // Same idea as in the truncation test with fewer positions, because four masks are tried
        // at each one.
        const std::size_t step = original.size() > 100000 ? original.size() / 12
                                 : original.size() > 2000 ? original.size() / 150
                                                          : 1;
        std::size_t rejected = 0;
        std::size_t tried = 0;
        for (std::size_t at = 0; at < original.size(); at += step) {
            // Flips the lowest bit, a middle bit, the highest bit and then the whole byte.
            for (const std::uint8_t mask : {0x01, 0x10, 0x80, 0xFF}) {
                Bytes stream = original;
                stream[at] ^= mask;
                // An array of exactly the stream's size, so that a read past the input is as
                // visible to the sanitizer as a write past the output.
                const auto copy = std::make_unique<std::uint8_t[]>(stream.size());
                std::memcpy(copy.get(), stream.data(), stream.size());
                const auto out = std::make_unique<std::uint8_t[]>(expected.size());
                const DecodeResult r = decode({out.get(), expected.size()}, {copy.get(), stream.size()});
                ASSERT_LE(r.bytesWritten, expected.size());
                if (r.status == DecodeStatus::failed) {
                    // A failed decode must not report the bytes it wrote before it hit the damage.
                    EXPECT_EQ(r.bytesWritten, 0u);
                    ++rejected;
                }
                ++tried;
            }
        }
        // Stored bytes and LZVN literals carry no redundancy; entropy-coded
        // blocks reject most damage.
        if (name == "medium" || name == "large") {
            // More than half of the damaged streams must be refused. The other files are left out
            // because changed bytes in them can still form a valid stream.
            EXPECT_GT(rejected * 2, tried) << name;
        }
    }
}

TEST(LZFSETable, SizeWordBounds) {
    const Bytes file = readFile("medium.json.lzfse");
    const Bytes expected = readFile("medium.json");
    const Bytes stream = streamOf(file);
    struct Case {
        std::int64_t size;
        std::size_t resultSize;
    };
    // The stream decodes to 52568 bytes. One byte less is a plain cut, the exact size a full
    // decode, and one more falls back to the bound taken from the blocks.
    const Case cases[] = {
        {-1, 0},
        {INT64_MIN, 0},
        {0, 0},
        {kMaxTableSize + 1, 0},
        {INT64_MAX, 0},
        {1, 1},
        {52567, 52567},
        {52568, 52568},
        {52569, 52568},
        // Larger than the stream can produce: bounded by the block headers,
        // not allocated as announced.
        {kMaxTableSize, 52568},
    };
    for (const Case& c : cases) {
        const Bytes result = decodedTable(tableFile(c.size, stream));
        EXPECT_EQ(result.size(), c.resultSize) << c.size;
        // Compares a prefix, as a cut result is shorter than the file; for the refused sizes the
        // result is empty and this holds trivially.
        EXPECT_TRUE(std::equal(result.begin(), result.end(), expected.begin())) << c.size;
    }
    // Short files supply their bytes zero-padded as the size and hold no stream.
    EXPECT_TRUE(decodeTable({}).empty());
    EXPECT_TRUE(decodeTable(Bytes{5, 0, 0, 0, 0}).empty());
    EXPECT_EQ(tableSizeWord(Bytes{5, 1}), 261);
    // The size word asks for 10 bytes, but a lone end marker can produce none, so the bound is 0
    // and the result is empty.
    EXPECT_TRUE(decodeTable(tableFile(10, bytesOf("bvx$"))).empty());
}

// A stored block that announces more than the file holds, or an output
// larger than the blocks can produce, is rejected before allocating it.
TEST(LZFSETable, OversizedClaimsAreBoundedByTheBlocks) {
    Bytes stored = bytesOf("bvx-");
    append32(stored, 0xFFFFFFF0u);
    stored.insert(stored.end(), 100, 'x');
    // The block is refused because its payload is not all there, so it adds nothing to the sum and
    // the walk ends without `complete`.
    EXPECT_EQ(scanStream(stored).maxDecodedSize, 0u);
    EXPECT_FALSE(scanStream(stored).complete);
    EXPECT_TRUE(decodeTable(tableFile(kMaxTableSize, stored)).empty());

    // An LZVN block announcing 200 MiB from 10 payload bytes.
    Bytes lzvn = bytesOf("bvxn");
    append32(lzvn, 200u << 20);
    append32(lzvn, 10);
    // Two bytes for the literal "a" and eight for the end of stream make up the 10 payload bytes.
    lzvn.insert(lzvn.end(), {0xE1, 'a', 0x06, 0, 0, 0, 0, 0, 0, 0});
    lzvn.insert(lzvn.end(), {'b', 'v', 'x', '$'});
    const StreamExtent extent = scanStream(lzvn);
    EXPECT_TRUE(extent.complete);
    // A large match makes up to 271 bytes from 2 payload bytes, the best ratio among the opcodes,
    // so 136 per payload byte covers them all.
    EXPECT_EQ(extent.maxDecodedSize, 10u * 136u);
    // The scan is complete, so this one does get decoded, into 1360 bytes. The claimed raw size
    // makes the window cut there, the single literal does not fill it, and finishBlock fails the
    // block.
    EXPECT_TRUE(decodeTable(tableFile(kMaxTableSize, lzvn)).empty());
}

// An LZFSE v2 block may claim up to 2^20 - 1 literals and matches in a few
// bytes. A match longer than 15 bytes needs extra payload bits, so a block
// with 33 bytes of L/M/D payload cannot reach the 200 MiB it announces.
TEST(LZFSETable, LZFSECountsAreBoundedByThePayloadBits) {
    const auto lzfseBlock = [](std::uint32_t rawSize, std::uint64_t literals, std::uint64_t matches,
                               std::uint64_t lmdPayload) {
        // One code for each L, M, D and literal symbol, 20 + 20 + 64 + 256 = 360, fits in 90 bytes
        // at two bits each.
        constexpr std::uint64_t literalPayload = 600, frequencyBytes = 90;  // 360 two-bit zero codes
        Bytes block = bytesOf("bvx2");
        append32(block, rawSize);
        // The counts are packed as 20-bit fields: literals from bit 0, literal payload bytes from
        // bit 20 and matches from bit 40. This is why 2^20 - 1 is the largest count a block can
        // claim.
        append64(block, literals | literalPayload << 20 | matches << 40 | std::uint64_t{7} << 60);
        append64(block, lmdPayload << 40 | std::uint64_t{7} << 60);
        // The fixed part takes 32 bytes: magic and raw size at 4 each, then three 8-byte words.
        // The frequency codes follow it and count as header.
        append64(block, 32 + frequencyBytes);
        block.insert(block.end(), frequencyBytes + literalPayload + lmdPayload, 0);
        block.insert(block.end(), {'b', 'v', 'x', '$'});
        return block;
    };
    constexpr std::uint64_t most = (1u << 20) - 1;
    const Bytes lying = lzfseBlock(200u << 20, most, most, 33);
    // The size word's 8 bytes, 32 fixed, 90 of frequencies, 600 of literals, 33 of L/M/D payload
    // and 4 for the end marker add up to 767.
    ASSERT_EQ(8 + lying.size(), 767u);
    const StreamExtent extent = scanStream(lying);
    EXPECT_TRUE(extent.complete);
    // 15 literal and 15 match bytes per triple without extra bits, plus what
    // 264 payload bits can add: about 16 MiB, not 200.
    EXPECT_GE(extent.maxDecodedSize, most + 15 * most);
    EXPECT_LT(extent.maxDecodedSize, std::uint64_t{17} << 20);
    EXPECT_TRUE(decodeTable(tableFile(200 << 20, lying)).empty());

    // Each payload byte may carry a longest match; the declared raw size
    // still caps the bound.
    const Bytes paid = lzfseBlock(1u << 30, 0, 1000, 11 * 1000);
    // 2359 is the longest match: the last M symbol has base 312, and its 11 extra bits add up to
    // 2047.
    EXPECT_GE(scanStream(paid).maxDecodedSize, 1000u * 2359u);
    EXPECT_EQ(scanStream(lzfseBlock(4096, most, most, 33)).maxDecodedSize, 4096u);
}

// ---- LZVN opcodes, hand-assembled.

Bytes lzvnStream(std::uint32_t rawSize, const Bytes& payload) {
    Bytes out = bytesOf("bvxn");
    append32(out, rawSize);
    append32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), {'b', 'v', 'x', '$'});
    return out;
}

const Bytes kEndOfStream = {0x06, 0, 0, 0, 0, 0, 0, 0};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(LZVNBlock, EveryOpcodeKind) {
    const Bytes payload = concat({
        {0xE3, 'a', 'b', 'c'},        // small literal: "abc"
        {0x48, 0x04, 'x'},            // small distance: L=1 "x", M=4, D=4
        {0x0E},                       // nop
        {0xF2},                       // small match: M=2, previous D
        {0xA0, 0x2A, 0x00},           // medium distance: M=5, D=10
        {0x87, 0x01, 0x00, 'y', 'z'}, // large distance: L=2 "yz", M=3, D=1
        {0x46, 'q'},                  // previous distance: L=1 "q", M=3
        {0xF0, 0x04},                 // large match: M=20
        {0xE0, 0x00},                 // large literal: L=16
        bytesOf("0123456789ABCDEF"),
        kEndOfStream,
    });
    // By opcode: abc, then x and abcx, ab, abcxa from 10 back, yz and zzz, q and qqq, twenty more
    // q and sixteen literals, 60 bytes in all.
    const std::string expected = "abcxabcxababcxayzzzzqqqq" + std::string(20, 'q') + "0123456789ABCDEF";
    const Bytes stream = lzvnStream(static_cast<std::uint32_t>(expected.size()), payload);
    const Decoded d = decodeExact(stream, expected.size());
    EXPECT_EQ(d.status, DecodeStatus::finished);
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), expected);
    // Going through every capacity from 0 to 59 puts the cut inside and between all the literal
    // runs and matches above.
    for (std::size_t capacity = 0; capacity < expected.size(); ++capacity) {
        const Decoded cut = decodeExact(stream, capacity);
        EXPECT_EQ(cut.status, DecodeStatus::outputFull);
        EXPECT_EQ(std::string(cut.bytes.begin(), cut.bytes.end()), expected.substr(0, capacity));
    }
}

TEST(LZVNBlock, MalformedOpcodeStreamsAreRejected) {
    const Bytes abc = {0xE3, 'a', 'b', 'c'};
    struct Case {
        const char* what;
        std::uint32_t rawSize;
        Bytes payload;
    };
    // In the two distance rows, 0x00 0x04 means M = 3 and D = 4 with only three bytes written, and
    // 0x00 0x00 means D = 0. Their raw size of 6 is what a valid match would give, so the size
    // check is not what fails them.
    const Case cases[] = {
        {"match before any distance", 2, concat({{0xF2}, kEndOfStream})},
        {"distance beyond the output", 6, concat({abc, {0x00, 0x04}, kEndOfStream})},
        {"distance zero", 6, concat({abc, {0x00, 0x00}, kEndOfStream})},
        {"undefined opcode 0x1E", 3, concat({abc, {0x1E}, kEndOfStream})},
        {"undefined opcode 0x70", 3, concat({abc, {0x70}, kEndOfStream})},
        {"undefined opcode 0xD0", 3, concat({abc, {0xD0}, kEndOfStream})},
        {"no end of stream", 3, abc},
        {"short end-of-stream padding", 3, concat({abc, {0x06, 0, 0}})},
        {"literals past the payload", 3, {0xE3, 'a', 'b'}},
        {"opcode cut in the middle", 3, concat({abc, {0xA0}})},
        {"raw size larger than the output", 4, concat({abc, kEndOfStream})},
        {"raw size smaller than the output", 2, concat({abc, kEndOfStream})},
    };
    for (const Case& c : cases) {
        // 64 is more than any raw size in the table, so the window is not cut and the output has
        // to match the raw size exactly.
        const Decoded d = decodeExact(lzvnStream(c.rawSize, c.payload), 64);
        EXPECT_EQ(d.status, DecodeStatus::failed) << c.what;
    }
}

// ---- LZFSE v1 headers, made from the v2 block of a fixture.

Bytes v1Block(const detail::Block& block, const detail::LZFSEBlockHeader& h) {
    // Writes the parsed fields of a v2 header at full width, in v1 order, and reuses the payload
    // bytes unchanged. Nothing is checked here, so edited fields reach the decoder as they are.
    Bytes out = bytesOf("bvx1");
    append32(out, block.rawSize);
    append32(out, h.nLiteralPayloadBytes + h.nLmdPayloadBytes);
    append32(out, h.nLiterals);
    append32(out, h.nMatches);
    append32(out, h.nLiteralPayloadBytes);
    append32(out, h.nLmdPayloadBytes);
    // The bit counts can be negative; the cast keeps the two's complement form, so -7 is stored as
    // 0xFFFFFFF9.
    append32(out, static_cast<std::uint32_t>(h.literalBits));
    for (const std::uint16_t s : h.literalState) append16(out, s);
    append32(out, static_cast<std::uint32_t>(h.lmdBits));
    append16(out, h.lState);
    append16(out, h.mState);
    append16(out, h.dState);
    for (const std::uint16_t f : h.lFreq) append16(out, f);
    for (const std::uint16_t f : h.mFreq) append16(out, f);
    for (const std::uint16_t f : h.dFreq) append16(out, f);
    for (const std::uint16_t f : h.literalFreq) append16(out, f);
    // Fills the rest of the header with zeros, because the payload must start exactly at this
    // offset.
    out.resize(detail::kLZFSEV1HeaderSize);
    out.insert(out.end(), block.payload, block.payload + block.payloadSize);
    out.insert(out.end(), {'b', 'v', 'x', '$'});
    return out;
}

class LZFSEV1Block : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on a parsed
    // LZFSE block.
    void SetUp() override {
        stream_ = streamOf(readFile("medium.json.lzfse"));
        expected_ = readFile("medium.json");
        ASSERT_TRUE(detail::readBlock(stream_.data(), stream_.data() + stream_.size(), block_, header_));
        ASSERT_EQ(block_.kind, detail::BlockKind::lzfse);
    }

    // block_.payload points into this buffer, so it must not be changed or resized once SetUp has
    // run.
    Bytes stream_;
    Bytes expected_;
    detail::Block block_;
    detail::LZFSEBlockHeader header_;
};

TEST_F(LZFSEV1Block, DecodesLikeTheV2Block) {
    // v1Block takes over the first block only. That is enough for the whole JSON because this file
    // holds it in a single block.
    const Decoded d = decodeExact(v1Block(block_, header_), expected_.size());
    EXPECT_EQ(d.status, DecodeStatus::finished);
    EXPECT_EQ(d.bytes, expected_);
}

TEST_F(LZFSEV1Block, OutOfRangeFieldsAreRejected) {
    using Edit = void (*)(detail::Block&, detail::LZFSEBlockHeader&);
    // Each edit spoils one field and leaves the others alone. The state rows use the first index
    // past the tables, and removing 4 literals makes some triple ask for more than were decoded.
    const std::pair<const char*, Edit> edits[] = {
        {"literal bits above 0", [](auto&, auto& h) { h.literalBits = 1; }},
        {"lmd bits below -7", [](auto&, auto& h) { h.lmdBits = -8; }},
        {"literal state out of range", [](auto&, auto& h) { h.literalState[2] = 1024; }},
        {"L state out of range", [](auto&, auto& h) { h.lState = 64; }},
        {"D state out of range", [](auto&, auto& h) { h.dState = 256; }},
        {"frequencies above the state count", [](auto&, auto& h) { h.mFreq[0] += 1; }},
        {"too many literals", [](auto&, auto& h) { h.nLiterals = detail::kMaxLiterals + 1; }},
        {"more literals than decoded", [](auto&, auto& h) { h.nLiterals -= 4; }},
        {"too many matches", [](auto&, auto& h) { h.nMatches = detail::kMaxMatches + 1; }},
        {"raw size too large", [](auto& b, auto&) { b.rawSize += 1; }},
        {"raw size too small", [](auto& b, auto&) { b.rawSize -= 1; }},
    };
    for (const auto& [what, edit] : edits) {
        // Fresh copies for each row, so that edits do not add up.
        detail::Block block = block_;
        detail::LZFSEBlockHeader header = header_;
        edit(block, header);
        // The 16 spare bytes matter for the raw size rows. With an exact capacity, a raw size one
        // too large would cut the window and report outputFull instead of failing.
        const Decoded d = decodeExact(v1Block(block, header), expected_.size() + 16);
        EXPECT_EQ(d.status, DecodeStatus::failed) << what;
    }
}

TEST(LZFSEV2Block, HeaderSizeMustCoverTheFixedFields) {
    Bytes stream = streamOf(readFile("medium.json.lzfse"));
    // 0 and 31 are shorter than the fixed fields. 32 and 33 cover those but leave too little for
    // the frequency codes.
    for (const std::uint8_t headerSize : {0, 31, 32, 33}) {
        Bytes bad = stream;
        // The header size sits at offset 24, after the magic, the raw size and two 8-byte words.
        // Its low two bytes are replaced here.
        bad[24] = headerSize;
        bad[25] = 0;
        EXPECT_EQ(decodeExact(bad, 60000).status, DecodeStatus::failed) << int{headerSize};
    }
}

// ---- The overlapping match copy against a byte-at-a-time copy.

TEST(MatchCopy, AnyDistanceAndLengthCopiesLikeBytewise) {
    // Distances up to 40 reach all three ways of copying: a repeated pattern below 8, 8-byte steps
    // below 16 and 16-byte steps from there on. For distance 3 the pattern advances by 6 bytes,
    // two whole periods.
    for (std::size_t distance = 1; distance <= 40; ++distance) {
        for (std::size_t length = 1; length <= 80; ++length) {
            // The fast copy may write past the match, so the buffer needs the slack; only the
            // bytes up to the match's end are compared.
            Bytes fast(distance + length + detail::kCopySlack);
            // The starting bytes are all different, so a copy from the wrong offset shows up as a
            // mismatch.
            for (std::size_t i = 0; i < distance; ++i) fast[i] = static_cast<std::uint8_t>('A' + i);
            Bytes slow = fast;
            detail::copyMatchFast(fast.data() + distance, distance, length);
            detail::copyMatchExact(slow.data() + distance, distance, length);
            ASSERT_TRUE(std::equal(slow.begin(), slow.begin() + static_cast<std::ptrdiff_t>(distance + length),
                                   fast.begin()))
                << "distance " << distance << " length " << length;
        }
    }
}

}  // namespace lzfse_decoder_tests
}  // namespace nvk::lzfse
