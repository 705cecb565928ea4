#pragma once
// Generic-password keychain items keyed by (service, account, access group).
//
// A Keychain is a cheap value naming a service and access group with the
// item attributes (accessibility, synchronizable, extra attributes: stored
// with the item, no effect on Linux). No back-end call happens until an
// item is read or written. Back-ends:
//   - SecretServiceKeychainBackend: the desktop's Secret Service through
//     libsecret, the process default. Items carry the attributes
//     "service", "account" and "access-group" in the default collection.
//   - InMemoryKeychainBackend: a map, with injectable failures, for tests.
// There is no plain-file back-end: the same wrapper keeps credentials and
// encryption keys.
//
// Failures are KeychainError (domain "NSOSStatusErrorDomain"): itemNotFound
// (-25300) only when the service answered and holds no such item, as far as
// it can tell without the user (a locked collection that may hold it is not
// "not found"); notAvailable (-25291) when no Secret Service answers (no
// session bus, no keyring daemon); interactionNotAllowed (-25308) when the
// operation would have the service ask the user: the item is locked, or the
// default collection is missing or locked (unlocking prompts, and the
// caller, often the main thread at start-up, would wait for the answer).
// The lock state is read first and nothing here ever unlocks or prompts.
// Any other status for every other failure.
//
// Back-ends keep data byte for byte with its length. The text operations of
// Keychain refuse what is not text before any back-end call: a value, service,
// account or access group with a NUL byte, invalid UTF-8 or more than
// maxDataBytes is refused with parameterStatus (-50) and nothing is written;
// stored data with a NUL byte, invalid UTF-8 or more than maxDataBytes reads
// as decodeStatus (-26275). The bytes operations (data, setData) keep any
// bytes, NUL included, up to maxDataBytes, with the same refusals of
// service, account and group. Nothing here logs, and error texts never carry a
// secret. Every operation may be called from any thread; the Secret Service
// calls are synchronous.

#include "nvk/Error.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace nvk {

class KeychainError final : public Error {
public:
    static constexpr std::int64_t itemNotFoundStatus = -25300;
    static constexpr std::int64_t notAvailableStatus = -25291;
    // A write that would have the service ask the user (no default
    // collection, or a locked one).
    static constexpr std::int64_t interactionNotAllowedStatus = -25308;
    static constexpr std::int64_t decodeStatus = -26275;
    static constexpr std::int64_t parameterStatus = -50;

    explicit KeychainError(std::int64_t status, std::string description = {});
    static KeychainError itemNotFound() { return KeychainError(itemNotFoundStatus, "The item was not found."); }
    static KeychainError notAvailable(std::string why) { return KeychainError(notAvailableStatus, std::move(why)); }

    std::int64_t status() const { return code(); }
    bool isItemNotFound() const { return status() == itemNotFoundStatus; }
    bool isNotAvailable() const { return status() == notAvailableStatus; }
    bool isInteractionNotAllowed() const { return status() == interactionNotAllowedStatus; }
    ErrorPtr clone() const override { return std::make_shared<KeychainError>(*this); }
};

enum class KeychainAccessibility { afterFirstUnlock, whenUnlocked, always };

struct KeychainItemKey {
    std::string service;
    std::string account;
    std::string accessGroup;
    friend auto operator<=>(const KeychainItemKey&, const KeychainItemKey&) = default;
};

struct KeychainItemAttributes {
    KeychainAccessibility accessibility = KeychainAccessibility::afterFirstUnlock;
    bool synchronizable = false;
    std::map<std::string, std::string> extra;
};

// Back-ends take and give data as bytes (std::string as a byte string).
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    // Throws KeychainError.
    virtual std::string read(const KeychainItemKey& key) = 0;
    // Adds the item or replaces its data, every byte of it.
    virtual void write(const KeychainItemKey& key, const std::string& data, const KeychainItemAttributes& attributes) = 0;
    // Removing a missing item is not an error.
    virtual void remove(const KeychainItemKey& key) = 0;
};

class SecretServiceKeychainBackend final : public KeychainBackend {
public:
    std::string read(const KeychainItemKey& key) override;
    void write(const KeychainItemKey& key, const std::string& data, const KeychainItemAttributes& attributes) override;
    void remove(const KeychainItemKey& key) override;
};

class InMemoryKeychainBackend final : public KeychainBackend {
public:
    std::string read(const KeychainItemKey& key) override;
    void write(const KeychainItemKey& key, const std::string& data, const KeychainItemAttributes& attributes) override;
    void remove(const KeychainItemKey& key) override;

    // Failures thrown by the next operations of that kind until cleared.
    void failReads(std::optional<KeychainError> error);
    void failWrites(std::optional<KeychainError> error);

    struct Stored {
        std::string data;
        KeychainItemAttributes attributes;
    };
    std::optional<Stored> item(const KeychainItemKey& key) const;
    int writeCount() const;

private:
    mutable std::mutex mutex_;
    std::map<KeychainItemKey, Stored> items_;
    std::optional<KeychainError> readError_;
    std::optional<KeychainError> writeError_;
    int writes_ = 0;
};

class Keychain {
public:
    // The most a stored value may hold; keychain items are small.
    static constexpr std::size_t maxDataBytes = 1 << 20;

    Keychain(std::string service, std::string accessGroup, KeychainItemAttributes attributes = {},
             std::shared_ptr<KeychainBackend> backend = nullptr);

    // The process default back-end (the Secret Service until replaced;
    // null restores it).
    static std::shared_ptr<KeychainBackend> defaultBackend();
    static void setDefaultBackend(std::shared_ptr<KeychainBackend> backend);

    // Text: see the refusals above.
    std::string string(const std::string& key) const;
    void set(const std::string& value, const std::string& key) const;
    void remove(const std::string& key) const;

    // Bytes: binary secrets such as encryption keys. More than maxDataBytes
    // is refused (parameterStatus) on write and reads as decodeStatus.
    std::string data(const std::string& key) const;
    void setData(std::string_view bytes, const std::string& key) const;

    const std::string& service() const { return service_; }
    const std::string& accessGroup() const { return accessGroup_; }
    const KeychainItemAttributes& attributes() const { return attributes_; }

private:
    std::shared_ptr<KeychainBackend> backend() const;
    KeychainItemKey itemKey(const std::string& account) const;

    std::string service_;
    std::string accessGroup_;
    KeychainItemAttributes attributes_;
    std::shared_ptr<KeychainBackend> backend_;
};

}  // namespace nvk
