#pragma once
// One value kept under a fixed file name in a loader of many items.
//
// SingleObjectItemWrapper<T> is the item type that makes this possible: it
// codes as the bare value (the file holds exactly what T writes; the file
// name is never stored), and its identifier is the tagged file name. Asking
// a decoded wrapper (which has no file name) for its identifier is reported
// as an assertion failure on the "object-loader" log and gives "item".
//
// SingleItemObjectLoader<T> reads, writes and deletes the one file; it has
// no lock and relies on its owner (SingleFileBackedCache) to order calls.
// Errors of the underlying loader pass unchanged.

#include "nvk/ObjectLoader.h"
#include "nvk/UnqualifiedTypeName.h"

#include <memory>
#include <optional>
#include <string>

namespace nvk {

namespace object_loader {

// The assertion failures of the two types below, on the "object-loader"
// log: a decoded wrapper's identifier asked for, and a blank file name.
void reportIDOfDecodedWrapper(const std::string& wrapperTypeName);
void reportIfBlankFilename(const std::string& filename);

}  // namespace object_loader

template <class T>
struct SingleObjectItemWrapper {
    using ID = Tagged<SingleObjectItemWrapper, std::string>;

    T item;
    std::optional<std::string> filename;

    ID id() const {
        if (!filename) {
            object_loader::reportIDOfDecodedWrapper(unqualifiedTypeName<SingleObjectItemWrapper>());
            return ID("item");
        }
        return ID(*filename);
    }

    static SingleObjectItemWrapper decode(Decoder& decoder) {
        return {decoder.singleValueContainer().template decode<T>(), std::nullopt};
    }
    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(item); }
};

template <class T>
class SingleItemObjectLoader {
public:
    using Wrapper = SingleObjectItemWrapper<T>;

    SingleItemObjectLoader(std::shared_ptr<const ObjectLoader<Wrapper>> loader, std::string filename)
        : loader_(std::move(loader)), filename_(std::move(filename)) {
        object_loader::reportIfBlankFilename(filename_);
    }

    const std::string& filename() const { return filename_; }

    std::optional<T> loadItem() const {
        auto wrapper = loader_->loadItem(typename Wrapper::ID(filename_));
        if (!wrapper) return std::nullopt;
        return std::move(wrapper->item);
    }
    void persist(const T& value) const { loader_->persist(Wrapper{value, filename_}); }
    void deleteItem() const { loader_->deleteItemWithID(typename Wrapper::ID(filename_)); }

private:
    std::shared_ptr<const ObjectLoader<Wrapper>> loader_;
    std::string filename_;
};

}  // namespace nvk
