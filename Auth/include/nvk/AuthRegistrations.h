#pragma once
// Sign-in in the dependency container: the back-end ("auth0Auth") and the
// main-thread facade over it ("auth"), both singletons. Nothing in the
// installer resolves them.

#include "nvk/Auth.h"
#include "nvk/Auth0Auth.h"
#include "nvk/Container.h"
#include "nvk/Factory.h"
#include "nvk/Scopes.h"

#include <memory>

namespace nvk {

// "auth0Auth": the build's identity service, the credentials under
// "UserAccessTokenKey" in the app-group keychain, every credential
// accepted, automatic renewal everywhere but in the widgets extension.
Factory<std::shared_ptr<Auth0Auth>> auth0AuthRegistration(const Container& container = Container::shared());
// "auth": a main-thread wrapper whose value is the facade over the same
// container's "auth0Auth".
MainActorRegistration<std::shared_ptr<Auth>> authRegistration(const Container& container = Container::shared());

// What a user container provides (AuthProviding): the shared container's
// facade, the same for every user. Main thread.
std::shared_ptr<Auth> auth(const UserContainer& container);

}  // namespace nvk
