#pragma once
// The plain one-file-per-item store (`UnencryptedObjectLoader`): each file
// holds the item as its coder writes it and nothing else (no header,
// version or checksum). Property-list coding (the default) writes binary
// property lists; JSON coding writes UTF-8 JSON with snake-case keys and
// reads them back converted. See nvk/ObjectLoader.h for file naming,
// atomic writes and refused names.
//
// Errors keep the platform's domain and code. Thrown: encoding and writing
// errors; listing errors of loadItems, loadItemIDs and deleteAllItems; read
// errors inside loadItems (a file gone between listing and reading too);
// read errors other than no-such-file in loadItem; removal errors other
// than no-such-file (deleteAllItems removes what it can and throws the last
// one). Logged and absorbed: files that do not decode (the policy runs and
// the item is skipped), failures of the policy, file names that are no
// identifier. Main-thread use of persist and loadItems is reported as an
// assertion failure and still runs.
//
// A value type: copies share the coder objects and nothing else.

#include "nvk/DataCoders.h"
#include "nvk/ObjectLoader.h"
#include "nvk/UnqualifiedTypeName.h"

#include <memory>

namespace nvk {

template <class Item>
    requires Codable<Item> && FilenameConvertible<ItemID<Item>>
class UnencryptedObjectLoader final : public ObjectLoader<Item> {
public:
    using ID = ItemID<Item>;

    UnencryptedObjectLoader(const URL& directory, ObjectLoaderDecodingFailurePolicy policy,
                            bool usesPropertyListCoding = true, std::string fileExtension = "data")
        : directory_(directory.path()),
          fileExtension_(std::move(fileExtension)),
          log_(object_loader::objectLoaderLog().withMessagePrefix(object_loader::itemPrefix(unqualifiedTypeName<Item>()))),
          decoder_(makeDecoder(usesPropertyListCoding)),
          encoder_(makeEncoder(usesPropertyListCoding)),
          policy_(std::move(policy)) {}

    const std::filesystem::path& directory() const { return directory_; }
    const std::string& fileExtension() const { return fileExtension_; }
    const Log& log() const { return log_; }

    void persist(const Item& item) const override {
        object_loader::reportMainThreadUse(log_, NVK_LOG_SITE("persist(item:)"));
        const auto file = fileURL(item.id(), true);
        object_loader::writeItemFile(file, encoder_->encode(item));
    }

    std::optional<Item> loadItem(const ID& id) const override {
        try {
            return loadItemAt(fileURL(id, false));
        } catch (const Error& error) {
            if (object_loader::isNoSuchFile(error)) return std::nullopt;
            throw;
        }
    }

    std::vector<Item> loadItems() const override {
        object_loader::reportMainThreadUse(log_, NVK_LOG_SITE("loadItems()"));
        return object_loader::loadedItems<Item>(directory_, fileExtension_,
                                                [this](const auto& file) { return loadItemAt(file); });
    }

    std::set<ID> loadItemIDs() const override { return object_loader::itemIDs<ID>(directory_, fileExtension_); }

    void deleteItemWithID(const ID& id) const override { object_loader::removeItemFile(fileURL(id, true)); }

    void deleteAllItems() const override {
        ErrorPtr last;
        for (const auto& file : object_loader::itemFilePaths(directory_, fileExtension_)) {
            try {
                object_loader::removeItemFile(file);
            } catch (const Error& error) {
                last = error.clone();
            }
        }
        if (last) last->raise();
    }

    // The file of one identifier (refused names throw).
    std::filesystem::path fileURL(const ID& id, bool forWriting) const {
        return object_loader::filePath(directory_, FilenameStringConvertible<ID>::filenameValue(id), fileExtension_,
                                       forWriting);
    }

private:
    static std::shared_ptr<const DataDecoder> makeDecoder(bool propertyList) {
        if (propertyList) return std::make_shared<const DataDecoder>(PropertyListDecoder());
        JSONDecoder decoder;
        decoder.keyDecodingStrategy = KeyDecodingStrategy::convertFromSnakeCase;
        return std::make_shared<const DataDecoder>(std::move(decoder));
    }
    static std::shared_ptr<const DataEncoder> makeEncoder(bool propertyList) {
        if (propertyList) return std::make_shared<const DataEncoder>(PropertyListEncoder());
        JSONEncoder encoder;
        encoder.keyEncodingStrategy = KeyEncodingStrategy::convertToSnakeCase;
        return std::make_shared<const DataEncoder>(std::move(encoder));
    }

    // Reads and decodes one file; none (after the policy) when it does not
    // decode; read errors are thrown.
    std::optional<Item> loadItemAt(const std::filesystem::path& file) const {
        const std::string bytes = object_loader::readItemFile(file);
        try {
            return decoder_->template decode<Item>(bytes);
        } catch (const Error&) {
            object_loader::removeMalformedItemIfNecessary(policy_, file, log_);
            return std::nullopt;
        }
    }

    std::filesystem::path directory_;
    std::string fileExtension_;
    Log log_;
    std::shared_ptr<const DataDecoder> decoder_;
    std::shared_ptr<const DataEncoder> encoder_;
    ObjectLoaderDecodingFailurePolicy policy_;
};

}  // namespace nvk
