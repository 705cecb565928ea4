/*
 * Tests switching launch at login on and off, first against fake services and then against the
 * desktop-entry implementation working on real files. LaunchAtLogin turns a toggle into register
 * and unregister calls, and blockingWait lets a test wait for the result. The fakes keep their
 * state in memory, while an AutostartLoginItem's status follows from the entry file, so tests
 * change that file directly to play the desktop's part. Validating entries needs the
 * desktop-file-validate tool on the machine.
 */
#include "nvk/BlockingWait.h"
#include "nvk/LaunchAtLogin.h"
#include "nvk/Task.h"
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <fstream>
#include <thread>

namespace launch_at_login_tests {

using nvk::LoginItemService;
using Status = LoginItemService::Status;

// Records the calls in order and can refuse either one. Its unregister runs the completion before
// returning, so nothing here is concurrent. A refused call leaves current as it was, which is what
// the state checks after a failure rest on.
struct FakeLoginItem final : LoginItemService {
    Status current = Status::notRegistered;
    bool failRegister = false;
    bool failUnregister = false;
    std::vector<std::string> calls;

    Status status() const override { return current; }
    void registerService() override {
        calls.push_back("register");
        if (failRegister) throw nvk::Error("SMAppServiceErrorDomain", 1, "register refused");
        current = Status::enabled;
    }
    void unregister(std::function<void(nvk::ErrorPtr)> completion) override {
        calls.push_back("unregister");
        if (failUnregister) return completion(std::make_shared<nvk::Error>("SMAppServiceErrorDomain", 2, "no"));
        current = Status::notRegistered;
        completion(nullptr);
    }
};

// Each case gives the starting state and the wished one, then the expected calls, error code, log
// lines and final state. Enabling an already enabled item unregisters it first, and a failure of
// that step neither throws nor logs, whereas a failure of the step that was asked for does both.
TEST(LaunchAtLoginTests, ToggleCallsAndFailures) {
    auto& journal = nvk::test_support::LogJournal::installed();
    struct Case {
        const char* what;
        Status initial;
        bool wanted;
        bool failRegister, failUnregister;
        std::vector<std::string> calls;
        long long thrownCode;  // 0: no error
        std::vector<std::string> logged;
        bool enabledAfter;
    };
    const std::vector<Case> cases{
        {"enable from not registered", Status::notRegistered, true, false, false, {"register"}, 0, {}, true},
        {"enable when approval is pending", Status::requiresApproval, true, false, false, {"register"}, 0, {}, true},
        {"disable", Status::notRegistered, false, false, false, {"unregister"}, 0, {}, false},
        {"enable when enabled registers afresh", Status::enabled, true, false, false, {"unregister", "register"}, 0,
         {}, true},
        {"that unregister failing is dropped", Status::enabled, true, false, true, {"unregister", "register"}, 0, {},
         true},
        {"register failure", Status::notRegistered, true, true, false, {"register"}, 1,
         {"error: LaunchAtLogin Toggle to enabled failed"}, false},
        {"unregister failure while disabling", Status::enabled, false, false, true, {"unregister"}, 2,
         {"error: LaunchAtLogin Toggle to disabled failed"}, true},
    };
    for (const auto& c : cases) {
        journal.clear();
        // A fresh fake per case, so recorded calls and state do not carry over.
        auto fake = std::make_shared<FakeLoginItem>();
        fake->current = c.initial;
        fake->failRegister = c.failRegister;
        fake->failUnregister = c.failUnregister;
        nvk::LaunchAtLogin launch(fake);
        // Stays 0 unless the toggle throws; the fake uses 1 for a refused register and 2 for a
        // refused unregister, which tells the two apart.
        long long code = 0;
        try {
            nvk::blockingWait(launch.toggleStatus(c.wanted));
        } catch (const nvk::Error& e) {
            code = e.code();
        }
        EXPECT_EQ(fake->calls, c.calls) << c.what;
        EXPECT_EQ(code, c.thrownCode) << c.what;
        EXPECT_EQ(journal.lines("settings"), c.logged) << c.what;
        // The state is read back through LaunchAtLogin, not from the fake. After a refused disable
        // it must still be enabled.
        EXPECT_EQ(nvk::blockingWait(launch.isEnabled()), c.enabledAfter) << c.what;
    }
}

// The unregister completes later, on another thread; meanwhile the actor
// answers a status read with the platform's state of that moment.
struct DeferredUnregister final : LoginItemService {
    // Atomic because the toggle's task and the test thread both touch these members.
    std::atomic<Status> current{Status::enabled};
    std::atomic<bool> unregisterStarted{false};
    std::function<void(nvk::ErrorPtr)> pending;

    Status status() const override { return current; }
    void registerService() override { current = Status::enabled; }
    void unregister(std::function<void(nvk::ErrorPtr)> completion) override {
        // The completion is stored before the flag is raised. The atomic store publishes it, so a
        // thread that has seen unregisterStarted as true may read pending.
        pending = std::move(completion);
        unregisterStarted = true;
    }
};

TEST(LaunchAtLoginTests, StatusReadRunsWhileADisablingToggleWaits) {
    auto fake = std::make_shared<DeferredUnregister>();
    auto launch = std::make_shared<nvk::LaunchAtLogin>(fake);
    // Runs as a task of its own, so the test thread is free to read the status while the disabling
    // waits for its completion.
    nvk::Task<void> toggle([launch]() { return launch->toggleStatus(false); });
    while (!fake->unregisterStarted) std::this_thread::yield();
    // The unregister has begun but current has not changed, so the answer is still enabled. If the
    // waiting toggle blocked other calls, this line would hang.
    EXPECT_TRUE(nvk::blockingWait(launch->isEnabled()));
    fake->current = Status::notRegistered;
    // The completion arrives from a foreign thread; join makes sure the call has returned before
    // the toggle is awaited.
    std::thread([completion = fake->pending] { completion(nullptr); }).join();
    nvk::blockingWait(toggle.value());
    EXPECT_FALSE(nvk::blockingWait(launch->isEnabled()));
}

// A unique folder that the destructor removes, also when a failing ASSERT leaves the test early.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "autostart-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Returns what the validator prints, errors included, so an empty string means it had no
// complaint. The single quotes keep blanks in the path together. If the tool is not installed, the
// shell's own message makes the result non-empty.
std::string validate(const std::filesystem::path& file) {
    std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        int status = ::pclose(pipe);
        // pclose gives the raw wait status, not the exit code: exit code 1 shows up as "exit 256"
        // on Linux.
        if (status != 0) output += "exit " + std::to_string(status);
    }
    return output;
}

// Written, validated, reported, switched off by the desktop and removed,
// for plain and awkward executable paths.
TEST(AutostartLoginItemTests, EntryWrittenValidatedAndRemoved) {
    TempDir home;
    // The second path gathers characters with a meaning in an Exec line: blanks, both kinds of
    // quotes, dollar, backtick, percent and backslash. Both rounds use the same folder, so the
    // second also depends on the first having removed its entry.
    for (std::string program : {"/usr/bin/vesk", "/opt/My Apps/vesk \"beta\" $HOME `x` 100% \\ 'q'/run"}) {
        auto directory = home.path / "config" / "autostart";
        nvk::AutostartLoginItem item(directory, {"com.norvik.test", "Vesk Installer", program});
        EXPECT_EQ(item.status(), Status::notRegistered) << program;
        // The toggle works on a copy of the item, yet item sees the result, because the state is
        // in the file and not in the object.
        nvk::blockingWait(nvk::LaunchAtLogin(std::make_shared<nvk::AutostartLoginItem>(item)).toggleStatus(true));
        ASSERT_TRUE(std::filesystem::exists(item.entryPath())) << program;
        EXPECT_EQ(item.entryPath().filename(), "com.norvik.test.desktop");
        EXPECT_EQ(validate(item.entryPath()), "") << program;
        struct stat info {};
        ASSERT_EQ(::stat(item.entryPath().c_str(), &info), 0);
        // The mask leaves the permission bits: the owner may write, everyone may read.
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        EXPECT_EQ(item.status(), Status::enabled);
        // Exactly one directory entry, the desktop file itself.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1) << "no temporary file left";

        // Appending plays the desktop switching the entry off: the file stays, but the status must
        // change.
        std::ofstream(item.entryPath(), std::ios::app) << "Hidden=true\n";
        EXPECT_EQ(item.status(), Status::notRegistered);

        nvk::blockingWait(nvk::LaunchAtLogin(std::make_shared<nvk::AutostartLoginItem>(item)).toggleStatus(false));
        EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
        EXPECT_EQ(item.status(), Status::notRegistered);
        // Disabling again is not a failure.
        nvk::blockingWait(nvk::LaunchAtLogin(std::make_shared<nvk::AutostartLoginItem>(item)).toggleStatus(false));
    }
}

// The entry as a session reads it: the key-file format's spacing, groups,
// comments, duplicates and booleans.
TEST(AutostartLoginItemTests, StatusReadsTheEntryAsTheSessionDoes) {
    // A minimal entry that starts at login by itself, so in the cases built on it the added lines
    // decide the outcome.
    const std::string head = "[Desktop Entry]\nType=Application\nExec=/usr/bin/vesk\n";
    struct Case {
        const char* what;
        std::string contents;
        bool starts;
    } cases[] = {
        {"plain", head, true},
        {"switched on", head + "X-GNOME-Autostart-enabled=true\n", true},
        {"hidden", head + "Hidden=true\n", false},
        {"hidden, spaces around =", head + "Hidden = true\n", false},
        {"hidden, space after =", head + "Hidden= true\n", false},
        {"hidden, trailing spaces", head + "Hidden=true  \n", false},
        {"hidden as 1", head + "Hidden=1\n", false},
        {"hidden false", head + "Hidden=false\n", true},
        {"switched off, spaces", head + "X-GNOME-Autostart-enabled = false\n", false},
        {"switched off as 0", head + "X-GNOME-Autostart-enabled=0\n", false},
        {"not a boolean counts as absent", head + "Hidden=yes\nX-GNOME-Autostart-enabled=off\n", true},
        {"letter case matters", head + "hidden=true\nHidden=True\n", true},
        {"a comment", head + "# Hidden=true\n#X-GNOME-Autostart-enabled=false\n", true},
        {"a translation is another key", head + "Hidden[fr]=true\n", true},
        {"the last duplicate counts (off)", head + "Hidden=false\nHidden=true\n", false},
        {"the last duplicate counts (on)", head + "X-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-enabled=true\n", true},
        {"a repeated group joins the first", head + "[Extra]\nHidden=true\n[Desktop Entry]\nHidden=true\n", false},
        {"only another group says hidden", head + "[Desktop Action x]\nHidden=true\n", true},
        {"main group missing", "[Desktop Action x]\nExec=/usr/bin/vesk\n", false},
        {"no group at all", "Exec=/usr/bin/vesk\n", false},
        {"empty", "", false},
        {"not a key file", head + "this line has no equals sign\n", false},
    };
    // The item's directory is the existing temporary folder, so entries can be written without
    // registering first.
    TempDir home;
    nvk::AutostartLoginItem item(home.path, {"com.norvik.test", "Vesk", "/usr/bin/vesk"});
    for (const auto& c : cases) {
        // Each text is judged twice, directly by the parser and through the file by status(), and
        // both must agree.
        EXPECT_EQ(nvk::AutostartLoginItem::startsAtLogin(c.contents), c.starts) << c.what;
        // Truncating drops the previous case's contents.
        std::ofstream(item.entryPath(), std::ios::trunc) << c.contents;
        EXPECT_EQ(item.status(), c.starts ? Status::enabled : Status::notRegistered) << c.what;
    }
}

// Only a regular file of a sane size is read.
TEST(AutostartLoginItemTests, StatusReadsOnlyARegularEntryOfBoundedSize) {
    TempDir home;
    nvk::AutostartLoginItem item(home.path, {"com.norvik.test", "Vesk", "/usr/bin/vesk"});
    // A folder sits where the entry file should be, so the path exists but holds nothing to read
    // as an entry.
    std::filesystem::create_directory(item.entryPath());
    EXPECT_EQ(item.status(), Status::notRegistered) << "a folder";
    std::filesystem::remove(item.entryPath());
    // Opening a pipe for reading normally blocks until a writer comes, and none does here; a
    // status() that waited would hang the test.
    ASSERT_EQ(::mkfifo(item.entryPath().c_str(), 0600), 0);
    EXPECT_EQ(item.status(), Status::notRegistered) << "a pipe, not waited on";
    std::filesystem::remove(item.entryPath());
    // The filler is 70 * 1024 = 71680 characters of a comment line, harmless to the parser, so
    // size alone is the reason for the refusal.
    std::ofstream(item.entryPath()) << "[Desktop Entry]\nExec=/usr/bin/vesk\n" << std::string(70 * 1024, '#') << "\n";
    EXPECT_EQ(item.status(), Status::notRegistered) << "too large";
    // 40 bytes keep the group line (16), the Exec line (19) and five characters of the comment,
    // which is a complete entry again.
    std::filesystem::resize_file(item.entryPath(), 40);
    EXPECT_EQ(item.status(), Status::enabled) << "cut to size";
}

TEST(AutostartLoginItemTests, ExecQuotingAndPathsItCannotCarry) {
    EXPECT_EQ(nvk::AutostartLoginItem::execValue("/usr/bin/vesk"), "\"/usr/bin/vesk\"");
    // Two layers of escaping meet. Quoting puts a backslash before the dollar and the double
    // quote, and the key-file string format doubles that backslash, so each gets two. A percent
    // sign is doubled because a single one starts a field code.
    EXPECT_EQ(nvk::AutostartLoginItem::execValue("/a b/$x\"%"), "\"/a b/\\\\$x\\\\\"%%\"");
    // A line break would end the Exec line and turn the rest into a Hidden key of its own, so
    // there is no value for such a path.
    EXPECT_EQ(nvk::AutostartLoginItem::execValue("/a\nHidden=true"), std::nullopt);
    // The byte 0xff occurs in no UTF-8 text, which a desktop entry has to be.
    EXPECT_EQ(nvk::AutostartLoginItem::execValue("/a\xff"), std::nullopt);

    TempDir home;
    nvk::AutostartLoginItem item(home.path, {"com.norvik.test", "Vesk", "/bad\npath"});
    try {
        // Called directly, without LaunchAtLogin, so the error arrives here as thrown.
        item.registerService();
        ADD_FAILURE() << "registered an unwritable path";
    } catch (const nvk::Error& e) {
        EXPECT_EQ(e.code(), EINVAL);
    }
    // The refusal must leave no entry behind.
    EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
}

}  // namespace launch_at_login_tests
