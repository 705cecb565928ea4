#include "PartitionCopy.h"

#include "SparseWrite.h"
#include "StreamedVolume.h"
#include "VolumeSize.h"

#include "nvk/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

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
                            const UdifPartition* table, const std::filesystem::path& target, WriteBudget& budget) {
    const FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) throw StagingWriteError(target.string() + ": " + std::strerror(errno), errno);
    const auto failed = [&target](int error) {
        return StagingWriteError(target.string() + ": " + std::strerror(error), error);
    };

    std::string head;
    std::optional<std::uint64_t> limit;
    bool notCopied = false;
    std::uint64_t offset = 0;
    // Of every byte 7-Zip gave, for the partition's checksum.
    std::uint32_t crc = 0;
    std::uint64_t received = 0;
    // Decided once the volume's end is reached.
    std::optional<bool> stoppedAtVolumeEnd;
    const auto write = [&](std::string_view data) {
        data = data.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), *limit - offset)));
        if (const int error = writeSparse(file.get(), data, offset, budget)) throw failed(error);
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
        // zlib's crc32 takes at most 4 GiB a call; blocks are far smaller.
        crc = static_cast<std::uint32_t>(
            crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size())));
        received += block.size();
        if (limit) {
            write(block);
        } else {
            head.append(block);
            if (head.size() < kVolumeHeadSize) return true;
            decide();
            if (notCopied) return false;
        }
        if (offset < *limit) return true;
        if (!stoppedAtVolumeEnd) stoppedAtVolumeEnd = table && zeroFilledFrom(*table, *limit);
        // Decoding what is dropped costs time alone, but as much as writing
        // it would: bzip2 chunks of zeros make gigabytes of a few MB.
        if (received - offset > budget.allowance()) throw WriteBoundExceeded();
        return !*stoppedAtVolumeEnd;
    });
    if (!copy.sevenZip.stopped && copy.sevenZip.status != 0) return copy;
    if (stoppedAtVolumeEnd.value_or(false)) {
        const std::uint64_t partitionSize = declaredPartitionSize(*table);
        const auto expected = partitionCrc(*table);
        if (expected && (partitionSize < received || crc32WithZeros(crc, partitionSize - received) != *expected)) {
            copy.sevenZip.error = "ERROR: damaged image: the partition's checksum does not match\n";
            return copy;
        }
    }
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
