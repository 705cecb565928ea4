#pragma once
// Keeps one set of credentials in a storage under a key and hands them out
// with a minimum remaining lifetime, renewing them with the refresh token
// when they would expire sooner. One renewal at a time: callers that ask
// while a renewal runs wait for that renewal's outcome. A renewal whose
// answer carries no refresh token keeps the one it used, and an answer
// without an ID token keeps the old ID token.
//
// Credentials travel to the storage as their JSON text (Credentials::toJSON):
// the storage is the keychain, never a plain file. The decoded set is kept
// in memory after the first answered read and after every store or clear
// through this manager, so asking for valid credentials touches the
// storage only when they change (a change made behind the manager's back,
// in the storage itself, is seen once this manager stores or clears
// again). A failed read is not kept: it counts as no credentials for that
// call only, and the next call reads again.
//
// A store from outside, a clear and a revocation end every renewal in
// flight: its late answer is dropped (nothing stored) and its callers get
// a CancellationError, so a logout during a refresh stays a logout.
// Errors are
// CredentialsManagerError, with the identity service's error as the cause
// of renewFailed and revokeFailed. Any thread.

#include "nvk/Async.h"
#include "nvk/IdentityAuthentication.h"
#include "nvk/IdentityCredentials.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nvk::identity {

// Entries by key. Reads answer none and writes false on any failure; a
// storage reports its own failures.
class CredentialsStorage {
public:
    // A read's outcome: the entry or none, unless the read failed (a locked
    // keyring, no service), which says nothing about the entry.
    struct Read {
        std::optional<std::string> entry;
        bool failed = false;
    };

    virtual ~CredentialsStorage() = default;
    virtual std::optional<std::string> getEntry(const std::string& key) = 0;
    // A storage that can tell a failed read from a missing entry says so
    // here; by default every read is an answer.
    virtual Read readEntry(const std::string& key) { return {getEntry(key), false}; }
    virtual bool setEntry(const std::string& data, const std::string& key) = 0;
    virtual bool deleteEntry(const std::string& key) = 0;
};

class CredentialsManager {
public:
    CredentialsManager(Authentication authentication, std::string storeKey, std::shared_ptr<CredentialsStorage> storage,
                       bool allowsAutoRefreshing = true);

    bool store(const Credentials& credentials);
    bool clear();
    // The stored credentials, or none (missing or unreadable).
    std::optional<Credentials> stored() const;
    bool canRenew() const;
    // The stored credentials when they live at least minTTL seconds more;
    // none otherwise (nothing is renewed). From memory once read.
    std::optional<Credentials> storedValid(double minTTL) const;
    // Called with renewed credentials before they are stored (on the
    // renewal's thread); an error it throws ends the renewal, unwrapped,
    // and nothing is stored.
    void setRenewalCheck(std::function<void(const Credentials&)> check);
    // Stored credentials that live at least minTTL seconds more, or that can
    // be renewed.
    bool hasValid(double minTTL = 0) const;

    // The stored credentials when they live at least minTTL seconds more
    // (and no scope change is asked), else renewed ones (stored before they
    // are returned). noCredentials, noRefreshToken, renewFailed,
    // storeFailed, largeMinTTL (a renewal that still would not live long
    // enough; it is stored all the same, since rotation spent the refresh
    // token it used).
    Async<Credentials> credentials(std::optional<std::string> scope = std::nullopt, double minTTL = 0,
                                   Parameters parameters = {}, Headers headers = {});
    // Renews now, whatever the lifetime (joining a renewal in flight).
    Async<Credentials> renew(Parameters parameters = {}, Headers headers = {});
    // Callers waiting for the renewal in flight now (for tests).
    std::size_t renewalWaiterCount() const;
    // Revokes the refresh token at the service (when there is one), then
    // clears the storage. Ends every renewal in flight first. revokeFailed leaves the storage as it was;
    // a failed clear is storeFailed.
    Async<void> revoke(Headers headers = {});

private:
    struct Shared;
    Async<Credentials> renewal(std::optional<std::string> scope, double minTTL, Parameters parameters, Headers headers,
                               bool force);

    std::shared_ptr<Shared> shared_;
};

}  // namespace nvk::identity
