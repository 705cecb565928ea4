#pragma once
// Dependency containers. A container owns one ContainerManager, which holds
// the container's overriding registrations, the products of its cached
// scopes and its default scope. Container::shared() is the process-wide
// container; per-user and per-account containers are made by their owners
// with a cached default scope.
//
// Registrations are declared where their product is defined, as a function
// that builds a Factory (Factory.h) from a container, a key (the name of the
// declaring property, e.g. "appSessionID") and a factory function:
//
//     Factory<std::string> appSessionID(const Container& c = Container::shared()) {
//         return Factory<std::string>(c, "appSessionID", [] { ... }).singleton();
//     }
//     std::string id = appSessionID()();
//
// A registration whose factory takes a parameter is a ParameterFactory
// (ParameterFactory.h), resolved with the parameter.
//
// Resolution returns the product of the override registered under the key
// in this container if there is one, else of the registration's own
// factory, reusing a product its scope already holds. Products are looked up
// by key and type: the same key with another type is another product.
//
// Thread safety: every operation may be called from any thread. A factory
// runs with no container-wide lock held, so factories may resolve other
// registrations; the first resolution of a scoped product is guarded so that
// concurrent first resolvers wait for the one factory call and all get its
// product. A factory must not resolve its own key (that waits forever). A
// factory that throws leaves nothing cached; the exception reaches the
// resolver and the next resolution tries again.

#include "nvk/Scope.h"

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>

namespace nvk {

namespace detail {

// The type-erased form of a Factory, as the manager sees it.
struct Registration {
    std::string key;
    std::type_index type;
    // Null: the manager's default scope applies.
    std::shared_ptr<const Scope> scope;
    std::function<std::any()> make;
};

}  // namespace detail

class ContainerManager {
public:
    ContainerManager();
    ~ContainerManager();
    ContainerManager(const ContainerManager&) = delete;
    ContainerManager& operator=(const ContainerManager&) = delete;

    // The scope of registrations that declare none; null means unique.
    std::shared_ptr<const Scope> defaultScope() const;
    void setDefaultScope(std::shared_ptr<const Scope> scope);

    // Drops every override and every product of this manager's cached scopes.
    void reset();
    // Drops the cached products only; overrides stay.
    void resetCache();
    // Drops every singleton product of the process (tests).
    static void resetSingletons();

    // Used by Factory.
    std::any resolve(const detail::Registration& registration) const;
    void registerOverride(const std::string& key, std::type_index type, std::function<std::any()> make);
    void removeOverride(const std::string& key, std::type_index type);
    // Drops what any scope holds for (key, type): this manager's cached
    // products and the process-wide singleton.
    void resetProduct(const std::string& key, std::type_index type);

    struct State;

private:
    std::shared_ptr<State> state_;
};

class Container {
public:
    // A container with its own manager and no default scope.
    Container();
    explicit Container(std::shared_ptr<ContainerManager> manager);

    static const Container& shared();

    ContainerManager& manager() const { return *manager_; }
    const std::shared_ptr<ContainerManager>& managerPointer() const { return manager_; }

    friend bool operator==(const Container& a, const Container& b) { return a.manager_ == b.manager_; }

private:
    std::shared_ptr<ContainerManager> manager_;
};

}  // namespace nvk
