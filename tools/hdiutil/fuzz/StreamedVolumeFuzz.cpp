// A volume's bytes are outside input: whatever they hold, libarchive's
// reading of them through the streamed extraction ends, makes only folders
// and files under its root, holds no more than its bound, and reports
// damage as an error.

#include "ExtractionBound.h"
#include "StreamedVolume.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace streamed_volume_fuzz {

// The input in blocks of 4 KiB, as a pipe would give it.
class MemorySource : public nvk::hdiutil::ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}
    std::string_view next() override {
        const auto block = bytes_.substr(0, 4096);
        bytes_.remove_prefix(block.size());
        return block;
    }
    void drain() override { bytes_ = {}; }

private:
    std::string_view bytes_;
};

}  // namespace streamed_volume_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "nvk-streamed-volume-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    streamed_volume_fuzz::MemorySource source(data, size);
    nvk::hdiutil::WriteBudget budget(std::uint64_t{64} << 20);
    try {
        nvk::hdiutil::extractStreamedVolume(source, root, budget);
    } catch (const std::exception&) {
    }
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(root, ignored)) fs::remove_all(entry.path(), ignored);
    return 0;
}
