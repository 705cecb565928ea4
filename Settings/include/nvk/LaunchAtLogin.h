#pragma once
// Opening the application when the user logs in.
//
// LoginItemService is the registration of the main application as a login
// item. AutostartLoginItem implements it with an XDG autostart entry,
// "<bundle identifier>.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart), whose Exec line
// starts the running executable. The entry counts as enabled when the
// session would start it: a regular file that GLib's key-file parser
// accepts, with a [Desktop Entry] group in which neither Hidden reads true
// nor X-GNOME-Autostart-enabled false (booleans as the format reads them,
// spaces around "=" ignored, the last of duplicate keys counting).
//
// LaunchAtLogin is an actor on its own serial executor. Enabling when
// already enabled unregisters first (an error of that unregister is
// dropped) and registers afresh; disabling unregisters without reading the
// status. A failed register or unregister is logged on settingsLog() as
// "LaunchAtLogin Toggle to enabled failed" / "... disabled failed" and
// thrown on. Reached through the singleton registration "launchAtLogin".

#include "nvk/Async.h"
#include "nvk/Container.h"
#include "nvk/Error.h"
#include "nvk/Factory.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class SerialExecutor;

class LoginItemService {
public:
    enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    virtual ~LoginItemService() = default;
    virtual Status status() const = 0;
    // Throws Error.
    virtual void registerService() = 0;
    // The completion gets null on success; it may run on any thread.
    virtual void unregister(std::function<void(ErrorPtr)> completion) = 0;
};

class AutostartLoginItem final : public LoginItemService {
public:
    struct Entry {
        // "<identifier>.desktop".
        std::string identifier;
        std::string name;
        std::filesystem::path executable;
    };

    // The entry of the main bundle and the running executable, in the
    // user's autostart folder.
    static std::shared_ptr<AutostartLoginItem> mainApp();
    AutostartLoginItem(std::filesystem::path autostartDirectory, Entry entry);

    std::filesystem::path entryPath() const;
    Status status() const override;
    // Writes the entry atomically (temporary file, then rename), mode 0644.
    // An executable path that a desktop entry cannot carry (control
    // characters, not UTF-8) fails with EINVAL instead of writing a broken
    // Exec line.
    void registerService() override;
    // Removes the entry; a missing entry is success.
    void unregister(std::function<void(ErrorPtr)> completion) override;

    // The Exec value for one program path, quoted and escaped as the
    // desktop-entry format requires; none when it cannot be expressed.
    static std::optional<std::string> execValue(const std::string& program);
    // Whether a session would start an entry with this text.
    static bool startsAtLogin(std::string_view contents);

private:
    std::filesystem::path directory_;
    Entry entry_;
};

// The user's autostart folder.
std::filesystem::path userAutostartDirectory();

class LaunchAtLogin {
public:
    // app: the main application's login item when null.
    explicit LaunchAtLogin(std::shared_ptr<LoginItemService> app = nullptr);

    Async<bool> isEnabled();
    Async<void> toggleStatus(bool enabled);

    const std::shared_ptr<SerialExecutor>& executor() const { return executor_; }

private:
    Async<void> unregister();

    std::shared_ptr<SerialExecutor> executor_;
    std::shared_ptr<LoginItemService> app_;
};

// "launchAtLogin", singleton.
Factory<std::shared_ptr<LaunchAtLogin>> launchAtLogin(const Container& container = Container::shared());

}  // namespace nvk
