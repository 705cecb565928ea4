/*
 * Checks names and values, then reads, writes or removes keychain items through a back-end. A
 * Keychain call first builds a checked item key, then hands it to the back-end given at
 * construction or to the shared process default. The Secret Service back-end connects anew for
 * each operation, looks at lock states before it touches secrets, and turns library errors into
 * KeychainError; small holder types release the library's objects when such an error is thrown.
 * The in-memory back-end keeps its map, injected failures and write count under one mutex.
 */
#include "nvk/Keychain.h"

#include <libsecret/secret.h>

#include <string_view>

namespace nvk {

// An empty description is replaced by one built from the number, such as "Keychain status -50".
KeychainError::KeychainError(std::int64_t status, std::string description)
    : Error("NSOSStatusErrorDomain", status,
            description.empty() ? "Keychain status " + std::to_string(status) : std::move(description)) {}

namespace {

// The entry with a null name ends the attribute list. With SECRET_SCHEMA_NONE the schema name
// takes part in matching, so changing it would leave items stored earlier unfound.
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
    // The message, domain and code are taken out first because g_error_free releases the error
    // that holds them.
    std::string message = error->message ? error->message : "";
    const bool fromService = error->domain == secret_error_get_quark();
    const int code = error->code;
    g_error_free(error);
    if (!fromService) throw KeychainError::notAvailable("The Secret Service is not available: " + message);
    // Keeps the service's error codes apart from each other: code 2 becomes -25295. Plain -25293
    // is what write() reports when a store fails without an error.
    throw KeychainError(-25293 - code, "The Secret Service failed: " + message);
}

// Deliberately never SECRET_SEARCH_UNLOCK, secret_password_lookup or
// secret_password_store: those unlock a locked collection, which opens a
// prompt and holds the calling thread (often the main thread at start-up)
// until someone answers, and without a prompter they end in "nothing found"
// with no error. The lock state is read instead and reported as
// interactionNotAllowed, like a keychain that may not interact.

struct ServiceRef {
    SecretService* service = nullptr;
    ServiceRef() {
        GError* error = nullptr;
        service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        // A throw from the constructor skips the destructor, which is fine here because a failed
        // call has returned no service to release.
        if (error) throwFailure(error);
    }
    ~ServiceRef() {
        if (service) g_object_unref(service);
    }
    ServiceRef(const ServiceRef&) = delete;
    ServiceRef& operator=(const ServiceRef&) = delete;
};

struct AttributesRef {
    // The names go in as C strings and end at their first NUL, which is why Keychain::itemKey
    // refuses a NUL beforehand. The closing nullptr ends the variable argument list.
    explicit AttributesRef(const KeychainItemKey& key)
        : table(secret_attributes_build(schema(), "service", key.service.c_str(), "account", key.account.c_str(),
                                        "access-group", key.accessGroup.c_str(), nullptr)) {}
    ~AttributesRef() { g_hash_table_unref(table); }
    AttributesRef(const AttributesRef&) = delete;
    AttributesRef& operator=(const AttributesRef&) = delete;
    GHashTable* table;
};

// The matching items, locked or not; with loadSecrets, the secrets of the
// unlocked ones.
struct ItemList {
    ItemList(SecretService* service, const KeychainItemKey& key, bool loadSecrets) {
        AttributesRef attributes(key);
        GError* error = nullptr;
        // Without SECRET_SEARCH_ALL only the first match comes back. read() needs the rest to get
        // past a locked match, and remove() needs them to delete every duplicate.
        const auto flags = static_cast<SecretSearchFlags>(
            SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
        items = secret_service_search_sync(service, schema(), attributes.table, flags, nullptr, &error);
        if (error) throwFailure(error);
    }
    // Drops the reference on each item as well as the list itself; an empty list is a null pointer
    // and needs no special case.
    ~ItemList() { g_list_free_full(items, g_object_unref); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    GList* items = nullptr;
};

KeychainError lockedItem() {
    return KeychainError(KeychainError::interactionNotAllowedStatus,
                         "The item is in a locked collection; unlocking it needs the user.");
}

// Creating a missing default collection or unlocking a locked one needs the
// user; refuse instead.
void requireUnlockedDefaultCollection(SecretService* service) {
    GError* error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error) throwFailure(error);
    // No collection and no error means that the default alias points to nothing.
    if (!collection) {
        throw KeychainError(KeychainError::interactionNotAllowedStatus,
                            "The Secret Service has no default collection; creating one needs the user.");
    }
    // The state is copied out before the reference is dropped, so both the locked and the unlocked
    // path release the collection.
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    if (locked) {
        throw KeychainError(KeychainError::interactionNotAllowedStatus,
                            "The default collection is locked; unlocking it needs the user.");
    }
}

// Empty data counts as text. The length is passed explicitly, so the check covers the whole view
// and does not rely on a terminator.
bool isText(std::string_view data) {
    return data.find('\0') == std::string_view::npos &&
           g_utf8_validate(data.data(), static_cast<gssize>(data.size()), nullptr);
}

}  // namespace

// Returns the first unlocked match that has a secret. A locked match is only remembered, since a
// later one may still be readable; if none is, the locked error takes precedence over "not found".
std::string SecretServiceKeychainBackend::read(const KeychainItemKey& key) {
    ServiceRef service;
    ItemList found(service.service, key, true);
    bool anyLocked = false;
    for (GList* node = found.items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            anyLocked = true;
            continue;
        }
        SecretValue* value = secret_item_get_secret(item);
        // An unlocked item may come without a loaded secret; it is passed over like a non-match.
        if (!value) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Building the string from pointer and length keeps NUL bytes inside binary secrets. It
        // must be copied before the unref, as the bytes belong to the value.
        std::string data(bytes, length);
        secret_value_unref(value);
        return data;
    }
    if (anyLocked) throw lockedItem();
    // A locked default collection (where writes put items) may hide the
    // item from the search: only an unlocked one can say "not found".
    requireUnlockedDefaultCollection(service.service);
    throw KeychainError::itemNotFound();
}

void SecretServiceKeychainBackend::write(const KeychainItemKey& key, const std::string& data,
                                         const KeychainItemAttributes&) {
    ServiceRef service;
    // Has to come before the store call, which could otherwise make the service prompt.
    requireUnlockedDefaultCollection(service.service);
    AttributesRef attributes(key);
    const std::string label = key.service + " (" + key.account + ")";
    // The content type only labels the data: "abc" is stored as text/plain, a key containing a NUL
    // or invalid UTF-8 as application/octet-stream. The bytes are the same either way.
    SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()),
                                          isText(data) ? "text/plain" : "application/octet-stream");
    GError* error = nullptr;
    // An item in the default collection with the same attributes is updated, so repeated writes do
    // not pile up duplicates.
    const gboolean ok = secret_service_store_sync(service.service, schema(), attributes.table,
                                                  SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
    // Released ahead of both checks below, because either may throw.
    secret_value_unref(value);
    if (error) throwFailure(error);
    if (!ok) throw KeychainError(-25293, "The Secret Service refused the item.");
}

void SecretServiceKeychainBackend::remove(const KeychainItemKey& key) {
    ServiceRef service;
    ItemList found(service.service, key, false);
    // A separate pass over all matches before any deletion, so one locked match refuses the whole
    // removal with nothing deleted. An empty list falls through both loops and succeeds.
    for (GList* node = found.items; node; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) throw lockedItem();
    }
    for (GList* node = found.items; node; node = node->next) {
        GError* error = nullptr;
        secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &error);
        if (error) throwFailure(error);
    }
}

std::string InMemoryKeychainBackend::read(const KeychainItemKey& key) {
    std::lock_guard lock(mutex_);
    // Throws a copy and leaves the injected error in place, so reads keep failing until failReads
    // is given nullopt.
    if (readError_) throw *readError_;
    auto it = items_.find(key);
    if (it == items_.end()) throw KeychainError::itemNotFound();
    return it->second.data;
}

void InMemoryKeychainBackend::write(const KeychainItemKey& key, const std::string& data,
                                    const KeychainItemAttributes& attributes) {
    std::lock_guard lock(mutex_);
    // Thrown before the counter and the map change, so a failed write is neither counted nor
    // stored.
    if (writeError_) throw *writeError_;
    ++writes_;
    items_.insert_or_assign(key, Stored{data, attributes});
}

void InMemoryKeychainBackend::remove(const KeychainItemKey& key) {
    std::lock_guard lock(mutex_);
    // Removal shares the injected write error, but does not add to writeCount().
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

// Looks past injected read errors, so a test can inspect the map while reads are set to fail. The
// result is a copy and stays valid after the lock is released.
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
// Allocated once and never deleted, so the slot and its mutex remain usable by code that runs
// during static destruction.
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

// Creates the Secret Service back-end on first use, under the lock, so that concurrent first
// callers share one object. The returned pointer keeps it alive even if the default is replaced
// meanwhile.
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

// Resolved on each call, not at construction: a Keychain made without a back-end follows a later
// setDefaultBackend().
std::shared_ptr<KeychainBackend> Keychain::backend() const { return backend_ ? backend_ : defaultBackend(); }

KeychainItemKey Keychain::itemKey(const std::string& account) const {
    // Attributes travel as C strings: a NUL would address another item.
    for (const std::string* part : {&service_, &account, &accessGroup_}) {
        // The size test comes first, so an oversized name is refused without scanning it. Exactly
        // 1,048,576 bytes still passes; one more does not.
        if (part->size() > maxDataBytes || !isText(*part)) {
            throw KeychainError(KeychainError::parameterStatus, "The item's service, account or group is not text.");
        }
    }
    return {service_, account, accessGroup_};
}

std::string Keychain::string(const std::string& key) const {
    // itemKey throws before read is entered, so a bad name never reaches the back-end. The data is
    // checked again here because another program may have stored the item.
    std::string data = backend()->read(itemKey(key));
    if (data.size() > maxDataBytes || !isText(data)) {
        throw KeychainError(KeychainError::decodeStatus, "The item's data is not text.");
    }
    return data;
}

void Keychain::set(const std::string& value, const std::string& key) const {
    // Built before the value is checked, so a bad name is reported ahead of a bad value.
    auto item = itemKey(key);
    // Refused rather than stored: it could never be read back as text.
    if (value.size() > maxDataBytes || !isText(value)) {
        throw KeychainError(KeychainError::parameterStatus, "The value is not text that the keychain can keep.");
    }
    backend()->write(item, value, attributes_);
}

std::string Keychain::data(const std::string& key) const {
    std::string data = backend()->read(itemKey(key));
    // Only the size is checked, so bytes that string() would refuse as text can still be read
    // here.
    if (data.size() > maxDataBytes) throw KeychainError(KeychainError::decodeStatus, "The item's data is too large.");
    return data;
}

void Keychain::setData(std::string_view bytes, const std::string& key) const {
    auto item = itemKey(key);
    if (bytes.size() > maxDataBytes) {
        throw KeychainError(KeychainError::parameterStatus, "The data is larger than the keychain can keep.");
    }
    // The copy takes its length from the view, so embedded NUL bytes are kept.
    backend()->write(item, std::string(bytes), attributes_);
}

void Keychain::remove(const std::string& key) const { backend()->remove(itemKey(key)); }

}  // namespace nvk
