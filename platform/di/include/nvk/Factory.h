#pragma once
// One registration of a container: key, product type, factory and scope.
// A Factory is a cheap value made afresh by the function that declares the
// registration; calling it resolves the product (see Container.h).
//
// registerFactory() installs an override for the key in the container's
// manager and drops any product already held for it, so the next
// resolution, in this container, runs the override; reset() removes the
// override and the held products. Both are meant for start-up and tests.

#include "nvk/Container.h"

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>

namespace nvk {

template <class T>
class Factory {
public:
    using Product = T;
    using Make = std::function<T()>;

    template <class F>
        requires std::convertible_to<std::invoke_result_t<F&>, T>
    Factory(const Container& container, std::string key, F&& make)
        : container_(container),
          registration_{std::move(key), std::type_index(typeid(T)), nullptr,
                        erase(Make(std::forward<F>(make)))} {}

    // One product for the whole process.
    Factory singleton() const { return scope(Scope::singleton()); }
    // One product per container manager and scope object.
    Factory scope(std::shared_ptr<const Scope> scope) const {
        Factory copy = *this;
        copy.registration_.scope = std::move(scope);
        return copy;
    }

    T operator()() const { return resolve(); }
    T resolve() const { return std::any_cast<T>(container_.manager().resolve(registration_)); }

    template <class F>
        requires std::convertible_to<std::invoke_result_t<F&>, T>
    void registerFactory(F&& make) const {
        container_.manager().registerOverride(registration_.key, registration_.type,
                                              erase(Make(std::forward<F>(make))));
    }

    void reset() const {
        container_.manager().removeOverride(registration_.key, registration_.type);
    }

    const std::string& key() const { return registration_.key; }
    const std::shared_ptr<const Scope>& declaredScope() const { return registration_.scope; }
    const Container& container() const { return container_; }

private:
    static std::function<std::any()> erase(Make make) {
        return [make = std::move(make)]() -> std::any { return std::any(T(make())); };
    }

    Container container_;
    detail::Registration registration_;
};

}  // namespace nvk
