/*
 * Builds table files byte by byte and places them in temporary bundle folders. tableFile puts an
 * 8-byte size word before the output of storedStream, writeTable hands that to writeFile, and the
 * writers end in writeBytes, which creates the parent folders.
 */
#include "TableFixtures.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace nvk::test_support {
namespace {

// Low byte first: 21 in 4 bytes gives 15 00 00 00 in hex.
void appendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this check covers both opening and
    // writing.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::string storedStream(std::string_view data) {
    std::string out;
    // Empty data gets no block, only the end marker.
    if (!data.empty()) {
        out += "bvx-";
        appendLittleEndian(out, data.size(), 4);
        out += data;
    }
    out += "bvx$";
    return out;
}

// sizeWord lets a test declare a size that differs from the data; -2 is written as its two's
// complement bytes.
std::string tableFile(std::string_view data, std::optional<std::int64_t> sizeWord) {
    std::string out;
    appendLittleEndian(out, static_cast<std::uint64_t>(sizeWord.value_or(static_cast<std::int64_t>(data.size()))), 8);
    return out + storedStream(data);
}

TemporaryBundle::TemporaryBundle() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nvk-l10n-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryBundle::~TemporaryBundle() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

void TemporaryBundle::writeTable(std::string_view name, std::string_view json) const {
    writeFile(name, tableFile(json));
}

void TemporaryBundle::writeFile(std::string_view name, std::string_view bytes) const {
    writeBytes(path_ / "CompressedStrings" / (std::string(name) + ".json.lzfse"), bytes);
}

void TemporaryBundle::writeInfo(const PropertyList::Dictionary& info) const {
    writeBytes(path_ / "Info.plist", PropertyList(info).xmlData());
}

std::shared_ptr<const Bundle> TemporaryBundle::bundle() const { return Bundle::at(path_); }

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace nvk::test_support
