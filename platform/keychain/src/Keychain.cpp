#include "nvk/Keychain.h"

#include <libsecret/secret.h>

namespace nvk {

KeychainError::KeychainError(std::int64_t status, std::string description)
    : Error("NSOSStatusErrorDomain", status,
            description.empty() ? "Keychain status " + std::to_string(status) : std::move(description)) {}

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        "com.norvik.keychain.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

// Turns a libsecret failure into a KeychainError and frees it. A failure
// outside the Secret Service's own error domain means no service answered.
[[noreturn]] void throwFailure(GError* error) {
    std::string message = error->message ? error->message : "";
    const bool fromService = error->domain == secret_error_get_quark();
    const int code = error->code;
    g_error_free(error);
    if (!fromService) throw KeychainError::notAvailable("The Secret Service is not available: " + message);
    throw KeychainError(-25293 - code, "The Secret Service failed: " + message);
}

// Storing into a missing or locked default collection makes the service
// ask the user for a password, which would hold the calling thread (often
// the main thread at start-up) until someone answers. Like a keychain that
// may not interact, refuse instead.
void requireUnlockedDefaultCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error) throwFailure(error);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    if (error) throwFailure(error);
    if (!collection) {
        throw KeychainError(KeychainError::interactionNotAllowedStatus,
                            "The Secret Service has no default collection; creating one needs the user.");
    }
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    if (locked) {
        throw KeychainError(KeychainError::interactionNotAllowedStatus,
                            "The default collection is locked; unlocking it needs the user.");
    }
}

}  // namespace

std::string SecretServiceKeychainBackend::read(const KeychainItemKey& key) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", key.service.c_str(), "account",
                                                key.account.c_str(), "access-group", key.accessGroup.c_str(),
                                                nullptr);
    if (error) throwFailure(error);
    if (!secret) throw KeychainError::itemNotFound();
    std::string value(secret);
    secret_password_free(secret);
    if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
        throw KeychainError(KeychainError::decodeStatus, "The item's data is not text.");
    }
    return value;
}

void SecretServiceKeychainBackend::write(const KeychainItemKey& key, const std::string& data,
                                         const KeychainItemAttributes&) {
    requireUnlockedDefaultCollection();
    GError* error = nullptr;
    const std::string label = key.service + " (" + key.account + ")";
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), data.c_str(),
                                                   nullptr, &error, "service", key.service.c_str(), "account",
                                                   key.account.c_str(), "access-group", key.accessGroup.c_str(),
                                                   nullptr);
    if (error) throwFailure(error);
    if (!ok) throw KeychainError(-25293, "The Secret Service refused the item.");
}

void SecretServiceKeychainBackend::remove(const KeychainItemKey& key) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", key.service.c_str(), "account",
                               key.account.c_str(), "access-group", key.accessGroup.c_str(), nullptr);
    if (error) throwFailure(error);
}

std::string InMemoryKeychainBackend::read(const KeychainItemKey& key) {
    std::lock_guard lock(mutex_);
    if (readError_) throw *readError_;
    auto it = items_.find(key);
    if (it == items_.end()) throw KeychainError::itemNotFound();
    return it->second.data;
}

void InMemoryKeychainBackend::write(const KeychainItemKey& key, const std::string& data,
                                    const KeychainItemAttributes& attributes) {
    std::lock_guard lock(mutex_);
    if (writeError_) throw *writeError_;
    ++writes_;
    items_.insert_or_assign(key, Stored{data, attributes});
}

void InMemoryKeychainBackend::remove(const KeychainItemKey& key) {
    std::lock_guard lock(mutex_);
    if (writeError_) throw *writeError_;
    items_.erase(key);
}

void InMemoryKeychainBackend::failReads(std::optional<KeychainError> error) {
    std::lock_guard lock(mutex_);
    readError_ = std::move(error);
}

void InMemoryKeychainBackend::failWrites(std::optional<KeychainError> error) {
    std::lock_guard lock(mutex_);
    writeError_ = std::move(error);
}

std::optional<InMemoryKeychainBackend::Stored> InMemoryKeychainBackend::item(const KeychainItemKey& key) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(key);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

int InMemoryKeychainBackend::writeCount() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

namespace {
struct DefaultBackend {
    std::mutex mutex;
    std::shared_ptr<KeychainBackend> backend;
};
DefaultBackend& defaultBackendSlot() {
    static auto* slot = new DefaultBackend();
    return *slot;
}
}  // namespace

Keychain::Keychain(std::string service, std::string accessGroup, KeychainItemAttributes attributes,
                   std::shared_ptr<KeychainBackend> backend)
    : service_(std::move(service)),
      accessGroup_(std::move(accessGroup)),
      attributes_(std::move(attributes)),
      backend_(std::move(backend)) {}

std::shared_ptr<KeychainBackend> Keychain::defaultBackend() {
    auto& slot = defaultBackendSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.backend) slot.backend = std::make_shared<SecretServiceKeychainBackend>();
    return slot.backend;
}

void Keychain::setDefaultBackend(std::shared_ptr<KeychainBackend> backend) {
    auto& slot = defaultBackendSlot();
    std::lock_guard lock(slot.mutex);
    slot.backend = std::move(backend);
}

std::shared_ptr<KeychainBackend> Keychain::backend() const { return backend_ ? backend_ : defaultBackend(); }

std::string Keychain::string(const std::string& key) const { return backend()->read(itemKey(key)); }

void Keychain::set(const std::string& value, const std::string& key) const {
    backend()->write(itemKey(key), value, attributes_);
}

void Keychain::remove(const std::string& key) const { backend()->remove(itemKey(key)); }

}  // namespace nvk
