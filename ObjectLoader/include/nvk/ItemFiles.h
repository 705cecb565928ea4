#pragma once
// The one implementation behind the plain and the sealed loader, split so
// that only the item's coding is a template: ItemFiles (compiled once in
// the library) names, reads, writes, seals and removes the files and runs
// the coders; ItemFilesLoader<Item> turns an item into a coding callback
// and back. The loaders' headers thus pull in neither the coders, the
// cipher nor the logs.
//
// An ItemFiles is shared by the copies of a loader and may be used from
// several threads at once (writes reuse one buffer while it is free).

#include "nvk/Codable.h"
#include "nvk/ObjectLoader.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nvk {

class ObjectLoaderEncryptionKeyStore;

namespace object_loader {

// One item for the encoder: item is handed back to encode.
struct ItemEncoding {
    const void* item;
    void (*encode)(const void* item, Encoder& encoder);
};

// Where decoded items go: sink is handed back to decode, which decodes one
// item and stores it; a decoding error it throws meets the policy.
struct ItemDecoding {
    void* sink;
    void (*decode)(void* sink, Decoder& decoder);
};

class ItemFiles {
public:
    virtual ~ItemFiles() = default;
    // Encodes (seals) and writes "<filename>.<extension>".
    virtual void persist(const std::string& filename, ItemEncoding item) const = 0;
    // Decodes the file of filename into the sink, unless it is missing or
    // does not decode.
    virtual void load(const std::string& filename, ItemDecoding into) const = 0;
    // Decodes every item file into the sink, in name order.
    virtual void loadAll(ItemDecoding into) const = 0;
    // The names of the item files without the extension, in name order.
    virtual std::vector<std::string> itemNames() const = 0;
    virtual void remove(const std::string& filename) const = 0;
    virtual void removeAll() const = 0;
};

// The plain files (nvk/UnencryptedObjectLoader.h): property-list or JSON
// coding; main-thread use is always reported.
std::shared_ptr<const ItemFiles> makePlainItemFiles(const URL& directory, ObjectLoaderDecodingFailurePolicy policy,
                                                    bool usesPropertyListCoding, std::string fileExtension,
                                                    const std::string& typeName);
// The sealed files (nvk/EncryptedObjectLoader.h); reads the key or makes
// and saves one, and throws as the sealed loader's initializer does.
std::shared_ptr<const ItemFiles> makeSealedItemFiles(const URL& directory, ObjectLoaderDecodingFailurePolicy policy,
                                                     std::shared_ptr<const ObjectLoaderEncryptionKeyStore> keyStore,
                                                     std::string keyName, bool assertOnMainThreadAccess,
                                                     const std::string& typeName);

// Logs "Failed to decode filename as item ID" on the "object-loader" log.
void reportUndecodableFilename(const std::exception_ptr& error);

template <class Item>
ItemEncoding encodingOf(const Item& item) {
    return {&item, [](const void* value, Encoder& encoder) {
                CodingTraits<Item>::encode(*static_cast<const Item*>(value), encoder);
            }};
}

template <class Item>
ItemDecoding decodingInto(std::optional<Item>& item) {
    return {&item, [](void* sink, Decoder& decoder) {
                static_cast<std::optional<Item>*>(sink)->emplace(CodingTraits<Item>::decode(decoder));
            }};
}

template <class Item>
ItemDecoding decodingInto(std::vector<Item>& items) {
    return {&items, [](void* sink, Decoder& decoder) {
                static_cast<std::vector<Item>*>(sink)->push_back(CodingTraits<Item>::decode(decoder));
            }};
}

// ObjectLoader<Item> over shared item files.
template <class Item>
    requires Codable<Item> && FilenameConvertible<ItemID<Item>>
class ItemFilesLoader : public ObjectLoader<Item> {
public:
    using ID = ItemID<Item>;

    void persist(const Item& item) const override { files_->persist(filename(item.id()), encodingOf(item)); }

    std::optional<Item> loadItem(const ID& id) const override {
        std::optional<Item> item;
        files_->load(filename(id), decodingInto(item));
        return item;
    }

    std::vector<Item> loadItems() const override {
        std::vector<Item> items;
        files_->loadAll(decodingInto(items));
        return items;
    }

    std::set<ID> loadItemIDs() const override {
        std::set<ID> ids;
        for (const auto& name : files_->itemNames()) {
            try {
                ids.insert(FilenameStringConvertible<ID>::fromFilenameValue(name));
            } catch (...) {
                reportUndecodableFilename(std::current_exception());
            }
        }
        return ids;
    }

    void deleteItemWithID(const ID& id) const override { files_->remove(filename(id)); }
    void deleteAllItems() const override { files_->removeAll(); }

    explicit ItemFilesLoader(std::shared_ptr<const ItemFiles> files) : files_(std::move(files)) {}

private:
    static std::string filename(const ID& id) { return FilenameStringConvertible<ID>::filenameValue(id); }

    std::shared_ptr<const ItemFiles> files_;
};

}  // namespace object_loader

}  // namespace nvk
