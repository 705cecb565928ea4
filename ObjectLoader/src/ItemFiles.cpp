#include "nvk/ItemFiles.h"

#include "nvk/AESGCM.h"
#include "nvk/CocoaError.h"
#include "nvk/EncryptedObjectLoader.h"
#include "nvk/ItemFileIO.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/Log.h"
#include "nvk/MainExecutor.h"
#include "nvk/PropertyListCoders.h"
#include "nvk/PropertyListData.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace nvk::object_loader {

namespace {

// The item being encoded, as a value the coders take.
struct ErasedEncodable {
    ItemEncoding item;
    void encode(Encoder& encoder) const { item.encode(item.item, encoder); }
};

// The coders construct the decoded value themselves, so the sink travels
// beside them: set for the length of one decode on this thread.
thread_local const ItemDecoding* currentDecoding = nullptr;

struct ErasedDecodable {
    static ErasedDecodable decode(Decoder& decoder) {
        currentDecoding->decode(currentDecoding->sink, decoder);
        return {};
    }
};

class ItemCoder {
public:
    explicit ItemCoder(bool propertyList) : propertyList_(propertyList) {
        json_.encoder.keyEncodingStrategy = KeyEncodingStrategy::convertToSnakeCase;
        json_.decoder.keyDecodingStrategy = KeyDecodingStrategy::convertFromSnakeCase;
    }

    // Assigns the encoded item to bytes (a property list reuses its storage).
    void encode(ItemEncoding item, std::string& bytes) const {
        const ErasedEncodable value{item};
        if (propertyList_) {
            writePropertyListData(plist_.encoder.encodeToPropertyList(value), plist_.encoder.outputFormat, bytes);
        } else {
            bytes = json_.encoder.encode(value);
        }
    }

    void decode(std::string_view bytes, const ItemDecoding& into) const {
        const ItemDecoding* outer = std::exchange(currentDecoding, &into);
        struct Restore {
            const ItemDecoding* outer;
            ~Restore() { currentDecoding = outer; }
        } restore{outer};
        if (propertyList_) {
            (void)plist_.decoder.decode<ErasedDecodable>(bytes);
        } else {
            (void)json_.decoder.decode<ErasedDecodable>(bytes);
        }
    }

private:
    bool propertyList_;
    struct {
        PropertyListEncoder encoder;
        PropertyListDecoder decoder;
    } plist_;
    struct {
        JSONEncoder encoder;
        JSONDecoder decoder;
    } json_;
};

// The key of one entry, shared by the copies of a loader.
class SealingKey {
public:
    SealingKey(std::shared_ptr<const ObjectLoaderEncryptionKeyStore> store, std::string entryName)
        : store_(std::move(store)), entryName_(std::move(entryName)) {}

    // The key in memory, else the stored one, else a new one saved first.
    SymmetricKey current() {
        std::lock_guard lock(mutex_);
        if (key_) return *key_;
        if (auto stored = store_->getEntry(entryName_)) {
            key_.emplace(std::move(*stored));
            return *key_;
        }
        SymmetricKey fresh = SymmetricKey::generate(256);
        if (!store_->setEntry(fresh.bytes(), entryName_)) {
            raise(EncryptedObjectLoaderError{EncryptedObjectLoaderError::Code::unableToSaveKey});
        }
        key_ = fresh;
        return fresh;
    }

    // Deletes the entry and forgets the key; false when the store refused
    // (the key is kept then).
    bool deleteStoredKey() {
        std::lock_guard lock(mutex_);
        if (!store_->deleteEntry(entryName_)) return false;
        key_.reset();
        return true;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const ObjectLoaderEncryptionKeyStore> store_;
    std::string entryName_;
    std::optional<SymmetricKey> key_;
};

// Items up to this size are encoded and sealed in a buffer the store keeps
// between writes. Otherwise every write allocates item-sized buffers and
// frees them, and glibc hands the top of the heap back to the kernel after
// each write and faults it in again on the next: on a virtual machine the
// TLB flush of that trim costs more than sealing the item.
constexpr std::size_t kKeptWriteBufferBytes = 2u << 20;

// The store's buffer while no other write holds it, else one of its own.
class WriteBuffer {
public:
    WriteBuffer(std::mutex& mutex, std::string& kept) : lock_(mutex, std::try_to_lock), kept_(kept) {}
    ~WriteBuffer() {
        if (lock_ && kept_.capacity() > kKeptWriteBufferBytes) std::string().swap(kept_);
    }
    WriteBuffer(const WriteBuffer&) = delete;
    WriteBuffer& operator=(const WriteBuffer&) = delete;

    std::string& bytes() { return lock_ ? kept_ : own_; }

private:
    std::unique_lock<std::mutex> lock_;
    std::string& kept_;
    std::string own_;
};

template <std::size_t N>
std::string_view bytesOf(const std::array<std::uint8_t, N>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), N};
}

class ItemFileStore final : public ItemFiles {
public:
    ItemFileStore(const URL& directory, ObjectLoaderDecodingFailurePolicy policy, bool propertyList,
                  std::string fileExtension, const Log& log, bool reportsMainThreadUse,
                  std::unique_ptr<SealingKey> key)
        : directory_(directory.path()),
          fileExtension_(std::move(fileExtension)),
          log_(log),
          reportsMainThreadUse_(reportsMainThreadUse),
          policy_(std::move(policy)),
          coder_(propertyList),
          key_(std::move(key)) {
        // A folder made looser by an older version is closed to others
        // before anything is written into it.
        makePrivateDirectory(directory_);
    }

    void persist(const std::string& filename, ItemEncoding item) const override {
        if (reportsMainThreadUse_) reportMainThreadUse(NVK_LOG_SITE("persist(item:)"));
        const Path file = filePath(directory_, filename, fileExtension_, true);
        WriteBuffer buffer(writeBufferMutex_, writeBuffer_);
        std::string& content = buffer.bytes();
        coder_.encode(item, content);
        if (!key_) {
            refuseUnreadableSize(file, content.size());
            writeItemFile(file, content);
            return;
        }
        // Sealed in place and written as nonce ‖ ciphertext ‖ tag: no
        // second item-sized buffer.
        refuseUnreadableSize(file, content.size() + AESGCM::overheadByteCount);
        const AESGCM::SealedBoxFrame frame = AESGCM::sealInPlace(content, key_->current());
        writeItemFile(file, {bytesOf(frame.nonce), content, bytesOf(frame.tag)});
    }

    void load(const std::string& filename, ItemDecoding into) const override {
        const Path file = filePath(directory_, filename, fileExtension_, false);
        std::optional<std::string> bytes;
        try {
            bytes = readWithinBound(file);
        } catch (const Error& error) {
            if (isNoSuchFile(error)) return;
            throw;
        }
        if (bytes) decodeFile(file, std::move(*bytes), into);
    }

    void loadAll(ItemDecoding into) const override {
        if (reportsMainThreadUse_) reportMainThreadUse(NVK_LOG_SITE("loadItems()"));
        for (const auto& file : itemFilePaths(directory_, fileExtension_)) {
            if (auto bytes = readWithinBound(file)) decodeFile(file, std::move(*bytes), into);
        }
    }

    std::vector<std::string> itemNames() const override {
        std::vector<std::string> names;
        for (const auto& file : itemFilePaths(directory_, fileExtension_)) names.push_back(filenameStem(file));
        return names;
    }

    // The file, then the temporary copies of its writes that a kill
    // interrupted (each a whole copy of the item); a write still under way
    // keeps its copy. The last failure is thrown once all were tried.
    void remove(const std::string& filename) const override {
        const Path file = filePath(directory_, filename, fileExtension_, true);
        removeItemFile(file);
        std::vector<Path> leftovers;
        try {
            leftovers = temporaryFilePaths(file);
        } catch (const Error& error) {
            if (isNoSuchFile(error)) return;  // no directory, no copies
            throw;
        }
        if (auto error = removeEachRemembering(leftovers, removeLeftoverTemporary)) error->raise();
    }

    // The key first, so that a wipe drops it even when the folder cannot be
    // listed (that listing error is then thrown); then the files, with the
    // temporary copies of writes a kill interrupted (they hold items too).
    void removeAll() const override {
        ErrorPtr last;
        if (key_ && !key_->deleteStoredKey()) {
            last = makeError(EncryptedObjectLoaderError{EncryptedObjectLoaderError::Code::unableToDeleteKey});
            log_.error("Failed to delete key from key store", {.error = last});
        }
        const auto files = itemFilePaths(directory_, fileExtension_);
        if (auto error = removeEachRemembering(files, removeItemFile)) last = std::move(error);
        if (auto error = removeEachRemembering(temporaryFilePaths(directory_, fileExtension_), removeLeftoverTemporary)) {
            last = std::move(error);
        }
        if (last) last->raise();
    }

    // Reads the key once, as the sealed loader's initializer does.
    void readKey() const { (void)key_->current(); }

private:
    // Removes every file, going on past failures; the last failure, if any.
    static ErrorPtr removeEachRemembering(const std::vector<Path>& files, void (*removeOne)(const Path&)) {
        ErrorPtr last;
        for (const auto& file : files) {
            try {
                removeOne(file);
            } catch (const Error& error) {
                last = error.clone();
            }
        }
        return last;
    }

    // The file's bytes, or none for a file too large to read: it can never
    // become an item, so it meets the policy as a file that does not decode
    // would, and the sealed loader throws as for a file that does not open.
    std::optional<std::string> readWithinBound(const Path& file) const {
        try {
            return readItemFile(file);
        } catch (const Error& error) {
            if (error.domain() != "NSCocoaErrorDomain" || error.code() != CocoaError::fileReadTooLarge) throw;
            removeMalformedItemIfNecessary(policy_, file, log_);
            if (key_) throw;
            return std::nullopt;
        }
    }

    // A file no read would take is not written: with the delete policy the
    // next read would remove it.
    static void refuseUnreadableSize(const Path& file, std::size_t size) {
        if (size > kMaxItemFileBytes) {
            throw fileError(CocoaError::fileWriteUnknown, file, "The item is too large to be stored.");
        }
    }

    void reportMainThreadUse(LogCallSite site) const {
        if (MainExecutor::isMainThread()) log_.assertionFailure("IO should happen off the main thread", {}, site);
    }

    // A sealed file that does not open meets the policy and its error is
    // thrown; content that does not decode meets the policy and gives no
    // item.
    void decodeFile(const Path& file, std::string bytes, const ItemDecoding& into) const {
        if (key_) {
            try {
                bytes = AESGCM::open(bytes, key_->current());
            } catch (const CryptoKitError& error) {
                // A key of the wrong size says nothing about the file: keep it.
                if (error.code() != CryptoKitError::incorrectKeySize) removeMalformedItemIfNecessary(policy_, file, log_);
                throw;
            }
        }
        try {
            coder_.decode(bytes, into);
        } catch (const Error&) {
            removeMalformedItemIfNecessary(policy_, file, log_);
        }
    }

    Path directory_;
    std::string fileExtension_;
    Log log_;
    bool reportsMainThreadUse_;
    ObjectLoaderDecodingFailurePolicy policy_;
    ItemCoder coder_;
    std::unique_ptr<SealingKey> key_;
    mutable std::mutex writeBufferMutex_;
    mutable std::string writeBuffer_;
};

std::string itemPrefix(const std::string& typeName) { return "[" + typeName + "] "; }

}  // namespace

std::shared_ptr<const ItemFiles> makePlainItemFiles(const URL& directory, ObjectLoaderDecodingFailurePolicy policy,
                                                    bool usesPropertyListCoding, std::string fileExtension,
                                                    const std::string& typeName) {
    return std::make_shared<const ItemFileStore>(directory, std::move(policy), usesPropertyListCoding,
                                                 std::move(fileExtension),
                                                 objectLoaderLog().withMessagePrefix(itemPrefix(typeName)), true,
                                                 nullptr);
}

std::shared_ptr<const ItemFiles> makeSealedItemFiles(const URL& directory, ObjectLoaderDecodingFailurePolicy policy,
                                                     std::shared_ptr<const ObjectLoaderEncryptionKeyStore> keyStore,
                                                     std::string keyName, bool assertOnMainThreadAccess,
                                                     const std::string& typeName) {
    auto store = std::make_shared<const ItemFileStore>(
        directory, std::move(policy), true, "data",
        encryptedObjectLoaderLog().withMessagePrefix(itemPrefix(typeName)), assertOnMainThreadAccess,
        std::make_unique<SealingKey>(std::move(keyStore), std::move(keyName)));
    store->readKey();
    return store;
}

void reportUndecodableFilename(const std::exception_ptr& error) {
    objectLoaderLog().error("Failed to decode filename as item ID", {.error = toError(error)});
}

void reportIDOfDecodedWrapper(const std::string& wrapperTypeName) {
    objectLoaderLog().assertionFailure(wrapperTypeName + ".id should not be queried for a value decoded from disk.");
}

void reportIfBlankFilename(const std::string& filename) {
    const bool blank =
        std::all_of(filename.begin(), filename.end(), [](unsigned char c) { return std::isspace(c) != 0; });
    if (blank) objectLoaderLog().assertionFailure("Filename cannot be empty");
}

}  // namespace nvk::object_loader
