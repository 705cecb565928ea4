#include "Commands.h"

#include "Caller.h"
#include "ExtractionBound.h"
#include "ImageListing.h"
#include "MountRoot.h"
#include "PartitionCopy.h"
#include "PhaseLog.h"
#include "ProgressWatchdog.h"
#include "SevenZip.h"
#include "StreamedVolume.h"
#include "UdifPartitionReader.h"
#include "UdifChunks.h"
#include "VolumeTree.h"

#include "nvk/FileManager.h"
#include "nvk/PropertyList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace nvk::hdiutil {

namespace fs = std::filesystem;

namespace {

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isDiskImageType(const std::string& type) {
    const std::string t = lowercase(type);
    return t == "dmg" || t == "iso" || t == "udf" || t == "hfs" || t == "apfs";
}

std::string volumeKind(const std::string& type) {
    const std::string t = lowercase(type);
    return t == "iso" ? "cd9660" : t;
}

struct Entity {
    std::string contentHint;
    std::string devEntry;
    std::optional<std::string> mountPoint;
    std::string volumeKind;
};

// The whole disk first, then one entity per partition; the partition whose
// file system 7-Zip opened carries the mount point.
std::vector<Entity> entitiesFor(const ImageListing& listing, const Mount& mount) {
    const ListedArchive& image = listing.archives.front();
    const ListedArchive& fileSystem = listing.archives.back();
    std::vector<Entity> partitions;
    bool guidScheme = false;
    if (listing.archives.size() > 1) {
        for (std::size_t i = 0; i < image.items.size(); ++i) {
            const ListedItem& item = image.items[i];
            const auto hint = parsePartitionComment(item.comment);
            Entity entity;
            entity.contentHint = hint ? hint->contentHint : item.path;
            entity.devEntry = mount.identifier + "s" + std::to_string((hint ? hint->index : static_cast<int>(i)) + 1);
            if (item.path == fileSystem.path) {
                entity.mountPoint = mount.mountPoint.string();
                entity.volumeKind = volumeKind(fileSystem.type);
            }
            guidScheme = guidScheme || entity.contentHint.find("GPT") != std::string::npos;
            partitions.push_back(std::move(entity));
        }
    }
    const bool anyMounted =
        std::any_of(partitions.begin(), partitions.end(), [](const Entity& e) { return e.mountPoint.has_value(); });
    if (!anyMounted) {
        partitions.push_back({fileSystem.type, mount.identifier + "s1", mount.mountPoint.string(),
                              volumeKind(fileSystem.type)});
    }
    Entity whole;
    whole.devEntry = mount.identifier;
    whole.contentHint = guidScheme ? "GUID_partition_scheme"
                        : partitions.size() == 1 ? partitions.front().contentHint
                                                 : image.type + "_partition_scheme";
    std::vector<Entity> entities{whole};
    entities.insert(entities.end(), partitions.begin(), partitions.end());
    return entities;
}

PropertyList propertyList(const std::vector<Entity>& entities) {
    PropertyList::Array array;
    for (const auto& entity : entities) {
        PropertyList::Dictionary dictionary;
        dictionary.set("content-hint", entity.contentHint);
        dictionary.set("dev-entry", entity.devEntry);
        if (entity.mountPoint) dictionary.set("mount-point", *entity.mountPoint);
        dictionary.set("potentially-mountable", entity.mountPoint.has_value());
        dictionary.set("unmapped-content-hint", entity.contentHint);
        if (entity.mountPoint) dictionary.set("volume-kind", entity.volumeKind);
        array.push_back(std::move(dictionary));
    }
    return PropertyList::Dictionary{{"system-entities", std::move(array)}};
}

void printTable(const std::vector<Entity>& entities, std::ostream& out) {
    for (const auto& entity : entities) {
        std::string devEntry = entity.devEntry;
        std::string hint = entity.contentHint;
        devEntry.resize(std::max<std::size_t>(devEntry.size(), 20), ' ');
        hint.resize(std::max<std::size_t>(hint.size(), 32), ' ');
        out << devEntry << '\t' << hint << '\t' << entity.mountPoint.value_or("") << '\n';
    }
}

class AttachFailure : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* kNotRecognized = "image not recognized";
// CPU time a volume's read may spend without a step before it is ended.
constexpr std::chrono::milliseconds kStalledReadLimit{5000};

// The file system holding the mount folders is full: nothing is wrong with
// the image.
[[noreturn]] void noSpaceLeft(const fs::path& mountRoot) {
    throw AttachFailure("no space left on device for the image's contents in " + mountRoot.string());
}

bool isOutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// What 7-Zip said while extracting the volume: the nested archives it
// opened (image first, file system last), the status and messages of the
// extraction, and the technical listing of the file system's items.
struct Extraction {
    ImageListing chain;
    SevenZipResult extracted;
    SevenZipResult itemsListed;
    // The items, when the volume was read as a stream (no listing pass).
    std::optional<std::vector<ListedItem>> streamedItems;
};

// Empties the staging folder after a path that could not finish, for the
// next one.
void clearStaging(const fs::path& staging) {
    for (const auto& entry : fs::directory_iterator(staging)) fs::remove_all(entry.path());
}

// An image of one partition holding an ISO 9660 volume, its chunks of kinds
// this tool decodes (UdifPartitionReader.h): the volume is extracted from
// the decoded bytes as they come (StreamedVolume.h), in one pass and a few
// MB; no copy of the partition is written and read again, and 7-Zip does
// not run. None, with the staging folder empty again, when the image cannot
// be read so (another file system, a volume out of order, a damaged chunk):
// 7-Zip then takes it and reports what is wrong with it.
std::optional<Extraction> extractDecoded(const fs::path& image, const fs::path& staging,
                                         const UdifPartition& partition, WriteBudget& budget) {
    auto reader = UdifPartitionReader::open(image);
    if (!reader) return std::nullopt;
    markPhase("decode.start");
    // libarchive can be made to loop over a crafted volume's records without
    // reading on; nothing stops it from inside, so the attach ends here,
    // its container removed, once the read has spent kStalledReadLimit of
    // CPU time without a step (a real volume takes milliseconds a step).
    auto watchdog = std::make_unique<ProgressWatchdog>(kStalledReadLimit, [container = staging.parent_path()] {
        std::error_code ignored;
        fs::remove_all(container, ignored);
        static constexpr char kMessage[] = "hdiutil: attach failed - damaged image: its volume is read without end\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        ::_exit(1);
    });
    std::optional<StreamedVolume> volume;
    try {
        volume = extractStreamedVolume(*reader, staging, budget, watchdog.get());
    } catch (const WriteBoundExceeded&) {
        markPhase("decode.end");
        throw;
    } catch (const StagingWriteError& error) {
        // 7-Zip would meet the same refusal: no fallback, and no blame on
        // the image.
        markPhase("decode.end");
        if (isOutOfSpace(error.error())) noSpaceLeft(staging.parent_path().parent_path());
        throw AttachFailure(error.what());
    } catch (const std::exception&) {
        volume.reset();
    }
    // The read is over: what follows takes its own time.
    watchdog.reset();
    markPhase("decode.end");
    if (!volume) {
        clearStaging(staging);
        return std::nullopt;
    }
    // What was written is within the budget; what the files declare, every
    // name counted, is what a copy of the volume writes.
    if (storedBytes(staging).declared > budget.allowance()) throw AttachFailure(kFilesExceedTheImage);
    // What 7-Zip's listing would say of the image: the disk image with its
    // one partition, and the file system inside it.
    constexpr const char* kPartitionItem = "0";
    ListedArchive disk{image.filename().string(), "Dmg", std::nullopt, {ListedItem{kPartitionItem, partition.name, {}, {}, {}}}};
    ListedArchive fileSystem{kPartitionItem, "Iso", volume->volumeName, {}};
    Extraction extraction;
    extraction.chain.archives = {std::move(disk), std::move(fileSystem)};
    extraction.streamedItems = std::move(volume->items);
    return extraction;
}

// Throws when what the listing's innermost archive lists (the volume's
// folders and files, or the raw partitions of an image where 7-Zip reached
// no file system) takes more than is left of the budget: 7-Zip writes all
// of it.
void checkListedItems(const ImageListing& listing, const WriteBudget& budget) {
    if (listing.archives.empty()) return;
    if (!budget.fits(listedItemBytes(listing.archives.back().items))) throw AttachFailure(kFilesExceedTheImage);
}

// 7-Zip's extraction of image into folder (empty), stopped as soon as what
// it wrote there passes what is left of the budget, which then counts it.
// A listing that missed something cannot make it write more.
SevenZipResult extractWithinBudget(const SevenZip& sevenZip, const fs::path& image, const fs::path& folder,
                                   WriteBudget& budget) {
    markPhase("extract.start");
    const auto withinBudget = [&] { return budget.fits(storedBytes(folder).allocated); };
    SevenZipResult extracted = sevenZip.extract(image, folder, withinBudget);
    markPhase("extract.end");
    if (extracted.stopped) throw AttachFailure(kWritesExceedTheImage);
    budget.add(storedBytes(folder).allocated);
    return extracted;
}

Extraction extractDirectly(const SevenZip& sevenZip, const fs::path& image, const fs::path& staging,
                           WriteBudget& budget) {
    // The files' sizes are known before 7-Zip writes any of them.
    markPhase("list.start");
    SevenZipResult itemsListed = sevenZip.list(image);
    markPhase("list.end");
    checkListedItems(parseImageListing(itemsListed.output), budget);
    SevenZipResult extracted = extractWithinBudget(sevenZip, image, staging, budget);
    ImageListing chain = parseImageListing(extracted.output);
    return {std::move(chain), std::move(extracted), std::move(itemsListed), std::nullopt};
}

// The volume identifier of the ISO 9660 volume in a file; none when the file
// holds none.
std::optional<std::string> volumeIdentifierOf(const fs::path& volume) {
    std::ifstream in(volume, std::ios::binary);
    std::string head(streamed_volume::kVolumeHeadBytes, '\0');
    if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return std::nullopt;
    return streamed_volume::volumeIdentifier(head);
}

// Reading the file system straight out of an image with compressed chunks
// makes 7-Zip hold much of the image in memory (about 140 MB for a 200 MB
// zlib image, growing with it); copying one partition out decodes chunk
// after chunk in a few MB. So the partition holding the file system is
// written out in the mount's container first (as the volume holds it: its
// zeros as holes, no further than the file system's declared end; see
// PartitionCopy.h), read from there, and removed. None when the image is
// not one 7-Zip can take apart this way: the direct path then reports what
// is wrong with it.
std::optional<Extraction> extractThroughRawPartition(const SevenZip& sevenZip, const fs::path& image,
                                                     const Mount& mount, WriteBudget& budget) {
    markPhase("list.start");
    SevenZipResult itemsListed = sevenZip.list(image);
    markPhase("list.end");
    ImageListing chain = parseImageListing(itemsListed.output);
    if (itemsListed.status != 0 || chain.archives.size() < 2 || lowercase(chain.archives.front().type) != "dmg") {
        return std::nullopt;
    }
    const fs::path partition = chain.archives[1].path;
    if (partition.empty() || partition != partition.filename() || partition == "." || partition == "..") {
        return std::nullopt;
    }
    // The item's chunk table: the one entry of its name.
    const auto partitions = readUdifPartitions(image);
    const UdifPartition* table = nullptr;
    const auto item = std::find_if(chain.archives.front().items.begin(), chain.archives.front().items.end(),
                                   [&](const ListedItem& i) { return i.path == partition.string(); });
    if (partitions && item != chain.archives.front().items.end()) {
        const auto named = [&](const UdifPartition& p) { return p.name == item->comment; };
        if (std::count_if(partitions->begin(), partitions->end(), named) == 1) {
            table = &*std::find_if(partitions->begin(), partitions->end(), named);
        }
    }
    const fs::path work = mount.container / MountRoot::kRawPartitionName;
    fs::create_directory(work);
    struct RemoveWork {
        const fs::path& work;
        ~RemoveWork() {
            std::error_code ignored;
            fs::remove_all(work, ignored);
        }
    } removeWork{work};
    markPhase("partition.start");
    const fs::path raw = work / partition;
    PartitionCopy copied;
    try {
        copied = copyPartition(sevenZip, image, partition.string(), table, raw, budget);
    } catch (const StagingWriteError& error) {
        if (isOutOfSpace(error.error())) noSpaceLeft(mount.container.parent_path());
        throw AttachFailure(error.what());
    }
    markPhase("partition.end");
    if (copied.sevenZip.ranOutOfSpace()) noSpaceLeft(mount.container.parent_path());
    if (copied.outcome != PartitionCopy::Outcome::copied) return std::nullopt;
    // 7-Zip's listing names no ISO 9660 volume; the volume's own descriptor
    // does, as when the image is decoded here.
    if (ListedArchive& fileSystem = chain.archives.back(); !fileSystem.volumeName && lowercase(fileSystem.type) == "iso") {
        fileSystem.volumeName = volumeIdentifierOf(raw);
    }
    // The copy stays until the volume is extracted from it: both count.
    checkListedItems(chain, budget);
    SevenZipResult extracted = extractWithinBudget(sevenZip, raw, mount.mountPoint, budget);
    return Extraction{std::move(chain), std::move(extracted), std::move(itemsListed), std::nullopt};
}

constexpr const char* kCallerEnded = "the process that asked for the image has ended";

}  // namespace

int attach(const std::string& image, bool plist, const std::optional<ProcessIdentity>& owner,
           const StartingParent& parent, std::ostream& out, std::ostream& err) {
    // Only a named owner ties the mount's life to a process (MountRoot.h):
    // a parent may be a short-lived wrapper.
    const Caller caller(owner, parent);
    std::optional<Mount> mount;
    std::optional<MountRoot> root;
    try {
        // Nothing is made for a caller that is already gone.
        if (caller.hasEnded()) throw AttachFailure(kCallerEnded);
        const fs::path imagePath = fs::absolute(image);
        struct stat st {};
        if (::stat(imagePath.c_str(), &st) != 0) throw AttachFailure(std::strerror(errno));
        if (!S_ISREG(st.st_mode)) throw AttachFailure(kNotRecognized);
        // The bytes the image file takes on disk: a sparse file's holes
        // hold nothing.
        const auto imageBytes = std::min(static_cast<std::uint64_t>(st.st_size),
                                         static_cast<std::uint64_t>(st.st_blocks) * 512);
        WriteBudget budget(writeAllowance(imageBytes));

        const auto sevenZip = SevenZip::locate();
        if (!sevenZip) throw AttachFailure("7-Zip (7zz or 7z) is not installed");
        root = MountRoot::fromEnvironment();

        // 7-Zip extracts into the container's staging folder and reports
        // what it opened; what is not a disk image is refused then.
        root->removeStale();
        mount = root->createStaging(owner, imagePath);
        const fs::path staging = mount->mountPoint;
        std::optional<Extraction> extraction;
        // A one-partition image is decoded here, straight into the volume's
        // extraction. What cannot be read so goes through 7-Zip, which also
        // reports what is wrong with an image.
        const auto partitions = readUdifPartitions(imagePath);
        if (partitions && chunksShareData(*partitions)) {
            throw AttachFailure("damaged image: chunks share their compressed data");
        }
        const bool compressed = partitions && std::any_of(partitions->begin(), partitions->end(),
                                                          [](const UdifPartition& p) { return p.compressed; });
        if (partitions && partitions->size() == 1) {
            extraction = extractDecoded(imagePath, staging, partitions->front(), budget);
        }
        if (!extraction && compressed) extraction = extractThroughRawPartition(*sevenZip, imagePath, *mount, budget);
        if (!extraction) extraction = extractDirectly(*sevenZip, imagePath, staging, budget);
        const ImageListing& listing = extraction->chain;
        const SevenZipResult& extracted = extraction->extracted;
        const SevenZipResult& itemsListed = extraction->itemsListed;
        if (listing.archives.empty() || !isDiskImageType(listing.archives.front().type)) {
            throw AttachFailure(kNotRecognized);
        }
        if (extracted.status > 1) {
            if (extracted.ranOutOfSpace()) noSpaceLeft(root->path());
            const std::string message = extracted.firstErrorMessage();
            throw AttachFailure(message.empty() ? kNotRecognized : message);
        }
        const ListedArchive& fileSystem = listing.archives.back();
        if (lowercase(fileSystem.type) == "dmg") throw AttachFailure("no mountable file systems");

        if (extraction->streamedItems) {
            completeVolumeTree(staging, *extraction->streamedItems);
        } else {
            const ImageListing items = parseImageListing(itemsListed.output);
            if (itemsListed.status != 0 || items.archives.empty()) {
                const std::string message = itemsListed.firstErrorMessage();
                throw AttachFailure(message.empty() ? "the image's items could not be listed" : message);
            }
            completeVolumeTree(staging, items.archives.back().items);
        }
        markPhase("tree.end");
        root->finishMount(*mount, fileSystem.volumeName.value_or(imagePath.stem().string()), imagePath);

        const auto entities = entitiesFor(listing, *mount);
        std::ostringstream answer;
        if (plist) {
            answer << propertyList(entities).xmlData();
        } else {
            printTable(entities, answer);
        }
        // A mount nobody asks for any more, or whose answer does not reach
        // its caller, is not left behind. Once written, the answer is the
        // caller's, whatever becomes of it.
        if (caller.hasEnded()) throw AttachFailure(kCallerEnded);
        errno = 0;
        out << answer.str() << std::flush;
        if (!out) {
            const int error = errno;
            out.clear();
            if (error == EPIPE) throw AttachFailure(kCallerEnded);
            throw AttachFailure(std::string("its answer could not be written: ") +
                                (error != 0 ? std::strerror(error) : "output error"));
        }
        return 0;
    } catch (const std::exception& error) {
        if (mount) {
            try {
                FileManager().removeItem(mount->container);
            } catch (const std::exception&) {
                // The attach error is the one to report.
            }
        }
        if (root) root->removeIfEmpty();
        err << "hdiutil: attach failed - " << error.what() << '\n';
        return 1;
    }
}

}  // namespace nvk::hdiutil
