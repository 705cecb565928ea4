/*
 * Checks crash reporting across process lifetimes. A child program is spawned on a cache directory
 * and dies in a chosen way; then a client started on the same directory in this process has to
 * find the crash and report it. The cache directory is the only thing that carries state from one
 * run to the next, so each test begins with a fresh one and the order of runs on it matters. Other
 * tests feed text straight to the record parser, or use a local HTTPS server to see which bytes
 * are really sent.
 */
#include "FakeTelemetryServer.h"
#include "RecordingTransport.h"
#include "nvk/Gzip.h"
#include "nvk/SentryCrashRecord.h"
#include "nvk/SentrySDK.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <thread>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace sentry_crash_tests {

using namespace nvk::sentry;
using nvk::test_support::RecordingTransport;

// Only clears the path and does not create it, so a directory found there later was made by the
// client. The process id keeps test programs that run at the same time apart.
std::filesystem::path freshDirectory(const std::string& name) {
    auto path = std::filesystem::temp_directory_path() /
                ("sentry-crash-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    return path;
}

// The child's wait status, or none when it did not end within 30 s (it is
// killed then).
std::optional<int> runChildWithin(const std::filesystem::path& cache, const std::string& how,
                                  const std::vector<std::string>& extra = {}) {
    const std::string program = NVK_SENTRY_CRASH_CHILD;
    const std::string directory = cache.string();
    // The spawn call wants pointers to non-const characters, hence the casts. They point into the
    // strings above and the caller's arguments, which must stay alive until the spawn returns.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(directory.c_str()),
                               const_cast<char*>(how.c_str())};
    for (const auto& argument : extra) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The sanitizers' own reports of the deliberate crash are not wanted.
    std::string asan = "ASAN_OPTIONS=handle_segv=0:handle_sigfpe=0:handle_abort=0:detect_leaks=0";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        // An inherited setting is left out, or the environment would hold the name twice and the
        // child might read the wrong one. 13 is the length of "ASAN_OPTIONS=".
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
    }
    env.push_back(asan.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    // A failed spawn gives -1. With all its bits set, that status reads on Linux and macOS as
    // neither an exit nor a death by signal, so the callers' assertions fail on it.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With WNOHANG the call returns 0 while the child still runs, so the loop polls every 5 ms and
    // can give up at the deadline, which a blocking wait could not.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            // Collects the killed child so that it does not stay behind as a zombie.
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// For tests in which a hang is simply a failure: a timeout becomes -1, the same as a failed spawn.
int runChild(const std::filesystem::path& cache, const std::string& how, const std::vector<std::string>& extra = {}) {
    return runChildWithin(cache, how, extra).value_or(-1);
}

// One later start of the application as a test sees it. The crash callback keeps a reference to
// this object, so it has to stay where it is for as long as the client may call back.
struct NextStart {
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::shared_ptr<Client> client;
    std::atomic<int> callbacks{0};
    std::promise<Event> delivered;
};

void startAgain(NextStart& next, const std::filesystem::path& cache) {
    Options options;
    options.dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1/42";
    options.cacheDirectoryPath = cache.string();
    options.transport = next.transport;
    options.onCrashedLastRun = [&next](const Event& event) {
        // fetch_add() returns the count before the call, so only the first call fills the promise.
        // A second set_value() would throw; this way an extra call only raises the count, which
        // the test then checks.
        if (next.callbacks.fetch_add(1) == 0) next.delivered.set_value(event);
    };
    next.client = Client::start(std::move(options));
}

TEST(SentryCrashTests, ACrashedChildIsReportedOnceAtItsNextStart) {
    struct Case {
        std::string how;
        int signal;
        std::string type;
        std::string value;
        std::string mechanism;
    };
    // An uncaught exception and a direct std::terminate() both end in SIGABRT like a plain abort,
    // so the signal alone cannot tell them apart. The expected type and mechanism are what
    // distinguish the last three rows.
    const Case cases[] = {
        {"segv", SIGSEGV, "SIGSEGV", "Segmentation fault at 0x", "signalhandler"},
        {"fpe", SIGFPE, "SIGFPE", "Floating-point exception", "signalhandler"},
        {"abort", SIGABRT, "SIGABRT", "Abort", "signalhandler"},
        {"throw", SIGABRT, "crash_child::InstallerError", "disk image is damaged", "cpp_exception"},
        {"terminate", SIGABRT, "std::terminate", "terminate called without an active exception", "cpp_exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const auto cache = freshDirectory(c.how);
        const int status = runChild(cache, c.how);
        // The child must still die by its signal after writing the record: the handlers may not
        // turn a crash into a normal exit.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        struct stat info {};
        ASSERT_EQ(::stat((cache / "crash-record").c_str(), &info), 0);
        // The mask leaves only the permission bits of the mode. The record must be readable and
        // writable by its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        NextStart next;
        startAgain(next, cache);
        EXPECT_TRUE(next.client->crashedLastRun());
        // The child dies right after starting its client, so the crash also counts as one during
        // start-up.
        EXPECT_TRUE(next.client->detectedStartUpCrash());
        // Taking the future after the start loses nothing: a value set earlier waits in the
        // promise's shared state.
        auto future = next.delivered.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const Event event = future.get();
        ASSERT_EQ(event.exceptions.size(), 1u);
        const auto& exception = event.exceptions[0];
        EXPECT_EQ(exception.type.value_or(""), c.type);
        // Only the beginning is compared, because the segv text goes on with an address that
        // differs from run to run.
        EXPECT_EQ(exception.value.value_or("").substr(0, c.value.size()), c.value);
        EXPECT_EQ(exception.mechanism->type, c.mechanism);
        EXPECT_FALSE(exception.mechanism->handled);
        EXPECT_FALSE(exception.frames.empty());
        // The new start sets no release of its own, so this name can only have come from the
        // record of the crashed run.
        EXPECT_EQ(event.releaseName, "com.norvik.installer@2.1+77");
        EXPECT_EQ(event.level, Level::fatal);
        ASSERT_EQ(event.breadcrumbs.size(), 3u);
        EXPECT_EQ(event.breadcrumbs[2]->category, "analytics_event");
        // The child's message holds a tab and a line break. Both must survive a record format that
        // is itself made of lines.
        EXPECT_EQ(event.breadcrumbs[2]->message, "step\t2\nnext");
        // Delivery may happen after the callback has run, so wait for the envelope before reading
        // it.
        ASSERT_TRUE(next.transport->waitForCount(1));
        const auto sent = next.transport->payloads("event");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["level"], "fatal");
        EXPECT_EQ(sent[0]["release"], "com.norvik.installer@2.1+77");
        EXPECT_EQ(next.callbacks.load(), 1);

        // The record is consumed: the start after that sees no crash.
        NextStart third;
        startAgain(third, cache);
        EXPECT_FALSE(third.client->crashedLastRun());
        std::filesystem::remove_all(cache);
    }
}

// The counterpart of the crash cases: a run that installs the handlers and then exits normally
// must not look like a crash to the next start.
TEST(SentryCrashTests, AChildThatExitsLeavesNoCrash) {
    const auto cache = freshDirectory("exit");
    const int status = runChild(cache, "exit");
    ASSERT_TRUE(WIFEXITED(status));
    struct stat info {};
    ASSERT_EQ(::stat(cache.c_str(), &info), 0);
    // The client created this directory, since freshDirectory() only removes it. It must be open
    // to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    NextStart next;
    startAgain(next, cache);
    EXPECT_FALSE(next.client->crashedLastRun());
    std::filesystem::remove_all(cache);
}

TEST(SentryCrashTests, RecordsAreReadUpToWhereTheyWereCut) {
    // Backslashes and line breaks are escaped in the record. After the compiler has read this
    // literal, the release line holds r\\1, which stands for r\1, and the value line holds a
    // backslash and an n, which stand for a line break.
    const std::string full =
        "NVKCRASH 1\nrelease r\\\\1\nenvironment e\ntimestamp 1700000000.5\nuptime_ms 2500\nmechanism "
        "cpp_exception\ntype St13runtime_error\nvalue two\\nlines\nframe 0x10\nframe 0x20\nend\n";
    const auto record = parseCrashRecord(full);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->complete);
    EXPECT_EQ(record->releaseName, "r\\1");
    EXPECT_EQ(record->value, "two\nlines");
    // The fraction counts as part of a second, so .5 is 500 ms and not 5.
    EXPECT_EQ(record->timestamp->time_since_epoch(), std::chrono::milliseconds(1700000000500));
    const Event event = crashEvent(*record);
    EXPECT_EQ(event.exceptions[0].type, "std::runtime_error");
    ASSERT_EQ(event.exceptions[0].frames.size(), 2u);
    // The record lists 0x10 before 0x20 and the event turns the order round.
    EXPECT_EQ(event.exceptions[0].frames[0].instructionAddress, 0x20u);

    // Cut inside the value line: the line is dropped, what came before stays.
    const auto cut = parseCrashRecord(full.substr(0, full.find("value") + 7));
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->complete);
    EXPECT_EQ(cut->type, "St13runtime_error");
    EXPECT_FALSE(cut->value);
    EXPECT_TRUE(cut->frames.empty());

    // Without a full, known first line there is no record at all, even if a proper end line
    // follows, as in the third text.
    for (const std::string bad : {"", "NVKCRASH", "NVKCRASH 2\nend\n", "garbage\n"}) {
        EXPECT_FALSE(parseCrashRecord(bad)) << bad;
    }
    // After a good first line, a malformed line costs only itself. A timestamp with four decimals,
    // a frame without digits or with letters that are not hexadecimal, and a signal that is no
    // number are each skipped, and the record is still returned.
    const auto odd = parseCrashRecord("NVKCRASH 1\ntimestamp 1.2345\nframe 0x\nframe zz\nsignal x\nend\n");
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->timestamp);
    EXPECT_TRUE(odd->frames.empty());
    EXPECT_FALSE(odd->signal);
}

const std::string kPublicKey = "0123456789abcdef0123456789abcdef";
const std::string kSecret = "5ec2e75ec2e75ec2e75ec2e75ec2e7aa";

// A DSN whose service is down (nothing listens), with the arguments a
// child needs to report to it.
std::vector<std::string> reportingTo(const std::string& userInfo, const std::string& host) {
    return {"https://" + userInfo + "@" + host + "/42", nvk::test::FakeTelemetryServer::authorityFile()};
}

std::string downHost() {
    const auto url = nvk::test::FakeTelemetryServer::refusingURL("");
    // Cuts off the scheme, because reportingTo() has to put the user information between it and
    // the host.
    return url.substr(std::string("https://").size());
}

// The start that finally reaches the service: the same cache, another DSN.
std::shared_ptr<Client> startReporting(const std::filesystem::path& cache, const std::string& dsn) {
    // No transport is set here, so the client sends over HTTPS itself and needs the test server's
    // certificate authority to accept the connection.
    Options options;
    options.dsn = dsn;
    options.cacheDirectoryPath = cache.string();
    options.extraCertificateAuthorityFile = nvk::test::FakeTelemetryServer::authorityFile();
    return Client::start(std::move(options));
}

std::vector<nlohmann::json> receivedEvents(const nvk::test::FakeTelemetryServer& server) {
    std::vector<nlohmann::json> events;
    for (const auto& request : server.requests()) {
        const auto envelope = Envelope::parse(request.body);
        // Requests whose body is not an envelope are skipped, so callers must check the count of
        // events they expect.
        if (!envelope) continue;
        for (const auto& item : envelope->items) {
            if (item.type == "event") events.push_back(nlohmann::json::parse(item.payload));
        }
    }
    return events;
}

// A start-up crash loop while the service is down: each start reads the
// previous crash and dies at once (crashing again, then ending). The
// first start that reaches the service reports each crash once.
TEST(SentryCrashTests, ACrashLoopReportsEveryCrashOnceAtTheNextStartThatReachesTheService) {
    const auto cache = freshDirectory("loop");
    const auto down = reportingTo(kPublicKey, downHost());
    // Each later child first takes over the crash left by the one before and then dies itself. The
    // second handles the first segv, the third the second segv, and the last, which exits, handles
    // the abort.
    ASSERT_TRUE(WIFSIGNALED(runChild(cache, "segv")));
    ASSERT_TRUE(WIFSIGNALED(runChild(cache, "segv", down)));
    ASSERT_TRUE(WIFSIGNALED(runChild(cache, "abort", down)));
    ASSERT_TRUE(WIFEXITED(runChild(cache, "exit", down)));

    nvk::test::FakeTelemetryServer server;
    const std::string dsn = "https://" + kPublicKey + "@" + server.host() + "/42";
    auto client = startReporting(cache, dsn);
    // The last child exited normally, so this start sees no crash of its own. What it sends is
    // only what the earlier starts had saved up.
    EXPECT_FALSE(client->crashedLastRun());
    ASSERT_TRUE(client->flush(20));
    // The first client has to be gone before another one starts on the same cache. A plain
    // assignment would build the new client while the old one still lived.
    client.reset();
    // Nothing is left for a later start.
    client = startReporting(cache, dsn);
    ASSERT_TRUE(client->flush(20));
    client.reset();

    std::vector<std::string> types;
    std::set<std::string> ids;
    for (const auto& event : receivedEvents(server)) {
        EXPECT_EQ(event["level"], "fatal");
        types.push_back(event["exception"]["values"][0]["type"].get<std::string>());
        ids.insert(event["event_id"].get<std::string>());
    }
    // The order of arrival is not part of the promise, so the types are sorted before they are
    // compared.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"SIGABRT", "SIGSEGV", "SIGSEGV"}));
    // Three events with three different ids: no crash was sent twice, and the second start added
    // nothing.
    EXPECT_EQ(ids.size(), 3u);
    std::filesystem::remove_all(cache);
}

// The old DSN form carries a secret; only the public key may leave the
// process or reach the disk.
TEST(SentryCrashTests, AnOldFormDSNsSecretIsInNoRequestAndNoFile) {
    const auto cache = freshDirectory("secret");
    const std::string userInfo = kPublicKey + ":" + kSecret;
    // This run leaves a crash record; the next one turns it into a saved envelope that cannot be
    // delivered. Both have the secret in their DSN, so both kinds of writing are covered.
    ASSERT_TRUE(WIFSIGNALED(runChild(cache, "segv", reportingTo(userInfo, downHost()))));
    ASSERT_TRUE(WIFEXITED(runChild(cache, "exit", reportingTo(userInfo, downHost()))));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.starts_with("NVKTB1 gzip\n")) {
            // The saved file is compressed, and a search in compressed bytes would miss the
            // secret. The marker in front is 12 bytes long, line break included, and is not part
            // of the gzip data.
            bytes = nvk::gzipDecompress(std::string_view(bytes).substr(12)).value_or("unreadable");
            ++files;
        }
        EXPECT_EQ(bytes.find(kSecret), std::string::npos) << entry.path();
    }
    // Exactly one saved envelope must have been searched. Without this count the test would also
    // pass if nothing had been written.
    EXPECT_EQ(files, 1u);

    nvk::test::FakeTelemetryServer server;
    auto client = startReporting(cache, "https://" + userInfo + "@" + server.host() + "/42");
    client->capture(Event{});
    ASSERT_TRUE(client->flush(20));
    client.reset();
    const auto requests = server.requests();
    // One request carries the crash saved earlier and the other the event captured just now, so
    // old and new reports are both examined.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.body.find(kSecret), std::string::npos) << request.body;
        for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find(kSecret), std::string::npos) << name;
        const auto header = nlohmann::json::parse(request.body.substr(0, request.body.find('\n')));
        const std::string dsn = header.value("dsn", "");
        // The "@" right after the public key rules out a ":" with a secret between them.
        EXPECT_TRUE(dsn.starts_with("https://" + kPublicKey + "@") && dsn.ends_with("/42")) << dsn;
        EXPECT_NE(request.header("X-Sentry-Auth").find("sentry_key=" + kPublicKey), std::string::npos);
    }
    std::filesystem::remove_all(cache);
}

// FIFOs where the client expects its crash record and a spooled envelope:
// the start neither waits on them nor stays without a crash record.
TEST(SentryCrashTests, FIFOsAtTheRecordPathAndInTheSpoolDoNotHoldUpTheStart) {
    const auto cache = freshDirectory("fifo");
    std::filesystem::create_directories(cache / "envelopes");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, which nobody
    // does here. A start that opened it like a regular file would hang.
    ASSERT_EQ(::mkfifo((cache / "crash-record").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((cache / "envelopes" / "00000000000000000001-00000000.batch").c_str(), 0600), 0);
    // Uses the variant with an optional result, so that a hang is told apart from a child that
    // ended in the wrong way.
    const auto status = runChildWithin(cache, "exit", reportingTo(kPublicKey, downHost()));
    ASSERT_TRUE(status) << "the start waited on a FIFO";
    EXPECT_TRUE(WIFEXITED(*status));
    // The handlers had a record to write to: a crash now is reported.
    ASSERT_TRUE(WIFSIGNALED(runChild(cache, "segv")));
    NextStart next;
    startAgain(next, cache);
    EXPECT_TRUE(next.client->crashedLastRun());
    // The FIFO was also cleared out of the spool, so it does not stay there for later starts to
    // meet.
    EXPECT_FALSE(std::filesystem::exists(cache / "envelopes" / "00000000000000000001-00000000.batch"));
    std::filesystem::remove_all(cache);
}

// A mangled type whose every level is a template holding the level below
// twice, by back-reference: depth levels of identifier, 2^depth leaves.
std::string doublingType(int depth, const std::string& identifier) {
    // Writes k in base 36, the numbering the C++ ABI uses for back-references: 35 is "Z" and 36 is
    // "10".
    const auto sequence = [](int k) {
        constexpr std::string_view digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string out;
        do {
            out.insert(out.begin(), digits[static_cast<std::size_t>(k % 36)]);
            k /= 36;
        } while (k > 0);
        return out;
    };
    // S_ refers to the identifier itself, S0_ to the innermost finished template, S1_ to the one
    // around it, and so on. Depth 2 with "a" gives 1aIS_IS_S_ES0_E, which reads a<a<a, a>, a<a, a>
    // >: four leaves, each further level doubling them.
    std::string name = std::to_string(identifier.size()) + identifier + "I";
    for (int i = 1; i < depth; ++i) name += "S_I";
    name += "S_S_E";
    for (int k = 0; k + 1 < depth; ++k) name += "S" + sequence(k) + "_E";
    return name;
}

std::string exceptionTypeOf(const std::string& mangled) {
    // Builds only the fields needed and goes through crashEvent(), so the test sees the type name
    // as it would be sent.
    CrashRecord record;
    record.mechanism = "cpp_exception";
    record.type = mangled;
    return crashEvent(record).exceptions.at(0).type.value_or("");
}

// The demangler writes every back-reference out in full: names that could
// grow without bound are sent as they are.
TEST(SentryCrashTests, ExceptionTypesAreDemangledWithinBounds) {
    std::string bomb;
    // Lengthens the identifier until the name has 289 bytes. That happens at 13 letters: 16 bytes
    // for the opening, 38 x 3 for the nested openings, 5 for the innermost pair and 36 x 4 + 2 x 5
    // for the closing references.
    for (std::string identifier = "a"; bomb.size() < 289; identifier += 'a') bomb = doublingType(39, identifier);
    ASSERT_EQ(bomb.size(), 289u);
    // 70 nested names of four bytes and the two enclosing letters make 282 bytes. It holds no
    // back-reference, so its length is the only reason to leave it as it is.
    const std::string longPlain = "N" + [] {
        std::string parts;
        for (int i = 0; i < 70; ++i) parts += "3abc";
        return parts;
    }() + "E";
    // Names that come back unchanged appear on both sides. The one with 150 letters has only 180
    // bytes and eight references, as many as the short name below that is demangled, so the length
    // of the repeated identifier has to count as well.
    const std::pair<std::string, std::string> cases[] = {
        {"St13runtime_error", "std::runtime_error"},
        {"N5boost10wrapexceptINS_6system12system_errorEEE", "boost::wrapexcept<boost::system::system_error>"},
        {doublingType(2, "a"), "a<a<a, a>, a<a, a> >"},
        {"not a type", "not a type"},
        {doublingType(12, "a"), doublingType(12, "a")},              // 2^12 leaves from 72 bytes
        {bomb, bomb},                                                // 289 bytes, 2^39 leaves
        {doublingType(4, std::string(150, 'a')), doublingType(4, std::string(150, 'a'))},  // 16 x 150 bytes
        {longPlain, longPlain},                                      // over 256 bytes
    };
    for (const auto& [mangled, expected] : cases) {
        SCOPED_TRACE(mangled);
        EXPECT_EQ(exceptionTypeOf(mangled), expected);
    }
    // Eight references, the most demangled.
    EXPECT_EQ(exceptionTypeOf(doublingType(4, "a")),
              "a<a<a<a<a, a>, a<a, a> >, a<a<a, a>, a<a, a> > >, a<a<a<a, a>, a<a, a> >, a<a<a, a>, a<a, a> > > >");
}

// Times the client's clock cannot hold (it ends in 2262) make their line
// malformed; they never wrap into the past.
TEST(SentryCrashTests, RecordTimesBeyondTheClientsClockAreDropped) {
    struct Case {
        const char* line;
        std::optional<std::chrono::milliseconds> expected;
    };
    // A signed 64-bit count of nanoseconds ends at about 9223372036.854 seconds. The first row
    // lies just inside that and the second just beyond. Timestamp lines give seconds and
    // breadcrumb lines milliseconds, so the same limits are tried in both units.
    const Case cases[] = {
        {"timestamp 9223372035.999", std::chrono::milliseconds(9223372035999)},
        {"timestamp 9223372037.000", std::nullopt},
        {"timestamp 253402300799.999", std::nullopt},
        {"breadcrumb 9223372035999 info c\tm", std::chrono::milliseconds(9223372035999)},
        {"breadcrumb 9223372037000 info c\tm", std::nullopt},
        {"breadcrumb 253402300799999 info c\tm", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto record = parseCrashRecord("NVKCRASH 1\n" + std::string(c.line) + "\nend\n");
        // Only the line is dropped; the record itself must still be read.
        ASSERT_TRUE(record);
        std::optional<std::chrono::milliseconds> read;
        // Each case has one line of either kind. If it was dropped, neither branch runs and the
        // empty result matches the expected one.
        if (record->timestamp) {
            read = std::chrono::duration_cast<std::chrono::milliseconds>(record->timestamp->time_since_epoch());
        } else if (!record->breadcrumbs.empty()) {
            read = std::chrono::duration_cast<std::chrono::milliseconds>(
                record->breadcrumbs.front().timestamp.time_since_epoch());
        }
        EXPECT_EQ(read, c.expected);
    }
}

}  // namespace sentry_crash_tests
