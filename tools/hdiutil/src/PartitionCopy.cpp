#include "PartitionCopy.h"

#include "SparseWrite.h"
#include "StreamedVolume.h"
#include "VolumeSize.h"

#include "nvk/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace nvk::hdiutil {

namespace partition_copy {

// Streaming zeros costs 7-Zip time if not space; no installer's volume
// comes near this.
constexpr std::uint64_t kMaxCopiedVolume = std::uint64_t{16} << 30;

}  // namespace partition_copy

PartitionCopy copyPartition(const SevenZip& sevenZip, const std::filesystem::path& image, const std::string& item,
                            const std::filesystem::path& target) {
    const FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) throw StagingWriteError(target.string() + ": " + std::strerror(errno), errno);
    const auto failed = [&target](int error) {
        return StagingWriteError(target.string() + ": " + std::strerror(error), error);
    };

    std::string head;
    std::optional<std::uint64_t> limit;
    bool notCopied = false;
    std::uint64_t offset = 0;
    const auto write = [&](std::string_view data) {
        data = data.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), *limit - offset)));
        if (const int error = writeSparse(file.get(), data, offset)) throw failed(error);
        offset += data.size();
    };
    // The volume's size is read from its first MB (or all of it, when it is
    // shorter); nothing is written before.
    const auto decide = [&] {
        const auto size = declaredVolumeSize(head);
        if (!size || *size > partition_copy::kMaxCopiedVolume) {
            notCopied = true;
            return;
        }
        limit = size;
        write(head);
        head.clear();
        head.shrink_to_fit();
    };
    PartitionCopy copy;
    copy.sevenZip = sevenZip.streamItem(image, item, [&](std::string_view block) {
        if (limit) {
            write(block);
        } else {
            head.append(block);
            if (head.size() < kVolumeHeadSize) return true;
            decide();
            if (notCopied) return false;
        }
        return offset < *limit;
    });
    if (!copy.sevenZip.stopped && copy.sevenZip.status != 0) return copy;
    if (!limit && !notCopied) decide();
    if (notCopied) {
        copy.outcome = PartitionCopy::Outcome::notCopied;
        return copy;
    }
    // A volume that ends in zeros ends in a hole.
    if (::ftruncate(file.get(), static_cast<off_t>(offset)) != 0) throw failed(errno);
    copy.outcome = PartitionCopy::Outcome::copied;
    copy.size = offset;
    return copy;
}

}  // namespace nvk::hdiutil
