#include "SevenZip.h"

#include "nvk/FileDescriptor.h"
#include "nvk/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace nvk::hdiutil {

namespace fs = std::filesystem;

namespace {

bool isExecutable(const fs::path& path) {
    std::error_code ec;
    return path.is_absolute() && fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> findOnPath(const std::string& name) {
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (true) {
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && isExecutable(fs::path(entry) / name)) return fs::path(entry) / name;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (isExecutable(fs::path("/usr/bin") / name)) return fs::path("/usr/bin") / name;
    return std::nullopt;
}

std::map<std::string, std::string> childEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        const auto eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key(text.substr(0, eq));
        if (key == "LANG" || key.starts_with("LC_")) continue;
        environment[key] = std::string(text.substr(eq + 1));
    }
    environment["LC_ALL"] = "C.UTF-8";
    return environment;
}

std::string firstErrorIn(std::string_view text) {
    constexpr std::string_view kPrefix = "ERROR: ";
    // A system error's text stands on the line after this one.
    constexpr std::string_view kSystemError = "System ERROR:\n";
    const auto at = text.find(kPrefix);
    const auto system = text.find(kSystemError);
    std::string_view line;
    if (system != std::string_view::npos && (at == std::string_view::npos || system < at)) {
        line = text.substr(system + kSystemError.size());
    } else if (at != std::string_view::npos) {
        line = text.substr(at + kPrefix.size());
    } else {
        return {};
    }
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

std::string SevenZipResult::firstErrorMessage() const {
    std::string message = firstErrorIn(error);
    return message.empty() ? firstErrorIn(output) : message;
}

bool SevenZipResult::ranOutOfSpace() const {
    for (const std::string_view code : {"errno=28 ", "errno=122 "}) {
        if (error.find(code) != std::string::npos || output.find(code) != std::string::npos) return true;
    }
    return false;
}

std::optional<SevenZip> SevenZip::locate() {
    for (const char* name : {"7zz", "7z"}) {
        if (auto path = findOnPath(name)) return SevenZip(*path);
    }
    return std::nullopt;
}

SevenZipResult SevenZip::run(std::vector<std::string> arguments) const {
    Process::Configuration config;
    config.executablePath = executable_;
    config.arguments = std::move(arguments);
    config.environment = childEnvironment();
    config.standardInput = Process::StandardStream::nullDevice;
    config.standardOutput = Process::StandardStream::pipe;
    config.standardError = Process::StandardStream::pipe;
    auto outcome = Process::run(std::move(config));
    const int status = outcome.terminationReason == Process::TerminationReason::exit ? outcome.terminationStatus
                                                                                      : 128 + outcome.terminationStatus;
    return {status, std::move(outcome.standardOutputData), std::move(outcome.standardErrorData)};
}

SevenZipResult SevenZip::extract(const fs::path& image, const fs::path& directory) const {
    // -snl-: links are not made at all; the tool makes them afterwards from
    // the listing, so nothing is ever written through one.
    return run({"x", "-y", "-bd", "-bb0", "-spd", "-snl-", "-o" + directory.string(), "--", image.string()});
}

SevenZipResult SevenZip::streamItem(const fs::path& image, const std::string& item,
                                    const std::function<bool(std::string_view)>& sink) const {
    const auto systemError = [](const char* what) { return std::system_error(errno, std::generic_category(), what); };
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw systemError("pipe");
    FileDescriptor output(ends[0]);
    FileDescriptor childOutput(ends[1]);
    // 7-Zip's messages are short; a memory file needs no reader beside the
    // output's.
    const FileDescriptor messages(::memfd_create("7zz-messages", MFD_CLOEXEC));
    if (!messages) throw systemError("memfd_create");

    struct Spawn {
        posix_spawn_file_actions_t actions{};
        posix_spawnattr_t attributes{};
        Spawn() {
            ::posix_spawn_file_actions_init(&actions);
            ::posix_spawnattr_init(&attributes);
        }
        ~Spawn() {
            ::posix_spawn_file_actions_destroy(&actions);
            ::posix_spawnattr_destroy(&attributes);
        }
    } spawn;
    ::posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&spawn.actions, childOutput.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&spawn.actions, messages.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    sigset_t signals;
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&spawn.attributes, &signals);
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&spawn.attributes, &signals);
    ::posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> arguments{executable_.string(), "x", "-tDmg", "-so", "-y", "-bd", "-bb0", "-spd",
                                       "--", image.string(), item};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (const auto& [key, value] : childEnvironment()) environment.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (const int error = ::posix_spawn(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), envp.data())) {
        throw std::system_error(error, std::generic_category(), "starting 7-Zip");
    }
    childOutput.reset();
    // Whatever happens to the reader, the child is ended and reaped.
    struct Child {
        pid_t pid;
        bool reaped = false;
        int wait() {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            reaped = true;
            return status;
        }
        ~Child() {
            if (reaped) return;
            ::kill(pid, SIGKILL);
            wait();
        }
    } child{pid};

    SevenZipResult result;
    std::vector<char> buffer(std::size_t{1} << 20);
    while (true) {
        const ssize_t n = ::read(output.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw systemError("reading 7-Zip's output");
        if (n == 0) break;
        if (!sink({buffer.data(), static_cast<std::size_t>(n)})) {
            result.stopped = true;
            ::kill(pid, SIGKILL);
            break;
        }
    }
    output.reset();
    const int status = child.wait();
    result.status = result.stopped      ? 0
                    : WIFEXITED(status) ? WEXITSTATUS(status)
                                        : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    std::string& text = result.error;
    text.resize(64 << 10);
    const ssize_t n = ::pread(messages.get(), text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return result;
}

SevenZipResult SevenZip::list(const fs::path& image) const {
    return run({"l", "-slt", "-bd", "-spd", "--", image.string()});
}

}  // namespace nvk::hdiutil
