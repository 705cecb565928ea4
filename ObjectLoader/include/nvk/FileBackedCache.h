#pragma once
// A loader behind an actor (`FileBackedCache`): every operation runs on the
// cache's own serial executor, so the loader's blocking file I/O runs off
// the caller's thread and never overlaps within one cache. With a memory
// cache (nvk/MemoryCache.h), the items read or written are kept in memory
// with the insertion-ordered identifiers they were stored under.
//
// The memory copy is complete when it is not empty and no entry has been
// dropped (the memory cache may drop entries at any time); while complete,
// loadObjects() and allObjectIDs() answer from memory without touching the
// disk (files added by someone else meanwhile are not seen). Otherwise they
// read the directory; loadObjects() then rebuilds the memory copy in the
// loader's order. object(for:) answers a memory hit at once and otherwise
// reads the one file; its errors are dropped (none). setObjects and
// replaceAllObjects go on past failures and throw the newest error at the
// end; every other failing operation leaves the memory copy as it was.
//
// Callers hold the cache by shared_ptr while they await it.

#include "nvk/CacheOperations.h"
#include "nvk/MemoryCache.h"
#include "nvk/ObjectLoader.h"

#include <memory>
#include <unordered_set>

namespace nvk {

template <class Item>
class FileBackedCache {
public:
    using ID = ItemID<Item>;
    using Memory = MemoryCache<ID, Item>;

    FileBackedCache(std::shared_ptr<const ObjectLoader<Item>> objectLoader, std::shared_ptr<Memory> inMemoryCache)
        : executor_(SerialExecutor::make("com.norvik.FileBackedCache")),
          objectLoader_(std::move(objectLoader)),
          inMemoryCache_(std::move(inMemoryCache)) {}
    FileBackedCache(std::shared_ptr<const ObjectLoader<Item>> objectLoader, bool usesInMemoryCache)
        : FileBackedCache(std::move(objectLoader), usesInMemoryCache ? std::make_shared<Memory>(false) : nullptr) {}

    Async<std::vector<Item>> loadObjects() {
        return object_loader::runOn<std::vector<Item>>(executor_, [this] {
            if (isMemoryComplete()) return cachedObjects();
            std::vector<Item> items = objectLoader_->loadItems();
            if (inMemoryCache_) {
                clearInMemoryCache();
                cachedItemIDs_.reserve(items.size());
                for (const auto& item : items) cacheObject(item);
            }
            return items;
        });
    }

    Async<std::set<ID>> allObjectIDs() {
        return object_loader::runOn<std::set<ID>>(executor_, [this] {
            if (!isMemoryComplete()) return objectLoader_->loadItemIDs();
            std::set<ID> ids;
            for (const auto& item : cachedObjects()) ids.insert(item.id());
            return ids;
        });
    }

    // Never throws: a failed read is none.
    Async<std::optional<Item>> object(ID id) {
        return object_loader::runOn<std::optional<Item>>(executor_, [this, id = std::move(id)]() -> std::optional<Item> {
            if (inMemoryCache_) {
                if (auto cached = inMemoryCache_->value(id)) return cached;
            }
            std::optional<Item> item;
            try {
                item = objectLoader_->loadItem(id);
            } catch (...) {
                return std::nullopt;
            }
            if (item) cacheObject(*item);
            return item;
        });
    }

    Async<void> setObject(Item item) {
        return object_loader::runOn<void>(executor_, [this, item = std::move(item)] { setObjectHere(item); });
    }

    Async<void> setObjects(std::vector<Item> items) {
        return object_loader::runOn<void>(executor_, [this, items = std::move(items)] {
            if (auto error = setObjectsHere(items)) error->raise();
        });
    }

    Async<void> replaceAllObjects(std::vector<Item> items) {
        return object_loader::runOn<void>(executor_, [this, items = std::move(items)] {
            const std::set<ID> stored = objectLoader_->loadItemIDs();
            std::set<ID> kept;
            for (const auto& item : items) kept.insert(item.id());
            ErrorPtr removalError;
            for (const auto& id : stored) {
                if (kept.contains(id)) continue;
                try {
                    removeObjectHere(id);
                } catch (...) {
                    removalError = toError(std::current_exception());
                }
            }
            if (auto error = setObjectsHere(items)) error->raise();
            if (removalError) removalError->raise();
        });
    }

    Async<void> removeObject(ID id) {
        return object_loader::runOn<void>(executor_, [this, id = std::move(id)] { removeObjectHere(id); });
    }

    Async<void> removeAllObjects() {
        return object_loader::runOn<void>(executor_, [this] {
            objectLoader_->deleteAllItems();
            clearInMemoryCache();
        });
    }

    // `cachedItemIDs`, in insertion order.
    Async<std::vector<ID>> cachedItemIDs() {
        return object_loader::runOn<std::vector<ID>>(executor_, [this] { return cachedItemIDs_; });
    }

    const std::shared_ptr<SerialExecutor>& executor() const { return executor_; }

private:
    std::vector<Item> cachedObjects() const {
        std::vector<Item> items;
        if (!inMemoryCache_) return items;
        items.reserve(cachedItemIDs_.size());
        for (const auto& id : cachedItemIDs_) {
            if (auto item = inMemoryCache_->value(id)) items.push_back(std::move(*item));
        }
        return items;
    }
    bool isMemoryComplete() const {
        if (!inMemoryCache_ || cachedItemIDs_.empty()) return false;
        for (const auto& id : cachedItemIDs_) {
            if (!inMemoryCache_->value(id)) return false;
        }
        return true;
    }
    void cacheObject(const Item& item) {
        if (!inMemoryCache_) return;
        ID id = item.id();
        inMemoryCache_->setValue(item, id);
        if (cachedIDSet_.insert(id).second) cachedItemIDs_.push_back(std::move(id));
    }
    void clearInMemoryCache() {
        if (!inMemoryCache_) return;
        inMemoryCache_->removeAll();
        cachedItemIDs_.clear();
        cachedIDSet_.clear();
    }
    void evictObject(const ID& id) {
        if (!inMemoryCache_) return;
        inMemoryCache_->removeValue(id);
        if (cachedIDSet_.erase(id) > 0) std::erase(cachedItemIDs_, id);
    }
    void setObjectHere(const Item& item) {
        objectLoader_->persist(item);
        cacheObject(item);
    }
    ErrorPtr setObjectsHere(const std::vector<Item>& items) {
        ErrorPtr last;
        for (const auto& item : items) {
            try {
                setObjectHere(item);
            } catch (...) {
                last = toError(std::current_exception());
            }
        }
        return last;
    }
    void removeObjectHere(const ID& id) {
        objectLoader_->deleteItemWithID(id);
        evictObject(id);
    }

    std::shared_ptr<SerialExecutor> executor_;
    std::shared_ptr<const ObjectLoader<Item>> objectLoader_;
    std::shared_ptr<Memory> inMemoryCache_;
    std::vector<ID> cachedItemIDs_;
    std::unordered_set<ID> cachedIDSet_;
};

}  // namespace nvk
