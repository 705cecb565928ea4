/*
 * Settles which device identifier this process uses and hands out one object holding it. The
 * constructor reads the keychain, falls back to the defaults or to a new UUID depending on how the
 * read failed, and refreshes the defaults copy last. Creation and saving are separate functions so
 * that a failed save can be logged while the identifier is still returned.
 */
#include "nvk/AppGroupSharedData.h"

#include "nvk/Bundle.h"
#include "nvk/UUID.h"

namespace nvk {

namespace {
constexpr std::string_view kDeviceIDKey = "device_id";
constexpr std::string_view kBackupKey = "deviceIDBackup";
}  // namespace

const Log& sharedDeviceConfigLog() {
    // Allocated once and never deleted, so the reference stays usable while other statics are
    // destroyed at exit.
    static const Log* log = new Log("shared_device_config");
    return *log;
}

std::string_view keychainServicePrefix(const std::optional<std::string>& bundleIdentifier) {
    // A plain prefix test with no dot required: "com.norvik.kavelx" matches as well as
    // "com.norvik.kavel.installer".
    if (bundleIdentifier && bundleIdentifier->starts_with("com.norvik.kavel")) return "com.norvik.kavel";
    return "com.norvik.chat";
}

Keychain appGroupKeychain(const std::string& suffix, bool synchronizable, std::shared_ptr<KeychainBackend> backend) {
    std::optional<std::string> bundleIdentifier;
    // Without a main bundle the identifier stays empty and the chat prefix applies.
    if (auto bundle = Bundle::main()) bundleIdentifier = bundle->bundleIdentifier();
    KeychainItemAttributes attributes;
    attributes.accessibility = KeychainAccessibility::afterFirstUnlock;
    attributes.synchronizable = synchronizable;
    attributes.extra["kSecUseDataProtectionKeychain"] = "true";
    return Keychain(std::string(keychainServicePrefix(bundleIdentifier)) + "." + suffix,
                    std::string(AppGroupSharedData::keychainAccessGroup), std::move(attributes), std::move(backend));
}

void saveDeviceID(const std::string& deviceID, const Keychain& keychain) {
    // Logged before the write, so the line appears even when set() throws.
    sharedDeviceConfigLog().info("Saving device id " + deviceID);
    keychain.set(deviceID, std::string(kDeviceIDKey));
}

std::string makeNewDeviceID(const Keychain& keychain) {
    std::string deviceID = UUID().uuidString();
    try {
        saveDeviceID(deviceID, keychain);
    } catch (const Error& error) {
        sharedDeviceConfigLog().critical(
            "Failed to save device id", {.error = error.clone(), .attributes = LogAttributes{{"device_id", deviceID}}});
    }
    return deviceID;
}

AppGroupSharedData::AppGroupSharedData(const Keychain& keychain, UserDefaults& defaults) {
    std::string deviceID;
    try {
        deviceID = keychain.string(std::string(kDeviceIDKey));
    } catch (const KeychainError& error) {
        if (error.isItemNotFound()) {
            // A missing item means a new identifier even if a backup exists; the backup counts
            // only when the read itself failed.
            deviceID = makeNewDeviceID(keychain);
        } else {
            auto backup = defaults.object(kBackupKey);
            sharedDeviceConfigLog().error("Error while reading device id from keychain", {.error = error.clone()});
            if (backup && backup->string()) {
                deviceID = *backup->string();
            } else {
                deviceID = makeNewDeviceID(keychain);
            }
        }
    }
    // Must precede the move below, which leaves deviceID unspecified.
    defaults.set(PropertyList(deviceID), kBackupKey);
    deviceId_ = DeviceID{std::move(deviceID)};
}

const std::shared_ptr<AppGroupSharedData>& AppGroupSharedData::shared() {
    // The static initializer runs once even when several threads arrive together.
    static const auto* instance = new std::shared_ptr<AppGroupSharedData>(std::make_shared<AppGroupSharedData>(
        appGroupKeychain("shared_device_config", false), *UserDefaults::standard()));
    return *instance;
}

Factory<std::shared_ptr<AppGroupSharedData>> appGroupSharedData(const Container& container) {
    return Factory<std::shared_ptr<AppGroupSharedData>>(container, "appGroupSharedData",
                                                        [] { return AppGroupSharedData::shared(); })
        .singleton();
}

}  // namespace nvk
