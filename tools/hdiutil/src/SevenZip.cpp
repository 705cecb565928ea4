/*
 * Finds a 7-Zip executable and runs it as a child process to list an image, stream one item of it
 * or extract it whole. Listing goes through Process, which collects both streams; the other two
 * spawn the child here, so they can act on it while it runs. streamItem reads a pipe and lets the
 * sink end the child early, while extract lets the child report into memory files and keeps asking
 * the bound. In both, a Child object holds the pid until it is reaped, and captured text is read
 * back only after that.
 */
#include "SevenZip.h"

#include "nvk/FileDescriptor.h"
#include "nvk/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace nvk::hdiutil {

namespace fs = std::filesystem;

namespace {

// A relative path fails here, so a relative PATH entry never makes the working directory decide
// which program runs. With the error code, a missing file gives false instead of an exception.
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
            // With no colon left, substr above has already taken the whole rest as the last entry.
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
        // Dropped so that the LC_ALL set below is the only locale setting of these that the child
        // sees.
        if (key == "LANG" || key.starts_with("LC_")) continue;
        environment[key] = std::string(text.substr(eq + 1));
    }
    environment["LC_ALL"] = "C.UTF-8";
    return environment;
}

// Whichever marker stands first in the text wins, and its line is returned without trailing spaces
// or carriage returns. "a\nERROR: Data Error : b\n" gives "Data Error : b"; text with neither
// marker gives an empty string.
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

// -snl-: links are not made at all; the tool makes them afterwards from the
// listing, so nothing is ever written through one.
std::vector<std::string> extractArguments(const fs::path& image, const fs::path& directory) {
    // 7-Zip takes the output folder joined to -o, with no space between. What follows -- is not
    // read as a switch, even with a leading dash.
    return {"x", "-y", "-bd", "-bb0", "-spd", "-snl-", "-o" + directory.string(), "--", image.string()};
}

constexpr int kWatchMilliseconds = 10;
// The caps limit what is read back into a string, not what the child may write to its memory file.
constexpr std::size_t kMessagesCap = std::size_t{64} << 10;
constexpr std::size_t kOutputCap = std::size_t{16} << 20;

// Reads errno when called, so nothing that could change errno may come between the failed call and
// this one.
std::system_error systemError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

FileDescriptor memoryFile(const char* name) {
    FileDescriptor file(::memfd_create(name, MFD_CLOEXEC));
    if (!file) throw systemError("memfd_create");
    return file;
}

// Up to cap bytes of what was written to a memory file.
std::string readBack(int fd, std::size_t cap) {
    struct stat st {};
    const std::size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    std::string text(std::min(size, cap), '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        // The child's descriptor is a duplicate and shares this one's file position, which its
        // writes leave at the end of the text. pread brings its own offset, where a plain read
        // would find nothing.
        const ssize_t n = ::pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    text.resize(have);
    return text;
}

// A normal exit keeps its code; death by a signal becomes 128 plus the signal's number, so SIGKILL
// (9) gives 137.
int exitStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// 7-Zip started with arguments (the executable first), /dev/null as its
// input, output and messages as its standard output and error, default
// signal dispositions and no other descriptor.
pid_t spawnChild(std::vector<std::string> arguments, int output, int messages) {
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
    ::posix_spawn_file_actions_adddup2(&spawn.actions, output, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&spawn.actions, messages, STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    // Blocked and ignored signals are inherited across exec. The empty mask and the full default
    // set keep the caller's choices from reaching 7-Zip.
    sigset_t signals;
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&spawn.attributes, &signals);
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&spawn.attributes, &signals);
    ::posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (const auto& [key, value] : childEnvironment()) environment.push_back(key + "=" + value);
    // Pointers are taken only once environment is complete: growing that vector moves its strings,
    // and pointers into them would dangle.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns its error number rather than setting errno, so systemError does not fit
    // here. It also does no PATH search: argv[0] must be the path itself.
    if (const int error = ::posix_spawn(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), envp.data())) {
        throw std::system_error(error, std::generic_category(), "starting 7-Zip");
    }
    return pid;
}

// Whatever happens to the caller, the child is ended and reaped.
struct Child {
    pid_t pid;
    // Once reaped, the pid may belong to another process, so neither waitpid nor kill may use it
    // again.
    bool reaped = false;
    int status = 0;
    int wait() {
        if (reaped) return status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
        return status;
    }
    // Reached without a reap when something throws while the child runs, such as the sink or
    // withinBound.
    ~Child() {
        if (reaped) return;
        ::kill(pid, SIGKILL);
        wait();
    }
};

}  // namespace

std::string SevenZipResult::firstErrorMessage() const {
    std::string message = firstErrorIn(error);
    return message.empty() ? firstErrorIn(output) : message;
}

bool SevenZipResult::ranOutOfSpace() const {
    // The trailing space ends the number, so "errno=28 " does not match "errno=280".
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
    // Uses the same 128 offset as exitStatus, so callers read one kind of status whichever way the
    // child was started.
    const int status = outcome.terminationReason == Process::TerminationReason::exit ? outcome.terminationStatus
                                                                                      : 128 + outcome.terminationStatus;
    return {status, std::move(outcome.standardOutputData), std::move(outcome.standardErrorData)};
}

SevenZipResult SevenZip::streamItem(const fs::path& image, const std::string& item,
                                    const std::function<bool(std::string_view)>& sink) const {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw systemError("pipe");
    FileDescriptor output(ends[0]);
    FileDescriptor childOutput(ends[1]);
    // 7-Zip's messages are short; a memory file needs no reader beside the
    // output's.
    const FileDescriptor messages = memoryFile("7zz-messages");
    Child child{spawnChild({executable_.string(), "x", "-tDmg", "-so", "-y", "-bd", "-bb0", "-spd", "--",
                            image.string(), item},
                           childOutput.get(), messages.get())};
    // While this process holds a write end of the pipe, read never reports the end of output, and
    // the loop below would hang after 7-Zip exits.
    childOutput.reset();

    SevenZipResult result;
    std::vector<char> buffer(std::size_t{1} << 20);
    while (true) {
        const ssize_t n = ::read(output.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw systemError("reading 7-Zip's output");
        if (n == 0) break;
        // The view points into buffer, which the next read overwrites: a sink that needs the bytes
        // later has to copy them.
        if (!sink({buffer.data(), static_cast<std::size_t>(n)})) {
            result.stopped = true;
            ::kill(child.pid, SIGKILL);
            break;
        }
    }
    output.reset();
    const int status = child.wait();
    // A child killed at the sink's wish would otherwise report 137 and look like a failure.
    result.status = result.stopped ? 0 : exitStatus(status);
    result.error = readBack(messages.get(), kMessagesCap);
    return result;
}

SevenZipResult SevenZip::extract(const fs::path& image, const fs::path& directory,
                                 const std::function<bool()>& withinBound) const {
    // 7-Zip's report names every item it could not write: held in memory
    // files, read back once it has ended.
    const FileDescriptor output = memoryFile("7zz-output");
    const FileDescriptor messages = memoryFile("7zz-messages");
    std::vector<std::string> arguments{executable_.string()};
    for (auto& argument : extractArguments(image, directory)) arguments.push_back(std::move(argument));
    Child child{spawnChild(arguments, output.get(), messages.get())};
    // Woken when 7-Zip ends, or every few milliseconds to look at what it
    // wrote.
    const FileDescriptor ended(static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0)));
    SevenZipResult result;
    // Looking costs a walk of the folder: 7-Zip gets at least as long to
    // work as the last look took.
    int pause = kWatchMilliseconds;
    while (true) {
        // Where no pidfd could be opened, the loop falls back to sleeping and asking waitpid
        // without blocking.
        if (ended) {
            pollfd end{ended.get(), POLLIN, 0};
            const int ready = ::poll(&end, 1, pause);
            // An interrupted poll is no error: it only brings the next look at the bound forward.
            if (ready < 0 && errno != EINTR) throw systemError("waiting for 7-Zip");
            if (ready > 0) break;
        } else {
            int status = 0;
            const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
            if (done == child.pid) {
                // This waitpid has already reaped the child. Its status is handed to Child so that
                // wait() below returns it and the destructor sends no signal.
                child.reaped = true;
                child.status = status;
                break;
            }
            ::usleep(static_cast<useconds_t>(pause) * 1000);
        }
        const auto lookStart = std::chrono::steady_clock::now();
        if (!withinBound()) {
            result.stopped = true;
            ::kill(child.pid, SIGKILL);
            break;
        }
        const auto looked =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lookStart).count();
        // A look of 3 ms leaves the pause at 10 ms, one of 250 ms makes it 250, and one of 4 s is
        // held to 1000, so the bound is never left unasked for much longer than a second between
        // looks.
        pause = std::max(kWatchMilliseconds, static_cast<int>(std::min<std::int64_t>(looked, 1000)));
    }
    // Reaps the child after a poll wakeup or a kill; after the waitpid branch it just returns the
    // kept status. Both memory files are complete from here on.
    const int status = child.wait();
    // What it wrote just before it ended counts too.
    if (!result.stopped && !withinBound()) result.stopped = true;
    result.status = exitStatus(status);
    result.output = readBack(output.get(), kOutputCap);
    result.error = readBack(messages.get(), kMessagesCap);
    return result;
}

SevenZipResult SevenZip::list(const fs::path& image) const {
    return run({"l", "-slt", "-bd", "-spd", "--", image.string()});
}

}  // namespace nvk::hdiutil
