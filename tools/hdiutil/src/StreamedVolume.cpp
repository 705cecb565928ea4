#include "StreamedVolume.h"

#include "ProgressWatchdog.h"
#include "SparseWrite.h"

#include "nvk/FileDescriptor.h"
#include "nvk/UTF8.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace nvk::hdiutil {

namespace fs = std::filesystem;

namespace streamed_volume {

constexpr std::size_t kReadSize = 1 << 20;
// The primary volume descriptor is sector 16 (2048-byte sectors); its volume
// identifier is 32 bytes at offset 40.
constexpr std::uint64_t kDescriptorOffset = 16 * 2048;
constexpr std::uint64_t kVolumeIdOffset = kDescriptorOffset + 40;
constexpr std::size_t kVolumeIdSize = 32;
// The volume descriptors kept from the head: the primary one, a Joliet one
// and a few more before the set's terminator.
constexpr std::uint64_t kSectorSize = 2048;
constexpr std::uint64_t kHeadSize = kDescriptorOffset + 16 * kSectorSize;
// A descriptor's root directory record, and in it the directory's size
// (both-endian; the little-endian half first).
constexpr std::uint64_t kRootRecordOffset = 156;
constexpr std::uint64_t kRecordSizeOffset = 10;

struct Source {
    ByteSource* bytes = nullptr;
    ProgressWatchdog* watchdog = nullptr;
    // Bytes given to libarchive, read or skipped.
    std::uint64_t position = 0;
    // The first kHeadSize bytes of the stream.
    std::string head;
    // Why the last read failed, for the caller.
    std::string failure;
};

void madeProgress(const Source& source) {
    if (source.watchdog) source.watchdog->progress();
}

std::string heldTooMuch() {
    return "damaged volume: a record asks for more than " + std::to_string(kMaximumHeldBytes >> 20) +
           " MiB to be held at once";
}

// libarchive reads a root directory whole, as its descriptor sizes it:
// one sized beyond kMaximumHeldBytes is refused before it is asked for.
bool rootsWithinBound(std::string_view head) {
    for (std::uint64_t at = kDescriptorOffset; at + kSectorSize <= head.size(); at += kSectorSize) {
        const auto type = static_cast<unsigned char>(head[at]);
        if (head.substr(at + 1, 5) != "CD001" || type == 255) break;
        if (type != 1 && type != 2) continue;
        std::uint64_t size = 0;
        for (int i = 3; i >= 0; --i) {
            size = size << 8 | static_cast<unsigned char>(head[at + kRootRecordOffset + kRecordSizeOffset + i]);
        }
        if (size > kMaximumHeldBytes) return false;
    }
    return true;
}

la_ssize_t readBlock(archive* a, Source* source, const void** data) {
    madeProgress(*source);
    // libarchive copies what one read-ahead asks for into a buffer of its
    // own; a directory or a record declares that size, whatever the volume
    // stores. Beyond kMaximumHeldBytes not yet passed over, the volume is
    // refused rather than held.
    const la_int64_t passed = archive_filter_bytes(a, 0);
    if (passed >= 0 && source->position > static_cast<std::uint64_t>(passed) &&
        source->position - static_cast<std::uint64_t>(passed) > kMaximumHeldBytes) {
        source->failure = heldTooMuch();
        archive_set_error(a, EFBIG, "%s", source->failure.c_str());
        return -1;
    }
    std::string_view block;
    try {
        block = source->bytes->next();
    } catch (const std::exception& error) {
        source->failure = error.what();
        archive_set_error(a, EIO, "%s", error.what());
        return -1;
    }
    if (source->position < kHeadSize) {
        const auto take = std::min<std::uint64_t>(block.size(), kHeadSize - source->position);
        source->head.append(block.data(), static_cast<std::size_t>(take));
        if (!rootsWithinBound(source->head)) {
            source->failure = heldTooMuch();
            archive_set_error(a, EFBIG, "%s", source->failure.c_str());
            return -1;
        }
    }
    source->position += block.size();
    *data = block.data();
    return static_cast<la_ssize_t>(block.size());
}

// libarchive passes over what lies between a volume's items and after its
// last; a run of zeros (a zero-filled stretch of the image) is skipped
// without being produced. The head is always read: the volume's name is
// taken from it.
// libarchive calls these from its C frames: what they throw (a source that
// fails to decode, memory running out) becomes the read's failure there.
la_ssize_t readStream(archive* a, void* context, const void** data) {
    auto* source = static_cast<Source*>(context);
    try {
        return readBlock(a, source, data);
    } catch (const std::exception& error) {
        source->failure = error.what();
    } catch (...) {
        source->failure = "the volume could not be read";
    }
    archive_set_error(a, EIO, "%s", source->failure.c_str());
    return -1;
}

la_int64_t skipStream(archive* a, void* context, la_int64_t request) {
    auto* source = static_cast<Source*>(context);
    try {
        madeProgress(*source);
        if (request <= 0 || source->position < kHeadSize) return 0;
        const auto skipped = static_cast<la_int64_t>(source->bytes->skip(static_cast<std::uint64_t>(request)));
        source->position += static_cast<std::uint64_t>(skipped);
        return skipped;
    } catch (const std::exception& error) {
        source->failure = error.what();
    } catch (...) {
        source->failure = "the volume could not be read";
    }
    archive_set_error(a, EIO, "%s", source->failure.c_str());
    return ARCHIVE_FATAL;
}

std::runtime_error failure(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

StagingWriteError stagingFailure(const std::string& what, int error) {
    return StagingWriteError(what + ": " + std::strerror(error), error);
}

// The item's path as components, none for the volume's root; refuses what
// could name a place outside the volume, as completeVolumeTree does.
std::vector<std::string> components(std::string_view path) {
    while (path.starts_with("./")) path.remove_prefix(2);
    while (path.ends_with('/')) path.remove_suffix(1);
    if (path.empty() || path == ".") return {};
    if (!isWellFormedUTF8(path)) throw std::runtime_error("unsafe item path in the image");
    std::vector<std::string> parts;
    while (true) {
        const auto slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        if (component.empty() || component == "." || component == ".." ||
            component.find('\0') != std::string_view::npos) {
            throw std::runtime_error("unsafe item path in the image: " + std::string(path));
        }
        parts.emplace_back(component);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string path;
    for (const auto& part : parts) {
        if (!path.empty()) path += '/';
        path += part;
    }
    return path;
}

// The folder holding the item's last component, made where missing; no
// link is followed (none exists while the volume is extracted).
FileDescriptor openParent(int root, const std::vector<std::string>& parts, const std::string& path) {
    FileDescriptor current(::dup(root));
    if (!current) throw stagingFailure(path, errno);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        if (::mkdirat(current.get(), name, 0700) != 0 && errno != EEXIST) throw stagingFailure(path, errno);
        FileDescriptor next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) throw stagingFailure(path, errno);
        current = std::move(next);
    }
    return current;
}

void writeFile(archive* a, archive_entry* entry, int directory, const std::string& name, const std::string& path,
               WriteBudget& budget, const Source& source) {
    const la_int64_t size = archive_entry_size(entry);
    const FileDescriptor file(
        ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
        if (errno == EEXIST) throw std::runtime_error(path + ": the image holds this item twice");
        throw stagingFailure(path, errno);
    }
    const void* block = nullptr;
    size_t length = 0;
    la_int64_t offset = 0;
    while (true) {
        const int status = archive_read_data_block(a, &block, &length, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) throw std::runtime_error(path + ": " + archive_error_string(a));
        madeProgress(source);
        if (offset < 0) throw std::runtime_error(path + ": a block before the file's start");
        if (const int error = writeSparse(file.get(), {static_cast<const char*>(block), length},
                                          static_cast<std::uint64_t>(offset), budget)) {
            throw stagingFailure(path, error);
        }
    }
    // A file that ends in a hole (or in zeros, left unwritten).
    if (size > 0 && ::ftruncate(file.get(), size) != 0) throw stagingFailure(path, errno);
    // The file's time as stored, as 7-Zip gives it.
    if (archive_entry_mtime_is_set(entry)) {
        const timespec modified{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
        const timespec times[2] = {modified, modified};
        if (::futimens(file.get(), times) != 0) throw stagingFailure(path, errno);
    }
}

std::optional<std::string> volumeIdentifier(const std::string& head) {
    if (head.size() < kVolumeIdOffset + kVolumeIdSize) return std::nullopt;
    // Type 1 (primary) and "CD001".
    if (head[kDescriptorOffset] != 1 || head.compare(kDescriptorOffset + 1, 5, "CD001") != 0) return std::nullopt;
    std::string name = head.substr(kVolumeIdOffset, kVolumeIdSize);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    if (name.empty() || !isWellFormedUTF8(name)) return std::nullopt;
    return name;
}

}  // namespace streamed_volume

StagingWriteError::StagingWriteError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}

std::string modeText(unsigned mode) {
    std::string text = S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : "-";
    constexpr unsigned kSpecial[3] = {S_ISUID, S_ISGID, S_ISVTX};
    constexpr char kSpecialLetter[3] = {'s', 's', 't'};
    for (int who = 0; who < 3; ++who) {
        const unsigned shift = static_cast<unsigned>(6 - who * 3);
        text += (mode & (4u << shift)) ? 'r' : '-';
        text += (mode & (2u << shift)) ? 'w' : '-';
        const bool execute = mode & (1u << shift);
        if (mode & kSpecial[who]) {
            text += execute ? kSpecialLetter[who] : static_cast<char>(kSpecialLetter[who] - 'a' + 'A');
        } else {
            text += execute ? 'x' : '-';
        }
    }
    return text;
}

FileDescriptorSource::FileDescriptorSource(int fd) : fd_(fd), buffer_(streamed_volume::kReadSize) {}

std::string_view FileDescriptorSource::next() {
    while (true) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw streamed_volume::failure("reading the volume", errno);
        return {buffer_.data(), static_cast<std::size_t>(n)};
    }
}

void FileDescriptorSource::drain() {
    while (true) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        return;
    }
}

std::optional<StreamedVolume> extractStreamedVolume(int fd, const fs::path& root, WriteBudget& budget,
                                                    ProgressWatchdog* watchdog) {
    FileDescriptorSource source(fd);
    return extractStreamedVolume(source, root, budget, watchdog);
}

std::optional<StreamedVolume> extractStreamedVolume(ByteSource& bytes, const fs::path& root, WriteBudget& budget,
                                                    ProgressWatchdog* watchdog) {
    using namespace streamed_volume;
    const FileDescriptor rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootFd) throw stagingFailure(root.string(), errno);

    Source source;
    source.bytes = &bytes;
    source.watchdog = watchdog;
    const std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    if (!reader) throw std::runtime_error("out of memory");
    archive* a = reader.get();
    archive_read_support_format_iso9660(a);
    archive_read_set_read_callback(a, readStream);
    archive_read_set_skip_callback(a, skipStream);
    archive_read_set_callback_data(a, &source);
    if (archive_read_open1(a) != ARCHIVE_OK) {
        // A damaged source is reported as such, not as another kind of volume.
        if (!source.failure.empty()) throw std::runtime_error(source.failure);
        return std::nullopt;
    }

    StreamedVolume volume;
    bool first = true;
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        madeProgress(source);
        // A damaged source is reported as such.
        if (!source.failure.empty()) throw std::runtime_error(source.failure);
        // Not an ISO 9660 volume (or no volume at all): nothing has been made.
        if (first && status != ARCHIVE_OK) return std::nullopt;
        // A warning too: an item out of order would be left out.
        if (status != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
        first = false;

        const char* name = archive_entry_pathname(entry);
        const auto parts = components(name ? name : "");
        if (parts.empty()) continue;
        const std::string path = joined(parts);
        const auto mode = static_cast<unsigned>(archive_entry_mode(entry));
        ListedItem item;
        item.path = path;
        item.mode = modeText(mode);
        // Folders and names cost a block or an entry of their own, whatever
        // they hold: a volume of many empty items is bounded as well.
        budget.take(kItemBytes);
        const FileDescriptor parent = openParent(rootFd.get(), parts, path);
        if (const char* target = archive_entry_hardlink(entry)) {
            // A second name of a file already made (the same extent).
            const auto targetParts = components(target);
            if (targetParts.empty()) throw std::runtime_error(path + ": a link to the volume itself");
            const FileDescriptor targetParent = openParent(rootFd.get(), targetParts, path);
            if (::linkat(targetParent.get(), targetParts.back().c_str(), parent.get(), parts.back().c_str(), 0) != 0) {
                throw stagingFailure(path, errno);
            }
            item.mode = modeText(S_IFREG | (mode & 07777));
        } else {
            switch (archive_entry_filetype(entry)) {
            case AE_IFDIR:
                if (::mkdirat(parent.get(), parts.back().c_str(), 0700) != 0 && errno != EEXIST) {
                    throw stagingFailure(path, errno);
                }
                break;
            case AE_IFREG:
                writeFile(a, entry, parent.get(), parts.back(), path, budget, source);
                break;
            case AE_IFLNK: {
                const char* link = archive_entry_symlink(entry);
                item.symbolicLink = link ? link : "";
                break;
            }
            default:
                // Devices and pipes are not made, as 7-Zip makes none.
                continue;
            }
        }
        volume.items.push_back(std::move(item));
    }
    volume.volumeName = volumeIdentifier(source.head);
    // What follows the last item (padding): read, so that the decoding
    // pass ends as it should, a step at a time for the watchdog.
    do {
        madeProgress(source);
        bytes.skip(std::numeric_limits<std::uint64_t>::max());
    } while (!bytes.next().empty());
    return volume;
}

}  // namespace nvk::hdiutil
