#pragma once
// One value in one file behind an actor (`SingleFileBackedCache`): the
// operations run one at a time on the cache's serial executor; with the
// memory cache on, the last value read or written is kept under the one
// key and the file is read only while memory holds nothing. Errors of the
// loader are thrown and leave memory unchanged.
//
// Callers hold the cache by shared_ptr while they await it.

#include "nvk/CacheOperations.h"
#include "nvk/MemoryCache.h"
#include "nvk/SingleItemObjectLoader.h"

#include <functional>
#include <memory>

namespace nvk {

// The only key of a single-value memory cache; all values are equal.
template <class T>
struct UniqueCacheKey {
    friend bool operator==(const UniqueCacheKey&, const UniqueCacheKey&) = default;
};

}  // namespace nvk

template <class T>
struct std::hash<nvk::UniqueCacheKey<T>> {
    std::size_t operator()(const nvk::UniqueCacheKey<T>&) const noexcept { return 0; }
};

namespace nvk {

template <class T>
class SingleFileBackedCache {
public:
    SingleFileBackedCache(std::shared_ptr<const SingleItemObjectLoader<T>> objectLoader, bool usesInMemoryCache)
        : executor_(SerialExecutor::make("com.norvik.SingleFileBackedCache")),
          objectLoader_(std::move(objectLoader)),
          inMemoryCache_(usesInMemoryCache ? std::make_shared<MemoryCache<UniqueCacheKey<T>, T>>(false) : nullptr) {}

    Async<std::optional<T>> object() {
        return object_loader::runOn<std::optional<T>>(executor_, [this] {
            if (inMemoryCache_) {
                if (auto cached = inMemoryCache_->value(cacheKey_)) return cached;
            }
            std::optional<T> value = objectLoader_->loadItem();
            if (inMemoryCache_) inMemoryCache_->assign(cacheKey_, value);
            return value;
        });
    }

    Async<void> setObject(T value) {
        return object_loader::runOn<void>(executor_, [this, value = std::move(value)] {
            objectLoader_->persist(value);
            if (inMemoryCache_) inMemoryCache_->setValue(value, cacheKey_);
        });
    }

    Async<void> removeObject() {
        return object_loader::runOn<void>(executor_, [this] {
            objectLoader_->deleteItem();
            if (inMemoryCache_) inMemoryCache_->removeValue(cacheKey_);
        });
    }

private:
    std::shared_ptr<SerialExecutor> executor_;
    std::shared_ptr<const SingleItemObjectLoader<T>> objectLoader_;
    std::shared_ptr<MemoryCache<UniqueCacheKey<T>, T>> inMemoryCache_;
    UniqueCacheKey<T> cacheKey_;
};

}  // namespace nvk
