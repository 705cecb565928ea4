/*
 * Starts applications from bundles, bare executables or the desktop's default handler for a URL
 * scheme, and reports each result through an optional completion. open() chooses the route:
 * bundles with an executable are spawned directly, and other URLs go through GIO. Both routes
 * apply the launch environment, which a mutex guards along with the screen reader setting.
 * Completions run on the calling thread before the method returns.
 */
#include "nvk/NSWorkspace.h"

#include "nvk/Bundle.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace nvk {
namespace {

constexpr std::string_view kWorkspaceErrorDomain = "NSWorkspaceErrorDomain";

void complete(const NSWorkspace::OpenCompletion& completion, std::shared_ptr<const NSRunningApplication> app,
              ErrorPtr error) {
    if (completion) completion(std::move(app), std::move(error));
}

ErrorPtr noSuchFile(const std::string& what) {
    return std::make_shared<Error>(std::string(kCocoaErrorDomain), NSWorkspace::kNoSuchFileError,
                                   "The application could not be opened: " + what);
}

// Ties the two spawn objects to a scope, so they are destroyed on every way out. Copying is
// deleted because two copies would destroy the same objects twice.
struct SpawnAttributes {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Starts executable with argv in its own session, with the environment
// given (else this process's); returns the pid or -errno.
int spawnDetached(const std::string& executable, const std::vector<std::string>& arguments,
                  const std::optional<std::vector<std::string>>& environment) {
    // args owns the strings and argv points into them, so args must be complete before the first
    // pointer is taken; growing it later could move short strings. For "/bin/foo" with one
    // argument "-v", argv is "/bin/foo", "-v", null.
    std::vector<std::string> args;
    args.reserve(arguments.size() + 1);
    args.push_back(executable);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnAttributes sa;
    // Ignored signals and the signal mask survive exec. These two signals go back to their
    // defaults and the mask is emptied, so the child doesn't inherit this process's choices.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    // Without its flag, each of the settings above would be ignored.
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The child reads from an empty input and keeps this process's output and error streams;
    // descriptors from 3 up are closed so none leak into it.
    posix_spawn_file_actions_addopen(&sa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);

    std::vector<char*> envp;
    // An environment that is given but empty starts the child with no variables, whereas none
    // given passes on this process's own.
    if (environment) {
        for (const auto& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, executable.c_str(), &sa.actions, &sa.attr, argv.data(),
                         environment ? envp.data() : environ);
    // posix_spawn returns the error number instead of setting errno. Negating it lets one int
    // carry both results: ENOENT, 2 on Linux, comes back as -2.
    if (rc != 0) return -rc;
    // Waits for the child so that it doesn't stay a zombie after exiting. The thread is detached,
    // so the launch doesn't block, and a wait interrupted by a signal is repeated.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};

}  // namespace

NSWorkspace& NSWorkspace::shared() {
    // Never deleted, so the object stays usable while other statics are destroyed at exit.
    static auto* workspace = new NSWorkspace();
    return *workspace;
}

void NSWorkspace::setLaunchEnvironment(std::optional<std::vector<std::string>> environment) {
    std::lock_guard lock(mutex_);
    launchEnvironment_ = std::move(environment);
}

std::optional<std::vector<std::string>> NSWorkspace::launchEnvironment() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers start processes without holding the lock.
    return launchEnvironment_;
}

std::vector<std::string> NSWorkspace::currentEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

void NSWorkspace::open(const URL& url, const OpenConfiguration& configuration, OpenCompletion completion) {
    if (url.isFileURL()) {
        auto bundle = Bundle::at(url);
        if (bundle && bundle->objectForInfoDictionaryKey("CFBundleExecutable")) {
            openApplication(url, configuration, completion);
            return;
        }
    }
    // The configuration isn't passed on here, so its arguments have no effect on this route.
    openWithDefaultHandler(url, completion);
}

void NSWorkspace::openApplication(const URL& bundleURL, const OpenConfiguration& configuration,
                                  const OpenCompletion& completion) {
    auto bundle = Bundle::at(bundleURL);
    if (!bundle) return complete(completion, nullptr, noSuchFile(bundleURL.path()));
    auto executable = bundle->executablePath();
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (!executable || !std::filesystem::is_regular_file(*executable, ec)) {
        return complete(completion, nullptr, noSuchFile("no executable in " + bundleURL.path()));
    }
    int pid = spawnDetached(executable->string(), configuration.arguments, launchEnvironment());
    // A negative result is a negated errno, so -pid restores the POSIX code for the error.
    if (pid < 0) {
        return complete(completion, nullptr,
                        std::make_shared<Error>(std::string(kPOSIXErrorDomain), -pid,
                                                "The application could not be started: " + executable->string()));
    }
    NSRunningApplication::Description d;
    auto* name = bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
    // A display name that is missing or not a string leaves localizedName unset.
    if (name && name->string()) d.localizedName = *name->string();
    d.bundleIdentifier = bundle->bundleIdentifier();
    d.bundleURL = bundle->bundleURL();
    d.executableURL = bundle->executableURL();
    d.processIdentifier = pid;
    complete(completion, std::make_shared<const NSRunningApplication>(std::move(d)), nullptr);
}

void NSWorkspace::openExecutable(const std::string& executablePath, const OpenConfiguration& configuration,
                                 OpenCompletion completion) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(executablePath, ec)) return complete(completion, nullptr, noSuchFile(executablePath));
    int pid = spawnDetached(executablePath, configuration.arguments, launchEnvironment());
    if (pid < 0) {
        return complete(completion, nullptr,
                        std::make_shared<Error>(std::string(kPOSIXErrorDomain), -pid,
                                                "The application could not be started: " + executablePath));
    }
    NSRunningApplication::Description d;
    d.executableURL = URL::fileURL(executablePath, false);
    d.processIdentifier = pid;
    complete(completion, std::make_shared<const NSRunningApplication>(std::move(d)), nullptr);
}

void NSWorkspace::openWithDefaultHandler(const URL& url, const OpenCompletion& completion) {
    // The handler is chosen by scheme alone, so a file URL gets the handler for "file", whatever
    // the file's type.
    std::unique_ptr<GAppInfo, GObjectUnref> handler(g_app_info_get_default_for_uri_scheme(url.scheme().c_str()));
    if (!handler) {
        return complete(completion, nullptr,
                        std::make_shared<Error>(std::string(kWorkspaceErrorDomain), kNoApplicationError,
                                                "No application opens " + url.scheme() + " URLs"));
    }
    GError* error = nullptr;
    // A list of one node on the stack, with its links zeroed. It points into text, which must
    // therefore outlive the launch call.
    GList uris{};
    std::string text = url.absoluteString();
    uris.data = text.data();
    std::unique_ptr<GAppLaunchContext, GObjectUnref> context(g_app_launch_context_new());
    // The launch context starts from this process's environment, so every current name is removed
    // before the chosen entries are added. Entries split at the first '=': "A=b=c" sets A to
    // "b=c", and one without '=' is skipped.
    if (const auto environment = launchEnvironment()) {
        const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
        for (const auto& entry : currentEnvironment()) g_app_launch_context_unsetenv(context.get(), nameOf(entry).c_str());
        for (const auto& entry : *environment) {
            const auto eq = entry.find('=');
            if (eq == std::string::npos) continue;
            g_app_launch_context_setenv(context.get(), entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str());
        }
    }
    bool ok = g_app_info_launch_uris(handler.get(), &uris, context.get(), &error);
    if (!ok) {
        // The message is copied before the error that owns it is freed.
        std::string message = error ? error->message : "launch failed";
        if (error) g_error_free(error);
        return complete(completion, nullptr,
                        std::make_shared<Error>(std::string(kWorkspaceErrorDomain), kNoApplicationError, message));
    }
    // This launch call yields no process id, so processIdentifier keeps its default.
    NSRunningApplication::Description d;
    d.localizedName = g_app_info_get_display_name(handler.get());
    if (const char* id = g_app_info_get_id(handler.get())) d.bundleIdentifier = id;
    complete(completion, std::make_shared<const NSRunningApplication>(std::move(d)), nullptr);
}

std::optional<URL> NSWorkspace::urlForApplicationToOpen(const URL& url) const {
    std::unique_ptr<GAppInfo, GObjectUnref> handler(g_app_info_get_default_for_uri_scheme(url.scheme().c_str()));
    if (!handler) return std::nullopt;
    const char* id = g_app_info_get_id(handler.get());
    // The id is escaped to fit in a URL: "my app.desktop" gives "application:my%20app.desktop". A
    // handler without an id gives "application:default".
    std::unique_ptr<char, decltype(&g_free)> escaped(g_uri_escape_string(id ? id : "default", nullptr, FALSE), &g_free);
    return URL::parse(std::string("application:") + escaped.get());
}

bool NSWorkspace::isVoiceOverEnabled() const {
    std::shared_ptr<ScreenReaderSetting> setting;
    {
        std::lock_guard lock(mutex_);
        if (!screenReader_) screenReader_ = std::make_shared<ScreenReaderSetting>();
        // Copied under the lock and queried after it is released, so the query doesn't hold up
        // other callers, and the setting survives being replaced meanwhile.
        setting = screenReader_;
    }
    return setting->isEnabled();
}

void NSWorkspace::setScreenReaderSetting(std::shared_ptr<ScreenReaderSetting> setting) {
    std::lock_guard lock(mutex_);
    // Setting null makes the next isVoiceOverEnabled call create a default setting.
    screenReader_ = std::move(setting);
}

}  // namespace nvk
