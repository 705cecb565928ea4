#pragma once
// The device identifier shared by every application of the maker on the
// machine, kept in the app-group keychain, with a copy in the standard
// user defaults ("deviceIDBackup") for launches where the keychain cannot
// be read.
//
// appGroupKeychain() is the one rule by which the system's keychains are
// addressed: service "<prefix>.<suffix>" where the prefix is
// "com.norvik.kavel" for bundle identifiers beginning with it and
// "com.norvik.chat" otherwise, the shared access group, accessible after
// first unlock, the data-protection attribute set.
//
// AppGroupSharedData::shared() reads the identifier once per process, on
// the thread of the first access (a synchronous keychain call: see
// docs/performance.md): found → used as stored; not found → a new
// upper-case UUID is saved; any other failure → the backup when present,
// else a new identifier (the keychain write is attempted). Every path
// writes the identifier to "deviceIDBackup". Nothing is thrown; the
// instance is immutable and may be read from any thread.

#include "nvk/Container.h"
#include "nvk/Factory.h"
#include "nvk/Keychain.h"
#include "nvk/Log.h"
#include "nvk/UserDefaults.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

// The log "shared_device_config".
const Log& sharedDeviceConfigLog();

std::string_view keychainServicePrefix(const std::optional<std::string>& bundleIdentifier);
Keychain appGroupKeychain(const std::string& suffix, bool synchronizable,
                          std::shared_ptr<KeychainBackend> backend = nullptr);

class AppGroupSharedData {
public:
    static constexpr std::string_view keychainAccessGroup = "7QH195KXZ8.com.norvik.shared";

    // The identifier, tagged so that it is not interchangeable with other
    // string identifiers.
    struct DeviceID {
        std::string rawValue;
        const std::string& description() const { return rawValue; }
        friend auto operator<=>(const DeviceID&, const DeviceID&) = default;
    };

    // The process-wide instance, made once on first access with the
    // app-group keychain (default back-end) and the standard suite.
    static const std::shared_ptr<AppGroupSharedData>& shared();

    // The initializer's flow over a given keychain and suite.
    AppGroupSharedData(const Keychain& keychain, UserDefaults& defaults);

    const DeviceID& deviceId() const { return deviceId_; }

private:
    DeviceID deviceId_;
};

// Logs "Saving device id <id>" and stores it under "device_id"; rethrows.
void saveDeviceID(const std::string& deviceID, const Keychain& keychain);
// A new identifier, saved; a failed save is logged at critical level and
// the identifier is still returned.
std::string makeNewDeviceID(const Keychain& keychain);

// The container registration "appGroupSharedData": shared() itself.
Factory<std::shared_ptr<AppGroupSharedData>> appGroupSharedData(const Container& container = Container::shared());

}  // namespace nvk
