/*
 * Runs real programs such as sh, cat and printf through Process and checks their output, status
 * and clean-up. Some tests use the static Process::run and inspect the outcome it returns. Others
 * call run() and waitUntilExit() on an object, for instance to signal or destroy a child that is
 * still running. The host must provide these tools, and /proc for the descriptor test.
 */
#include "nvk/Process.h"

#include "nvk/Error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace nvk {
namespace process_tests {

// Pipes both outputs, because only piped streams are captured; standard input keeps its default
// unless the test sets it.
Process::Configuration shell(std::string script) {
    Process::Configuration config;
    config.executablePath = "/bin/sh";
    config.arguments = {"-c", std::move(script)};
    config.standardOutput = Process::StandardStream::pipe;
    config.standardError = Process::StandardStream::pipe;
    return config;
}

TEST(ProcessTests, DrainsMoreThanAPipeHoldsOnBothStreamsWhileTheChildRuns) {
    // Both streams are written at the same time, each far beyond a pipe's
    // 64 KiB: reading one only after the other (or after exit) deadlocks.
    constexpr std::size_t kSize = 3 * 1024 * 1024;
    // The & runs both pipelines at once, and wait keeps the shell alive until the background one
    // ends. 3145728 is kSize written out for head.
    const auto outcome = Process::run(shell("yes a | head -c 3145728 & yes b | head -c 3145728 >&2; wait"));
    EXPECT_EQ(outcome.terminationStatus, 0);
    EXPECT_EQ(outcome.terminationReason, Process::TerminationReason::exit);
    ASSERT_EQ(outcome.standardOutputData.size(), kSize);
    ASSERT_EQ(outcome.standardErrorData.size(), kSize);
    // Each line is a letter and a newline, so half the bytes are letters: 1572864 of 3145728.
    EXPECT_EQ(std::count(outcome.standardOutputData.begin(), outcome.standardOutputData.end(), 'a'), kSize / 2);
    EXPECT_EQ(std::count(outcome.standardErrorData.begin(), outcome.standardErrorData.end(), 'b'), kSize / 2);
}

TEST(ProcessTests, FeedsTheInputPipeWhileReadingTheOutput) {
    // 2097169 bytes is no multiple of the 65536-byte read buffer, so a partial chunk is covered
    // too.
    std::string input(2 * 1024 * 1024 + 17, '\0');
    // 65536 leaves remainder 16 when divided by 26, so a lost or repeated block of that size would
    // shift the letters and show up in the comparison.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
    Process::Configuration config;
    config.executablePath = "/bin/cat";
    config.standardInput = Process::StandardStream::pipe;
    config.standardInputData = input;
    config.standardOutput = Process::StandardStream::pipe;
    const auto outcome = Process::run(config);
    EXPECT_EQ(outcome.terminationStatus, 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
    EXPECT_TRUE(outcome.standardOutputData == input);
}

TEST(ProcessTests, AChildThatStopsReadingItsInputDoesNotEndTheParent) {
    // The shell closes its input unread. 1 MiB exceeds what a pipe normally holds, so the parent's
    // write meets EPIPE, and drain() drops the rest and goes on reading output.
    Process::Configuration config = shell("exec 0<&-; echo closed");
    config.standardInput = Process::StandardStream::pipe;
    config.standardInputData = std::string(1024 * 1024, 'x');
    const auto outcome = Process::run(config);
    EXPECT_EQ(outcome.terminationStatus, 0);
    EXPECT_EQ(outcome.standardOutputData, "closed\n");
}

TEST(ProcessTests, NullDeviceStreams) {
    // Output sent to /dev/null can never fill a pipe; input from /dev/null
    // is at its end at once.
    Process::Configuration config = shell("yes | head -c 2097152; yes | head -c 2097152 >&2; cat; echo done");
    config.standardOutput = Process::StandardStream::nullDevice;
    config.standardError = Process::StandardStream::pipe;
    Process process(config);
    process.run();
    process.waitUntilExit();
    EXPECT_EQ(process.terminationStatus(), 0);
    // The final "done" goes to the null device as well, so nothing is captured here.
    EXPECT_TRUE(process.standardOutputData().empty());
    EXPECT_EQ(process.standardErrorData().size(), 2097152u);
}

TEST(ProcessTests, ArgumentsReachTheChildVerbatim) {
    Process::Configuration config;
    config.executablePath = "/usr/bin/printf";
    // printf repeats its format for each remaining argument, so every argument gets its own
    // brackets, even the empty one. No shell runs, so $HOME and the backquotes stay plain text.
    config.arguments = {"[%s]\n", "a b", "$HOME", "; rm -rf /", "`id`", ""};
    config.standardOutput = Process::StandardStream::pipe;
    const auto outcome = Process::run(config);
    EXPECT_EQ(outcome.standardOutputData, "[a b]\n[$HOME]\n[; rm -rf /]\n[`id`]\n[]\n");
}

TEST(ProcessTests, EnvironmentAndWorkingDirectory) {
    Process::Configuration config = shell("echo \"$GREETING|$HOME\"; pwd");
    // HOME is not in the map, so it expands to nothing and the line ends right after the bar.
    config.environment = std::map<std::string, std::string>{{"GREETING", "hello there"}};
    config.currentDirectoryPath = "/";
    const auto outcome = Process::run(config);
    EXPECT_EQ(outcome.standardOutputData, "hello there|\n/\n");
}

TEST(ProcessTests, ExitStatusAndSignals) {
    struct Case {
        const char* script;
        int status;
        Process::TerminationReason reason;
    };
    // $$ is the shell's own identifier, so the last two scripts end themselves by signal. 255 is
    // the largest exit status a parent can see through waitpid.
    const Case cases[] = {
        {"exit 0", 0, Process::TerminationReason::exit},
        {"echo failed >&2; exit 3", 3, Process::TerminationReason::exit},
        {"exit 255", 255, Process::TerminationReason::exit},
        {"kill -TERM $$", SIGTERM, Process::TerminationReason::uncaughtSignal},
        {"kill -KILL $$", SIGKILL, Process::TerminationReason::uncaughtSignal},
    };
    for (const auto& c : cases) {
        const auto outcome = Process::run(shell(c.script));
        EXPECT_EQ(outcome.terminationStatus, c.status) << c.script;
        EXPECT_EQ(outcome.terminationReason, c.reason) << c.script;
    }
}

TEST(ProcessTests, TerminateEndsARunningChild) {
    // exec turns the shell into sleep under the same identifier, so the signal reaches sleep
    // itself. A separate sleep could outlive the shell and hold the pipes open, keeping drain()
    // waiting.
    Process process(shell("echo started; exec sleep 600"));
    process.run();
    EXPECT_TRUE(process.isRunning());
    EXPECT_GT(process.processIdentifier(), 0);
    process.terminate();
    process.waitUntilExit();
    EXPECT_FALSE(process.isRunning());
    EXPECT_EQ(process.terminationReason(), Process::TerminationReason::uncaughtSignal);
    EXPECT_EQ(process.terminationStatus(), SIGTERM);
    process.terminate();  // reaped: nothing to signal
    // A second wait returns at once because the child is already reaped.
    process.waitUntilExit();
}

TEST(ProcessTests, DestroyingARunningProcessKillsAndReapsIt) {
    // Declared outside the block, since the number is needed after the Process is gone.
    int pid = 0;
    {
        Process process(shell("exec sleep 600"));
        process.run();
        pid = process.processIdentifier();
    }
    // Reaped: the identifier no longer names a child of ours.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    // ECHILD confirms there is no such child; with WNOHANG, a child still running would have given
    // 0 instead of -1.
    EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessTests, TheChildInheritsOnlyTheStandardDescriptors) {
    const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    // $$ makes the shell look into its own descriptor table, where the parent's number must not
    // appear.
    const std::string fd = "/proc/$$/fd/" + std::to_string(leaked);
    const auto outcome = Process::run(shell("if [ -e " + fd + " ]; then echo open; else echo closed; fi"));
    ::close(leaked);
    EXPECT_EQ(outcome.standardOutputData, "closed\n");
}

TEST(ProcessTests, LaunchFailures) {
    Process::Configuration config;
    config.executablePath = "/nonexistent/tool";
    Process process(config);
    try {
        process.run();
        FAIL() << "launched a missing executable";
    } catch (const Error& error) {
        // run() passes the spawn error through fileError(), which keeps ENOENT as the underlying
        // error beside the file path.
        EXPECT_EQ(error.domain(), kCocoaErrorDomain);
        EXPECT_EQ(error.code(), 260);
        EXPECT_EQ(error.userInfo().at("NSFilePath"), "/nonexistent/tool");
        ASSERT_TRUE(error.underlying());
        EXPECT_EQ(error.underlying()->code(), ENOENT);
    }
    // The failed launch left launched false, so waiting is refused with an error instead of
    // blocking.
    EXPECT_FALSE(process.isRunning());
    EXPECT_THROW(process.waitUntilExit(), Error);

    Process twice(shell("exit 0"));
    twice.run();
    // The second run() throws before it touches any state, so the first child can still be waited
    // for.
    EXPECT_THROW(twice.run(), Error);
    twice.waitUntilExit();
}

}  // namespace
}  // namespace nvk
