/*
 * Registers the authentication objects with the dependency container. The Auth registration
 * resolves the Auth0Auth registration in the same container and builds on it, and both ask for
 * singleton scope. The auth function is the short way in for callers that hold a user container.
 */
#include "nvk/AuthRegistrations.h"

#include "nvk/AuthConstants.h"
#include "nvk/BuildInfo.h"

namespace nvk {

Factory<std::shared_ptr<Auth0Auth>> auth0AuthRegistration(const Container& container) {
    return Factory<std::shared_ptr<Auth0Auth>>(container, "auth0Auth",
                                               [] {
                                                   // Decides token refreshing below: the widgets
                                                   // extension gets false, while the app and other
                                                   // kinds of extension get true.
                                                   const auto extension = BuildInfo::process().extensionKind();
                                                   return Auth0Auth::make({
                                                       .userID = std::nullopt,
                                                       .credentialsStoreKey =
                                                           std::string(Constants::Auth::credentialsStoreKey),
                                                       .credentialsVerification = {},
                                                       .overrideCredentialsStorage = nullptr,
                                                       .allowsAutoTokenRefreshing =
                                                           extension != BuildInfo::Extension::widgets,
                                                       .configuration = std::nullopt,
                                                   });
                                               })
        .singleton();
}

MainActorRegistration<std::shared_ptr<Auth>> authRegistration(const Container& container) {
    // The container is captured by value because the closure can run after the reference parameter
    // has gone.
    return mainActorRegistration<std::shared_ptr<Auth>>(container, "auth", [container] {
               return Auth::make(auth0AuthRegistration(container).resolve());
           })
        .singleton();
}

// The argument is not read: whichever user container is passed, the value comes from the shared
// container.
std::shared_ptr<Auth> auth(const UserContainer&) { return mainActorValue(authRegistration(Container::shared())); }

}  // namespace nvk
