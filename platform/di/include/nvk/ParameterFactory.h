#pragma once
// A registration whose factory takes one parameter. Resolving it with p
// returns the product for p (see Container.h for overrides and scopes):
//
//     ParameterFactory<std::string, std::shared_ptr<Inbox>> inbox(const Container& c) {
//         return ParameterFactory<std::string, std::shared_ptr<Inbox>>(
//             c, "inbox", [](const std::string& id) { return std::make_shared<Inbox>(id); });
//     }
//     auto mine = inbox(container)("A1");
//
// Without a scope every resolution calls the factory. With a scope the
// scope keeps one product per parameter value (parameters compared with <),
// so two parameters never share a product; the products live as long as the
// scope keeps the registration's (until the manager is released or reset,
// or an override is registered or removed). An override replaces the
// factory for every parameter.
//
// Thread safety as for Factory: the factory runs with no container-wide or
// registration-wide lock held; concurrent first resolvers of one parameter
// wait for one factory call. A factory that throws leaves nothing cached.

#include "nvk/Container.h"

#include <any>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>

namespace nvk {

namespace detail {

// What a scope keeps for a parameterised registration: its factory and the
// products made so far, one per parameter value.
template <class P, class T>
class ParameterProducts {
public:
    using Make = std::function<T(const P&)>;

    explicit ParameterProducts(Make make) : make_(std::move(make)) {}

    T product(const P& parameter) {
        std::shared_ptr<Slot> slot;
        {
            std::lock_guard guard(mutex_);
            auto& entry = slots_[parameter];
            if (!entry) entry = std::make_shared<Slot>();
            slot = entry;
        }
        std::lock_guard guard(slot->mutex);
        if (!slot->product) slot->product.emplace(make_(parameter));
        return *slot->product;
    }

private:
    struct Slot {
        std::mutex mutex;
        std::optional<T> product;
    };

    Make make_;
    std::mutex mutex_;
    std::map<P, std::shared_ptr<Slot>> slots_;
};

}  // namespace detail

template <class P, class T>
    requires std::totally_ordered<P> && std::copy_constructible<P>
class ParameterFactory {
public:
    using Parameter = P;
    using Product = T;
    using Make = std::function<T(const P&)>;

    template <class F>
        requires std::convertible_to<std::invoke_result_t<F&, const P&>, T>
    ParameterFactory(const Container& container, std::string key, F&& make)
        : container_(container),
          registration_{std::move(key), std::type_index(typeid(Products)), nullptr,
                        erase(Make(std::forward<F>(make)))} {}

    ParameterFactory singleton() const { return scope(Scope::singleton()); }
    ParameterFactory scope(std::shared_ptr<const Scope> scope) const {
        ParameterFactory copy = *this;
        copy.registration_.scope = std::move(scope);
        return copy;
    }

    T operator()(const P& parameter) const { return resolve(parameter); }
    T resolve(const P& parameter) const { return products()->product(parameter); }

    template <class F>
        requires std::convertible_to<std::invoke_result_t<F&, const P&>, T>
    void registerFactory(F&& make) const {
        container_.manager().registerOverride(registration_.key, registration_.type,
                                              erase(Make(std::forward<F>(make))));
    }

    void reset() const { container_.manager().removeOverride(registration_.key, registration_.type); }

    const std::string& key() const { return registration_.key; }
    const std::shared_ptr<const Scope>& declaredScope() const { return registration_.scope; }
    const Container& container() const { return container_; }

private:
    using Products = detail::ParameterProducts<P, T>;

    std::shared_ptr<Products> products() const {
        return std::any_cast<std::shared_ptr<Products>>(container_.manager().resolve(registration_));
    }

    static std::function<std::any()> erase(Make make) {
        return [make = std::move(make)]() -> std::any { return std::any(std::make_shared<Products>(make)); };
    }

    Container container_;
    detail::Registration registration_;
};

}  // namespace nvk
