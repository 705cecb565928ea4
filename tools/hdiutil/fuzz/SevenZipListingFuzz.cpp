// 7-Zip's technical listing of an image repeats what the image's own
// records say (paths, modes, link targets, sizes), and a volume's head
// declares its size: both are outside input. The first byte picks the
// reader; whatever the text, reading it stays within its bytes.

#include "ImageListing.h"
#include "VolumeSize.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > (std::size_t{1} << 20)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        nvk::hdiutil::declaredVolumeSize(text);
        return 0;
    }
    const auto listing = nvk::hdiutil::parseImageListing(text);
    for (const auto& archive : listing.archives) {
        for (const auto& item : archive.items) {
            if (item.path.size() > text.size()) std::abort();
            nvk::hdiutil::parsePartitionComment(item.comment);
        }
    }
    return 0;
}
