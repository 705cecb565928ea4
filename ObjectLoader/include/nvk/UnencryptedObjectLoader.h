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
// one). Logged and absorbed: files that do not decode or are above the read
// bound (the policy runs and the item is skipped), failures of the policy, file names that are no
// identifier. Main-thread use of persist and loadItems is reported as an
// assertion failure and still runs.
//
// A value type: copies share one ItemFiles (nvk/ItemFiles.h).

#include "nvk/ItemFiles.h"
#include "nvk/UnqualifiedTypeName.h"

#include <string>

namespace nvk {

template <class Item>
    requires Codable<Item> && FilenameConvertible<ItemID<Item>>
class UnencryptedObjectLoader final : public object_loader::ItemFilesLoader<Item> {
public:
    UnencryptedObjectLoader(const URL& directory, ObjectLoaderDecodingFailurePolicy policy,
                            bool usesPropertyListCoding = true, std::string fileExtension = "data")
        : object_loader::ItemFilesLoader<Item>(object_loader::makePlainItemFiles(
              directory, std::move(policy), usesPropertyListCoding, std::move(fileExtension),
              unqualifiedTypeName<Item>())) {}
};

}  // namespace nvk
