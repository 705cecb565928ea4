/*
 * Starts a child with posix_spawn, feeds and reads its pipes, and records how it ended. run()
 * wires up the streams and keeps the parent's pipe ends in State. waitUntilExit() then has drain()
 * serve all open pipes together until they close, and reap() collect the status, so output and
 * status are complete only after it returns. Signals are sent under a mutex shared with reap(),
 * which lets another thread stop the child during a wait. Destroying a launched but unreaped
 * Process kills and reaps the child.
 */
#include "nvk/Process.h"

#include "nvk/CocoaError.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <utility>

extern char** environ;

namespace nvk {

namespace {

// Owns one descriptor. A move leaves -1 in the source, so each descriptor is closed once;
// declaring the moves also rules out copies.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this test a self-move would close the descriptor and keep only the -1 left by
        // reset().
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // 0 is a valid descriptor, so only negative values count as empty.
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe() {
    int fds[2];
    // The flag is set as the pipe is created, so a process spawned meanwhile by another thread
    // cannot inherit an end. A stray write end would hold back end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw Error(std::string(kPOSIXErrorDomain), errno, "Could not create a pipe.");
    return {Fd(fds[0]), Fd(fds[1])};
}

// Reports calls made out of order: launching twice, or waiting before launching.
Error processError(std::string description) { return Error("nvk.Process", 1, std::move(description)); }

// posix_spawn's C structures, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// Writes to a pipe whose reader may be gone, without the SIGPIPE that
// would end this process: the signal is blocked for this thread while
// writing and a signal raised by the write is consumed.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before the write is left pending, not consumed.
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
    const ssize_t n = ::write(fd, data, size);
    // Saved because the calls below may change errno, which drain() needs to tell a full pipe from
    // a lost reader.
    const int error = errno;
    if (n < 0 && error == EPIPE && !alreadyPending) {
        // A zero timeout polls without blocking; the loop repeats only on EINTR.
        const timespec zero{0, 0};
        while (::sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}

}  // namespace

// terminate(), kill(), isRunning() and processIdentifier() lock and may run beside a waiting
// thread. Pipes and buffers are used without the lock, so launching, waiting and reading results
// must not overlap.
struct Process::State {
    Configuration configuration;
    mutable std::mutex mutex;  // guards pid and reaped against terminate()
    pid_t pid = -1;
    bool launched = false;
    bool reaped = false;
    Fd input;
    Fd output;
    Fd error;
    // Offset of the first input byte the pipe has not taken. If a write takes 65536 of 100000
    // bytes, the next starts at 65536 with 34464 left.
    std::size_t inputWritten = 0;
    std::string outputData;
    std::string errorData;
    // Exit code or signal number, as terminationReason says. Until reap() runs, the pair looks
    // like a successful exit.
    int terminationStatus = 0;
    TerminationReason terminationReason = TerminationReason::exit;

    void drain();
    void reap();
};

Process::Process(Configuration configuration) : state_(std::make_unique<State>()) {
    state_->configuration = std::move(configuration);
}

Process::~Process() {
    if (!state_->launched || state_->reaped) return;
    {
        // Scoped because reap() takes the same non-recursive mutex.
        std::lock_guard lock(state_->mutex);
        ::kill(state_->pid, SIGKILL);
    }
    state_->input.reset();
    state_->output.reset();
    state_->error.reset();
    state_->reap();
}

void Process::run() {
    auto& s = *state_;
    // launched is set only after a successful spawn, so a failed run() may be tried again.
    if (s.launched) throw processError("The process has already been launched.");
    const auto& config = s.configuration;

    SpawnSetup setup;
    // Ends still held here close when run() returns or throws. The parent must drop its copies of
    // the output write ends, or drain() would never see end of file.
    Pipe inputPipe, outputPipe, errorPipe;
    auto connect = [&](StandardStream stream, int target, Pipe& pipe, bool childReads) {
        switch (stream) {
        // With no action added, the child keeps the parent's descriptor.
        case StandardStream::inherit: return;
        case StandardStream::nullDevice:
            ::posix_spawn_file_actions_addopen(setup.actions(), target, "/dev/null", childReads ? O_RDONLY : O_WRONLY,
                                               0);
            return;
        case StandardStream::pipe:
            // The duplicate at the target number loses close-on-exec and survives into the new
            // program; the original ends do not.
            pipe = makePipe();
            ::posix_spawn_file_actions_adddup2(setup.actions(), childReads ? pipe.read.get() : pipe.write.get(),
                                               target);
            return;
        }
    };
    connect(config.standardInput, STDIN_FILENO, inputPipe, true);
    connect(config.standardOutput, STDOUT_FILENO, outputPipe, false);
    connect(config.standardError, STDERR_FILENO, errorPipe, false);
    ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
    // File actions run in the order added, before the exec, so a relative executablePath is
    // resolved from this directory.
    if (config.currentDirectoryPath) {
        ::posix_spawn_file_actions_addchdir_np(setup.actions(), config.currentDirectoryPath->c_str());
    }

    // Blocked and ignored signals survive an exec. An empty mask and default handling keep a child
    // of a thread that blocks SIGTERM responsive to terminate().
    sigset_t signals;
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(setup.attributes(), &signals);
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(setup.attributes(), &signals);
    ::posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string path = config.executablePath.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : config.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environmentStrings;
    std::vector<char*> envp;
    // A given map replaces the parent's whole environment, and an empty one leaves the child with
    // none.
    if (config.environment) {
        // All strings are added before any pointer is taken, since growth of the vector may move
        // their characters.
        for (const auto& [key, value] : *config.environment) environmentStrings.push_back(key + "=" + value);
        for (auto& entry : environmentStrings) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attributes(), argv.data(),
                                         config.environment ? envp.data() : environ);
    // posix_spawn returns the error number instead of setting errno.
    if (spawnError != 0) throw fileError(spawnError, FileOperation::reading, config.executablePath);

    {
        std::lock_guard lock(s.mutex);
        s.pid = pid;
        s.launched = true;
    }
    s.input = std::move(inputPipe.write);
    s.output = std::move(outputPipe.read);
    s.error = std::move(errorPipe.read);
    // Non-blocking, so a full input pipe cannot stall drain() while the child is itself stuck
    // writing output.
    if (s.input) {
        ::fcntl(s.input.get(), F_SETFL, ::fcntl(s.input.get(), F_GETFL) | O_NONBLOCK);
        // With nothing to send, closing now gives the child end of file at once.
        if (config.standardInputData.empty()) s.input.reset();
    }
}

void Process::State::drain() {
    std::array<char, 1 << 16> buffer{};
    while (input || output || error) {
        // Rebuilt each round, because pipes drop out as they close.
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        if (output) fds[count++] = {output.get(), POLLIN, 0};
        if (error) fds[count++] = {error.get(), POLLIN, 0};
        if (input) fds[count++] = {input.get(), POLLOUT, 0};
        if (::poll(fds.data(), count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // Any event counts, not just POLLIN or POLLOUT: a hang-up or error must also reach the
            // read or write that closes the pipe.
            if (fds[i].revents == 0) continue;
            const int fd = fds[i].fd;
            if (fd == input.get()) {
                const std::string& data = configuration.standardInputData;
                const ssize_t n = writeWithoutSigpipe(fd, data.data() + inputWritten, data.size() - inputWritten);
                if (n > 0) inputWritten += static_cast<std::size_t>(n);
                // A failure such as EPIPE drops the remaining input without an error. Closing
                // after the last byte tells the child its input has ended.
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || inputWritten == data.size()) input.reset();
                continue;
            }
            Fd& source = fd == output.get() ? output : error;
            std::string& sink = fd == output.get() ? outputData : errorData;
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                sink.append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                source.reset();
            }
        }
    }
}

void Process::State::reap() {
    // Wait without reaping first, so that terminate() can never signal a
    // reused process identifier: the zombie keeps it until reaped below.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    int status = 0;
    // The wait above holds no lock, so signals get through meanwhile. The child has now exited, so
    // waitpid returns promptly, and reaped changes under the same lock that frees the identifier.
    std::lock_guard lock(mutex);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    // The reason is needed to read the number: exit 9 and a SIGKILL both store 9.
    if (WIFSIGNALED(status)) {
        terminationStatus = WTERMSIG(status);
        terminationReason = TerminationReason::uncaughtSignal;
    } else {
        terminationStatus = WEXITSTATUS(status);
        terminationReason = TerminationReason::exit;
    }
}

void Process::waitUntilExit() {
    auto& s = *state_;
    if (!s.launched) throw processError("The process has not been launched.");
    if (s.reaped) return;
    // Draining comes first, since a child blocked on a full pipe would never exit.
    s.drain();
    s.reap();
}

bool Process::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->launched && !state_->reaped;
}

// Gives -1 before launch and keeps the old number after reaping, when it may name another process.
int Process::processIdentifier() const {
    std::lock_guard lock(state_->mutex);
    return state_->pid;
}

int Process::terminationStatus() const { return state_->terminationStatus; }
Process::TerminationReason Process::terminationReason() const { return state_->terminationReason; }
const std::string& Process::standardOutputData() const { return state_->outputData; }
const std::string& Process::standardErrorData() const { return state_->errorData; }
const Process::Configuration& Process::configuration() const { return state_->configuration; }

// SIGTERM can be handled or ignored by the child, and waitUntilExit() is still needed to collect
// it.
void Process::terminate() {
    std::lock_guard lock(state_->mutex);
    if (state_->launched && !state_->reaped) ::kill(state_->pid, SIGTERM);
}

void Process::kill() {
    std::lock_guard lock(state_->mutex);
    if (state_->launched && !state_->reaped) ::kill(state_->pid, SIGKILL);
}

Process::Outcome Process::run(Configuration configuration) {
    Process process(std::move(configuration));
    process.run();
    process.waitUntilExit();
    // The local process is about to go, so its buffers are moved out, not copied. A stream that
    // was not piped gives an empty string.
    return {process.terminationStatus(), process.terminationReason(), std::move(process.state_->outputData),
            std::move(process.state_->errorData)};
}

}  // namespace nvk
