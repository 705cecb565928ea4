/*
 * Makes the application start at login by keeping a desktop entry in the user's autostart folder.
 * The file itself is the only record: status is read from it each time, registering replaces it
 * and unregistering deletes it. LaunchAtLogin puts an asynchronous face on that service, using a
 * serial executor for the status checks and registration. Switching on an entry that is already
 * enabled removes it first and writes it afresh; a failed switch is logged and then raised to the
 * caller.
 */
#include "nvk/LaunchAtLogin.h"

#include "nvk/Bundle.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/ProcessInfo.h"
#include "nvk/ReadRegularFile.h"
#include "nvk/SerialExecutor.h"
#include "nvk/SettingKey.h"
#include "nvk/UTF8.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace nvk {

namespace {

Error posixError(int code, std::string description) {
    return Error(std::string(kPOSIXErrorDomain), code, std::move(description));
}

bool hasControlCharacter(std::string_view text) {
    for (char c : text) {
        // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char is
        // signed and would count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// A localestring value: backslash escapes for the characters a value
// cannot hold literally.
std::string escapeValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

constexpr const char* kMainGroup = "Desktop Entry";
// Far above any entry this program writes or a desktop keeps; a larger
// entry, or anything but a regular file there, counts as none.
constexpr std::size_t kMaxEntrySize = 64 * 1024;

std::string displayName(const Bundle& bundle, const std::string& fallback) {
    if (const auto& info = bundle.infoDictionary()) {
        for (auto key : {"CFBundleDisplayName", "CFBundleName"}) {
            // A missing, non-string or empty value falls through to the next key, then to the
            // fallback.
            if (auto* value = info->find(key); value && value->string() && !value->string()->empty())
                return *value->string();
        }
    }
    return fallback;
}

}  // namespace

std::filesystem::path userAutostartDirectory() {
    // Only absolute paths count. A relative or unset XDG_CONFIG_HOME gives way to HOME; if that
    // fails too, the empty result makes status() report notFound and registerService() throw.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::filesystem::path(config) / "autostart";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".config" / "autostart";
    return {};
}

std::shared_ptr<AutostartLoginItem> AutostartLoginItem::mainApp() {
    auto bundle = Bundle::main();
    Entry entry;
    // Set before the name, which falls back to it.
    entry.identifier = bundle->bundleIdentifier().value_or("com.norvik.app");
    entry.name = displayName(*bundle, entry.identifier);
    entry.executable = ProcessInfo::executablePath();
    return std::make_shared<AutostartLoginItem>(userAutostartDirectory(), std::move(entry));
}

AutostartLoginItem::AutostartLoginItem(std::filesystem::path autostartDirectory, Entry entry)
    : directory_(std::move(autostartDirectory)), entry_(std::move(entry)) {}

// The identifier alone names the file, so status, registration and removal meet at one path.
// Changing it would leave an earlier entry behind, still starting the program.
std::filesystem::path AutostartLoginItem::entryPath() const { return directory_ / (entry_.identifier + ".desktop"); }

std::optional<std::string> AutostartLoginItem::execValue(const std::string& program) {
    // A line break would end the Exec line early, so such a path is refused, not escaped.
    if (program.empty() || hasControlCharacter(program) || !isWellFormedUTF8(program)) return std::nullopt;
    // Inside a quoted argument ", `, $ and \ take a backslash; the value is
    // then a string value, so each backslash is doubled again; % introduces
    // field codes and is doubled.
    std::string quoted = "\"";
    for (char c : program) {
        switch (c) {
        // This appends two backslashes and a quote. Reading the string value leaves one backslash
        // and the quote, and unquoting the argument leaves the quote. By the same two passes a
        // literal backslash needs four.
        case '"': quoted += "\\\\\""; break;
        case '`': quoted += "\\\\`"; break;
        case '$': quoted += "\\\\$"; break;
        case '\\': quoted += "\\\\\\\\"; break;
        case '%': quoted += "%%"; break;
        default: quoted += c;
        }
    }
    return quoted + "\"";
}

LoginItemService::Status AutostartLoginItem::status() const {
    // notFound means registration is impossible here; a missing or unreadable entry is merely
    // notRegistered.
    if (directory_.empty() || entry_.executable.empty()) return Status::notFound;
    auto contents = readRegularFile(entryPath(), kMaxEntrySize);
    if (!contents) return Status::notRegistered;
    return startsAtLogin(*contents) ? Status::enabled : Status::notRegistered;
}

bool AutostartLoginItem::startsAtLogin(std::string_view contents) {
    // Read with GLib's key-file parser, as the session starters do: a file
    // it rejects, or one without the main group, starts nothing.
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
    if (!g_key_file_load_from_data(file.get(), contents.data(), contents.size(), G_KEY_FILE_NONE, nullptr)) return false;
    if (!g_key_file_has_group(file.get(), kMainGroup)) return false;
    // A value that is not a boolean counts as absent.
    auto flag = [&](const char* key, bool absent) {
        GError* error = nullptr;
        // GLib returns FALSE both for a stored false and for a failure, so only the error tells
        // them apart.
        const gboolean value = g_key_file_get_boolean(file.get(), kMainGroup, key, &error);
        if (error) {
            g_error_free(error);
            return absent;
        }
        return value != FALSE;
    };
    // An entry with neither key starts at login. Either Hidden=true or
    // X-GNOME-Autostart-enabled=false is enough to turn it off.
    return !flag("Hidden", false) && flag("X-GNOME-Autostart-enabled", true);
}

// Writes a complete temporary file and renames it over the entry, so a session reading the folder
// finds the old contents or the new, never half of them.
void AutostartLoginItem::registerService() {
    if (directory_.empty()) throw posixError(ENOENT, "No autostart folder");
    if (entry_.executable.empty()) throw posixError(ENOENT, "The running executable is unknown");
    auto exec = execValue(entry_.executable.string());
    if (!exec) throw posixError(EINVAL, "The executable path cannot be written in an autostart entry");

    std::ostringstream text;
    // The name is escaped here, but the Exec value already went through both escaping passes in
    // execValue(); escaping it again would change the path.
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << escapeValue(entry_.name) << "\n"
         << "Exec=" << *exec << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    const std::string contents = text.str();

    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    if (ec) throw posixError(ec.value(), "Cannot create " + directory_.string());
    // It lies in the same folder because rename cannot cross file systems. The random suffix after
    // ".desktop" keeps a leftover from having the extension of an entry.
    std::string temporary = (directory_ / ("." + entry_.identifier + ".desktop.XXXXXX")).string();
    // mkstemp replaces the X characters in place, so temporary holds the real file name from here
    // on.
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw posixError(errno, "Cannot create the autostart entry");
    // mkstemp creates the file readable by its owner only; this gives the entry ordinary file
    // permissions.
    bool written = ::fchmod(fd, 0644) == 0;
    std::size_t offset = 0;
    // One write may take only part of the text, so offset advances by what was accepted. An
    // interrupted call is repeated.
    while (written && offset < contents.size()) {
        auto n = ::write(fd, contents.data() + offset, contents.size() - offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else offset += static_cast<std::size_t>(n);
    }
    // Saved at once, since close and unlink below may overwrite errno. It matters only when a step
    // has failed.
    int code = errno;
    // Flushed before the rename, so that a crash is less likely to leave the final name on an
    // incomplete file.
    if (written && ::fsync(fd) != 0) {
        written = false;
        code = errno;
    }
    ::close(fd);
    if (written && ::rename(temporary.c_str(), entryPath().c_str()) != 0) {
        written = false;
        code = errno;
    }
    // A failure removes the temporary file and leaves any earlier entry as it was.
    if (!written) {
        ::unlink(temporary.c_str());
        throw posixError(code, "Cannot write the autostart entry");
    }
}

void AutostartLoginItem::unregister(std::function<void(ErrorPtr)> completion) {
    ErrorPtr error;
    // An entry that is already gone counts as success, so removal can be repeated. The completion
    // runs once, before this method returns.
    if (::unlink(entryPath().c_str()) != 0 && errno != ENOENT)
        error = std::make_shared<Error>(posixError(errno, "Cannot remove the autostart entry"));
    completion(std::move(error));
}

LaunchAtLogin::LaunchAtLogin(std::shared_ptr<LoginItemService> app)
    : executor_(SerialExecutor::make("com.norvik.LaunchAtLogin")), app_(std::move(app)) {
    // A null service selects the entry of the running application.
    if (!app_) app_ = AutostartLoginItem::mainApp();
}

Async<bool> LaunchAtLogin::isEnabled() {
    // The status check reads a file, so it runs on the executor and not on the caller's thread.
    co_await executor_->hop();
    co_return app_->status() == LoginItemService::Status::enabled;
}

Async<void> LaunchAtLogin::unregister() {
    // A plain pointer: GCC 12 destroys non-trivial captures of a lambda
    // temporary in a co_await expression twice; the actor keeps app_ alive.
    LoginItemService* app = app_.get();
    co_await withCheckedThrowingContinuation<void>([app](CheckedContinuation<void> continuation) {
        app->unregister([continuation](ErrorPtr error) {
            if (error) {
                continuation.resumeThrowing(std::move(error));
            } else {
                continuation.resume();
            }
        });
    });
    // The completion decides where the coroutine resumes, so return to the executor before the
    // caller continues. A failure throws above and skips this hop.
    co_await executor_->hop();
}

Async<void> LaunchAtLogin::toggleStatus(bool enabled) {
    co_await executor_->hop();
    ErrorPtr failure;
    try {
        if (enabled) {
            if (app_->status() == LoginItemService::Status::enabled) {
                try {
                    co_await unregister();
                } catch (...) {
                    // Registering afresh is what matters.
                }
                // Needed because a failed unregister() throws before its own closing hop; both
                // outcomes are back on the executor before registering.
                co_await executor_->hop();
            }
            app_->registerService();
        } else {
            co_await unregister();
        }
    } catch (...) {
        // Held until after the handler, so failures of either direction share the logging and
        // raising below.
        failure = toError(std::current_exception());
    }
    if (failure) {
        settingsLog().error(std::string("LaunchAtLogin Toggle to ") + (enabled ? "enabled" : "disabled") + " failed",
                            {.error = failure});
        failure->raise();
    }
}

Factory<std::shared_ptr<LaunchAtLogin>> launchAtLogin(const Container& container) {
    // Singleton scope lets callers share one instance and with it one serial executor.
    return Factory<std::shared_ptr<LaunchAtLogin>>(container, "launchAtLogin",
                                                   [] { return std::make_shared<LaunchAtLogin>(); })
        .singleton();
}

}  // namespace nvk
