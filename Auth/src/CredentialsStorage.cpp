/*
 * Puts a keychain behind the credentials storage interface, turning its exceptions into return
 * values and log entries. A missing item counts as a normal outcome, apart from a real failure, in
 * both reading and deleting. The same code builds that storage over the app group keychain and
 * derives a user ID and email from an access token.
 */
#include "nvk/CredentialsStorage.h"

#include "nvk/AppGroupSharedData.h"
#include "nvk/AuthConstants.h"
#include "nvk/AuthLog.h"
#include "nvk/IdentityClaims.h"

namespace nvk {

namespace {

// An exception_ptr can only be inspected by rethrowing it, hence the inner try. It must not be
// null. Exceptions other than KeychainError count as real failures.
bool isItemNotFound(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const KeychainError& error) {
        return error.isItemNotFound();
    } catch (...) {
        return false;
    }
}

}  // namespace

// Drops the failure flag, so a missing entry and a failed read look the same here; use readEntry
// to tell them apart.
std::optional<std::string> ErrorReportingCredentialsStorage::getEntry(const std::string& key) {
    return readEntry(key).entry;
}

identity::CredentialsStorage::Read ErrorReportingCredentialsStorage::readEntry(const std::string& key) {
    try {
        return {keychain_.string(key), false};
    } catch (...) {
        const auto thrown = std::current_exception();
        // The flag is the second field: nothing stored gives no entry and false, a failed read
        // gives no entry and true.
        if (isItemNotFound(thrown)) return {std::nullopt, false};
        authLog().error("Error getting keychain entry for key '" + key + "'", {.error = toError(thrown)},
                        LogCallSite("Auth/CredentialsStorageFactory", 20, "getEntry(forKey:)"));
        return {std::nullopt, true};
    }
}

bool ErrorReportingCredentialsStorage::setEntry(const std::string& data, const std::string& key) {
    try {
        keychain_.set(data, key);
        return true;
    } catch (...) {
        authLog().error("Error setting keychain entry for key '" + key + "'", {.error = toError(std::current_exception())},
                        LogCallSite("Auth/CredentialsStorageFactory", 33, "setEntry(_:forKey:)"));
        return false;
    }
}

bool ErrorReportingCredentialsStorage::deleteEntry(const std::string& key) {
    try {
        keychain_.remove(key);
        return true;
    } catch (...) {
        const auto thrown = std::current_exception();
        // Deleting an entry that does not exist succeeds, so a repeated delete is harmless to
        // callers that check the result.
        if (isItemNotFound(thrown)) return true;
        authLog().error("Error deleting keychain entry for key '" + key + "'", {.error = toError(thrown)},
                        LogCallSite("Auth/CredentialsStorageFactory", 45, "deleteEntry(forKey:)"));
        return false;
    }
}

std::shared_ptr<ErrorReportingCredentialsStorage> makeCredentialsStorage(std::shared_ptr<KeychainBackend> backend) {
    return std::make_shared<ErrorReportingCredentialsStorage>(
        appGroupKeychain(std::string(Constants::Auth::keychainServiceSuffix), false, std::move(backend)));
}

// Empty only when the token cannot be decoded. A token that decodes but lacks the claims still
// gives an identity, with its user ID or email unset.
std::optional<AccessTokenIdentity> accessTokenIdentity(const identity::Credentials& credentials) {
    std::optional<JWT> jwt;
    try {
        jwt = JWT::decode(credentials.accessToken);
    } catch (const Error& error) {
        authLog().error("Failed to decode access token to JWT", {.error = error.clone()},
                        LogCallSite("Auth/Credentials+Metadata", 12, "accessTokenIdentity"));
        return std::nullopt;
    }
    AccessTokenIdentity identity{userID(*jwt), std::nullopt};
    if (auto profile = Auth0ProfileClaim::make(*jwt)) identity.email = profile->contactPoint.wrappedValue().email();
    return identity;
}

}  // namespace nvk
