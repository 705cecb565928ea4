#pragma once
// Per-user and per-account dependency containers, and the wrapper through
// which main-thread services are registered.
//
// UserContainer and AccountContainer each own a new container manager whose
// default scope is the process-wide user scope or account scope (cached
// scopes), so every user and every (user, account) pair gets its own
// instances of the services registered without a scope, released with the
// container. Containers compare by identity.
//
// Live containers are tracked in two process-wide sets. Creating an
// account container whose (user, account) pair is already live writes one
// fault entry to the unified log (subsystem "com.norvik.core", category
// "AccountContainer"), then creates it anyway; the entry is written under
// the registry lock. Releasing removes the pair (sets, not counts).
//
// MainActorFactoryWrapper holds a factory and builds its product on the
// first read of value(), which must happen on the main thread; the wrapper
// itself may be made and passed around on any thread. Main-thread services
// are registered as wrappers (mainActorRegistration, or
// mainActorParameterRegistration for a factory that takes a parameter), so
// the container caches the wrapper by the registration's scope and the
// first main-thread read of mainActorValue builds the service.

#include "nvk/Container.h"
#include "nvk/Factory.h"
#include "nvk/ParameterFactory.h"
#include "nvk/Scope.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace nvk {

const std::shared_ptr<const Scope>& accountScope();
const std::shared_ptr<const Scope>& userScope();
// For application-wide registrations that want a cached lifetime.
const std::shared_ptr<const Scope>& sharedCachedScope();

class AccountContainer {
public:
    AccountContainer(std::string accountIdentifier, std::string userIdentifier);
    ~AccountContainer();
    AccountContainer(const AccountContainer&) = delete;
    AccountContainer& operator=(const AccountContainer&) = delete;

    const std::string& accountIdentifier() const { return accountIdentifier_; }
    const std::string& userIdentifier() const { return userIdentifier_; }
    const Container& container() const { return container_; }
    ContainerManager& manager() const { return container_.manager(); }

    friend bool operator==(const AccountContainer& a, const AccountContainer& b) { return &a == &b; }

private:
    std::string accountIdentifier_;
    std::string userIdentifier_;
    Container container_;
};

class UserContainer {
public:
    explicit UserContainer(std::string userIdentifier);
    ~UserContainer();
    UserContainer(const UserContainer&) = delete;
    UserContainer& operator=(const UserContainer&) = delete;

    const std::string& userIdentifier() const { return userIdentifier_; }
    const Container& container() const { return container_; }
    ContainerManager& manager() const { return container_.manager(); }

    friend bool operator==(const UserContainer& a, const UserContainer& b) { return &a == &b; }

private:
    std::string userIdentifier_;
    Container container_;
};

template <class T>
class MainActorFactoryWrapper {
public:
    explicit MainActorFactoryWrapper(std::function<T()> factory) : factory_(std::move(factory)) {}

    // Main thread only: builds the product once, on the first read.
    const T& value() {
        if (!value_) value_.emplace(factory_());
        return *value_;
    }

private:
    std::function<T()> factory_;
    std::optional<T> value_;
};

template <class T>
using MainActorRegistration = Factory<std::shared_ptr<MainActorFactoryWrapper<T>>>;

// A registration whose product is a new wrapper around factory.
template <class T>
MainActorRegistration<T> mainActorRegistration(const Container& container, std::string key,
                                               std::function<T()> factory) {
    return MainActorRegistration<T>(container, std::move(key), [factory = std::move(factory)] {
        return std::make_shared<MainActorFactoryWrapper<T>>(factory);
    });
}

// Main thread: resolves the registration and reads the wrapper's value.
template <class T>
T mainActorValue(const MainActorRegistration<T>& registration) {
    return registration.resolve()->value();
}

// Overrides the registration with a wrapper around factory.
template <class T>
void registerMainActor(const MainActorRegistration<T>& registration, std::function<T()> factory) {
    registration.registerFactory(
        [factory = std::move(factory)] { return std::make_shared<MainActorFactoryWrapper<T>>(factory); });
}

template <class P, class T>
using MainActorParameterRegistration = ParameterFactory<P, std::shared_ptr<MainActorFactoryWrapper<T>>>;

namespace detail {
template <class P, class T>
std::function<std::shared_ptr<MainActorFactoryWrapper<T>>(const P&)> mainActorWrapping(
    std::function<T(const P&)> factory) {
    return [factory = std::move(factory)](const P& parameter) {
        return std::make_shared<MainActorFactoryWrapper<T>>([factory, parameter] { return factory(parameter); });
    };
}
}  // namespace detail

// A registration whose product for parameter p is a new wrapper around
// factory(p).
template <class P, class T>
MainActorParameterRegistration<P, T> mainActorParameterRegistration(const Container& container, std::string key,
                                                                    std::function<T(const P&)> factory) {
    return MainActorParameterRegistration<P, T>(container, std::move(key),
                                                detail::mainActorWrapping<P, T>(std::move(factory)));
}

// Main thread: resolves the registration for parameter and reads the
// wrapper's value.
template <class P, class T>
T mainActorValue(const MainActorParameterRegistration<P, T>& registration,
                 const std::type_identity_t<P>& parameter) {
    return registration.resolve(parameter)->value();
}

// Overrides the registration, for every parameter, with wrappers around
// factory.
template <class P, class T>
void registerMainActor(const MainActorParameterRegistration<P, T>& registration,
                       std::function<T(const P&)> factory) {
    registration.registerFactory(detail::mainActorWrapping<P, T>(std::move(factory)));
}

}  // namespace nvk
