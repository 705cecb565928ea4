#pragma once
// The one-file-per-item store contract (`ObjectLoader`): every item of one
// codable, identifiable type lives in its own file, named after the item's
// identifier, directly inside one directory.
//
// An item type is identifiable through a member function id() whose result
// type (ItemID<Item>) is FilenameConvertible. Loaders are abstract
// classes over Item (held as std::shared_ptr<const ObjectLoader<Item>> by
// the caches) and every operation blocks on the file system on the
// caller's thread; they hold no lock and expect their owner to order calls
// (the file-backed caches put them on a serial executor).
//
// Item files (every loader): "<filenameValue>.<extension>" directly inside
// the directory. A file name that is empty of meaning as one path component
// ("/" or a NUL anywhere, or exactly "." or "..") is refused, since
// identifiers can come from servers: persist and delete fail with
// fileWriteInvalidFileName (514) and loadItem with fileReadInvalidFileName
// (258); every other name is used byte for byte. Files are written to a
// hidden temporary file in the same directory and renamed over the item, so
// a reader, a crash or a kill meets the old or the new content, never a
// mix (a kill may leave the hidden ".<name>.<random>.tmp" file behind; it
// is never listed). Only regular files are read (a link or a directory in
// an item's place is a read error), up to 64 MiB: a larger file can never
// become an item and meets the decoding-failure policy, and an item whose
// file would be larger is not written (fileWriteUnknown, 512).
//
// Loaders keep the file work and the coders in the library: the templates
// only hand the item's coding over (nvk/ItemFiles.h).

#include "nvk/FilenameStringConvertible.h"
#include "nvk/URL.h"

#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace nvk {

template <class Item>
using ItemID = std::remove_cvref_t<decltype(std::declval<const Item&>().id())>;

// What a loader does with an item file that it read but could not turn into
// an item (`ObjectLoaderDecodingFailurePolicy`).
class ObjectLoaderDecodingFailurePolicy {
public:
    // Moved into the directory under its own name (replacing a file there).
    struct Quarantine {
        URL directory;
    };
    struct Delete {};
    struct Keep {};

    static ObjectLoaderDecodingFailurePolicy quarantine(URL directory) {
        return {std::in_place_type<Quarantine>, Quarantine{std::move(directory)}};
    }
    static ObjectLoaderDecodingFailurePolicy deleteFile() { return {std::in_place_type<Delete>, Delete{}}; }
    static ObjectLoaderDecodingFailurePolicy keep() { return {std::in_place_type<Keep>, Keep{}}; }

    using Storage = std::variant<Quarantine, Delete, Keep>;
    const Storage& storage() const noexcept { return storage_; }

    ObjectLoaderDecodingFailurePolicy(Storage storage) : storage_(std::move(storage)) {}

private:
    // Made in place: GCC takes a moved variant's other members for read.
    template <class Alternative>
    ObjectLoaderDecodingFailurePolicy(std::in_place_type_t<Alternative> type, Alternative value)
        : storage_(type, std::move(value)) {}

    Storage storage_;
};

template <class Item>
class ObjectLoader {
public:
    using ID = ItemID<Item>;

    virtual ~ObjectLoader() = default;

    // Encodes one item and writes its file.
    virtual void persist(const Item& item) const = 0;
    // Each in order; the first error ends the call (earlier files stay).
    virtual void persistItems(const std::vector<Item>& items) const {
        for (const auto& item : items) persist(item);
    }
    // The item of one identifier, or none when it has no file.
    virtual std::optional<Item> loadItem(const ID& id) const = 0;
    // Every item of the directory, in listing order.
    virtual std::vector<Item> loadItems() const = 0;
    // The identifiers the directory's file names spell (no file is read).
    virtual std::set<ID> loadItemIDs() const = 0;
    // `delete`: the file of the item's identifier.
    void deleteItem(const Item& item) const { deleteItemWithID(item.id()); }
    // `deleteItem`: a missing file is no error.
    virtual void deleteItemWithID(const ID& id) const = 0;
    virtual void deleteAllItems() const = 0;
};

}  // namespace nvk
