#pragma once
// Where the identity client's credentials manager keeps the credentials:
// the app-group keychain (service prefix + ".auth"), one item per key (the
// credentials are stored as their JSON text under "UserAccessTokenKey").
// The system's earlier archive format of that item is not read: an item in
// it reads as unreadable credentials, so the user signs in again.
//
// Keychain failures never reach the credentials manager as errors: reads
// become none, writes and deletions false, and every failure other than a
// missing item is logged once on the "auth" log with its error (never the
// data). Deleting a missing item is a success. A failed read is marked as
// such (readEntry), so the credentials manager does not keep it as "no
// credentials".

#include "nvk/IdentityCredentials.h"
#include "nvk/IdentityCredentialsManager.h"
#include "nvk/Keychain.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace nvk {

class ErrorReportingCredentialsStorage final : public identity::CredentialsStorage {
public:
    explicit ErrorReportingCredentialsStorage(Keychain keychain) : keychain_(std::move(keychain)) {}

    std::optional<std::string> getEntry(const std::string& key) override;
    // Tells a failed read (logged) from a missing item (not logged).
    Read readEntry(const std::string& key) override;
    bool setEntry(const std::string& data, const std::string& key) override;
    bool deleteEntry(const std::string& key) override;

    const Keychain& keychain() const { return keychain_; }

private:
    Keychain keychain_;
};

// The storage on the app-group keychain with the suffix "auth", without
// synchronisation (the back-end: the process default unless given).
std::shared_ptr<ErrorReportingCredentialsStorage> makeCredentialsStorage(
    std::shared_ptr<KeychainBackend> backend = nullptr);

// The signed-in identity of credentials: (user identifier, e-mail) from the
// access token's claims; none, after logging "Failed to decode access token
// to JWT", when it does not decode.
struct AccessTokenIdentity {
    std::optional<std::string> userID;
    std::optional<std::string> email;
    friend bool operator==(const AccessTokenIdentity&, const AccessTokenIdentity&) = default;
};
std::optional<AccessTokenIdentity> accessTokenIdentity(const identity::Credentials& credentials);

}  // namespace nvk
