#pragma once
// A child process started from an executable path and an argument vector
// (posix_spawn; never through a shell), with each standard stream inherited,
// connected to /dev/null or to a pipe.
//
// waitUntilExit() reads both output pipes and feeds the input pipe while
// the child runs (poll on all of them until end of file), and only then
// reaps the child, so a child that writes more than a pipe holds never
// blocks on a full pipe. The captured bytes are then in
// standardOutputData() / standardErrorData(). A grandchild that keeps an
// output pipe open keeps waitUntilExit() waiting, as reading the pipe to
// its end would.
//
// The child gets default signal dispositions, an empty signal mask and no
// descriptors beyond 0, 1 and 2.
//
// Threads: one thread runs, waits and reads the results; terminate() and
// kill() may be called from any thread at any time (it never signals a process that has
// been reaped). Destroying a Process whose child still runs kills the child
// (SIGKILL) and reaps it.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

class Process {
public:
    enum class StandardStream {
        inherit,
        nullDevice,
        // Input: standardInputData is written, then the pipe is closed.
        // Output: captured into standardOutputData() / standardErrorData().
        pipe,
    };

    enum class TerminationReason { exit, uncaughtSignal };

    struct Configuration {
        // An absolute path; PATH is not searched.
        std::filesystem::path executablePath;
        // The arguments after argv[0], which is the executable path.
        std::vector<std::string> arguments;
        // None: the parent's environment.
        std::optional<std::map<std::string, std::string>> environment;
        // None: the parent's working directory.
        std::optional<std::filesystem::path> currentDirectoryPath;
        StandardStream standardInput = StandardStream::nullDevice;
        std::string standardInputData;
        StandardStream standardOutput = StandardStream::inherit;
        StandardStream standardError = StandardStream::inherit;
    };

    explicit Process(Configuration configuration);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts the child. Throws nvk::Error: a missing executable is
    // NSCocoaErrorDomain 260 (no such file) with the path, another launch
    // failure the file error of its errno. Calling it twice is an error.
    void run();
    // Blocks until the child has exited and its output pipes are at end of
    // file. Returns at once when the child was already reaped.
    void waitUntilExit();

    bool isRunning() const;
    int processIdentifier() const;
    // The exit status, or the signal number when the child was killed.
    // Valid once waitUntilExit() returned.
    int terminationStatus() const;
    TerminationReason terminationReason() const;
    const std::string& standardOutputData() const;
    const std::string& standardErrorData() const;

    // Sends SIGTERM to a running child; does nothing otherwise.
    void terminate();
    // Sends SIGKILL to a running child (one that ignored terminate());
    // does nothing otherwise.
    void kill();

    const Configuration& configuration() const;

    struct Outcome {
        int terminationStatus = 0;
        TerminationReason terminationReason = TerminationReason::exit;
        std::string standardOutputData;
        std::string standardErrorData;
    };
    // run() and waitUntilExit() in one call.
    static Outcome run(Configuration configuration);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace nvk
