// End-to-end runs of the built tool on real UDIF images: an ISO 9660 file
// system made with xorriso (Rock Ridge, no Joliet, so links and modes are
// kept), wrapped by tools/make-dmg.py.

#include "Commands.h"
#include "ExtractionBound.h"
#include "ImageListing.h"
#include "MountRoot.h"
#include "PartitionCopy.h"
#include "SevenZip.h"
#include "StreamedVolume.h"
#include "UdifChunks.h"
#include "UdifPartitionReader.h"

#include "nvk/FileManager.h"
#include "nvk/Process.h"
#include "nvk/PropertyList.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

extern char** environ;

namespace nvk::hdiutil::hdiutil_tests {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

std::vector<std::string> listing(const fs::path& directory) {
    std::vector<std::string> names;
    if (!fs::exists(directory)) return names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    return names;
}

// The start time of the shell running it, as -owner takes it after "$$:".
constexpr const char* kShellStart = "$(cut -d' ' -f22 /proc/$$/stat)";

const std::string kInfoPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>CFBundleIdentifier</key><string>com.example.demo</string></dict></plist>\n";

// Builds a disk-image folder into dir: the bundle, a text file with a
// non-ASCII name and the usual absolute Applications link.
void makeVolume(const fs::path& dir) {
    fs::create_directories(dir / "Demo.app" / "Contents" / "MacOS");
    write(dir / "Demo.app" / "Contents" / "Info.plist", kInfoPlist, 0644);
    write(dir / "Demo.app" / "Contents" / "MacOS" / "demo", "#!/bin/sh\necho demo\n", 0755);
    fs::create_symlink("demo", dir / "Demo.app" / "Contents" / "MacOS" / "demo-link");
    write(dir / "Read Me \xC3\xBC.txt", "hello\n", 0644);
    fs::create_symlink("/Applications", dir / "Applications");
}

class HdiutilTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::string(NVK_XORRISO).empty()) {
            skipReason_ = "xorriso is not installed (Debian package xorriso)";
        } else if (std::string(NVK_PYTHON3).empty()) {
            skipReason_ = "python3 is not installed";
        } else if (!SevenZip::locate()) {
            skipReason_ = "7-Zip is not installed (Debian package 7zip)";
        }
        if (!skipReason_.empty()) return;

        std::string pattern = (fs::temp_directory_path() / "nvk-hdiutil-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
        makeVolume(work_ / "volume");
        image_ = makeImage(work_ / "volume", "Kavel Demo", "demo");
    }

    static void TearDownTestSuite() {
        if (!work_.empty()) FileManager().removeItem(work_);
        work_.clear();
    }

    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        runtime_ = work_ / ("run-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
    }

    static Process::Outcome runTool(const std::string& executable, std::vector<std::string> arguments,
                                    const fs::path& runtime = {}) {
        Process::Configuration config;
        config.executablePath = executable;
        config.arguments = std::move(arguments);
        config.standardOutput = Process::StandardStream::pipe;
        config.standardError = Process::StandardStream::pipe;
        if (!runtime.empty()) {
            std::map<std::string, std::string> environment;
            for (char** entry = environ; *entry; ++entry) {
                const std::string text = *entry;
                const auto eq = text.find('=');
                if (eq != std::string::npos) environment[text.substr(0, eq)] = text.substr(eq + 1);
            }
            environment["XDG_RUNTIME_DIR"] = runtime.string();
            config.environment = std::move(environment);
        }
        return Process::run(std::move(config));
    }

    // xorriso with mkisofs's arguments.
    static Process::Outcome makeIso(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-as", "mkisofs"});
        return runXorriso(arguments);
    }

    // xorriso 1.5.4 now and then dies of a SIGSEGV in its own shutdown,
    // after the image is written, on a busy machine; the image is only the
    // test's input, so such a run is made again.
    static Process::Outcome runXorriso(const std::vector<std::string>& arguments) {
        Process::Outcome made;
        for (int attempt = 0; attempt < 3; ++attempt) {
            made = runTool(NVK_XORRISO, arguments);
            if (made.terminationStatus == 0 || made.standardErrorData.find("UNIX-SIGNAL") == std::string::npos) break;
        }
        return made;
    }

    // An ISO of folder wrapped as UDIF: work/<name>.dmg. options go to
    // make-dmg.py.
    static fs::path makeImage(const fs::path& folder, const std::string& volumeName, const std::string& name,
                              const std::string& chunks = "zlib", const std::vector<std::string>& options = {}) {
        const fs::path iso = work_ / (name + ".iso");
        // -R: Rock Ridge with the folder's own modes.
        const auto made = makeIso({"-R", "-V", volumeName, "-o", iso.string(), folder.string()});
        EXPECT_EQ(made.terminationStatus, 0) << made.standardErrorData;
        return wrapImage(iso, name, chunks, options);
    }

    static fs::path wrapImage(const fs::path& iso, const std::string& name, const std::string& chunks,
                              std::vector<std::string> options = {}) {
        const fs::path dmg = work_ / (name + ".dmg");
        options.insert(options.begin(), {NVK_MAKE_DMG, "--chunks", chunks});
        options.insert(options.end(), {iso.string(), dmg.string()});
        const auto wrapped = runTool(NVK_PYTHON3, options);
        EXPECT_EQ(wrapped.terminationStatus, 0) << wrapped.standardErrorData;
        return dmg;
    }

    // This process's environment with the run's XDG_RUNTIME_DIR.
    std::map<std::string, std::string> runEnvironment() const {
        std::map<std::string, std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (const auto eq = text.find('='); eq != std::string::npos) environment[text.substr(0, eq)] = text.substr(eq + 1);
        }
        environment["XDG_RUNTIME_DIR"] = runtime_.string();
        return environment;
    }

    Process::Outcome hdiutil(std::vector<std::string> arguments) const {
        return runTool(NVK_HDIUTIL, std::move(arguments), runtime_);
    }

    // An attach, and the most space the run's folder took meanwhile
    // (sampled every millisecond).
    std::pair<Process::Outcome, std::uint64_t> attachSamplingSpace(const fs::path& image) const;

    // demo.iso with "Read Me ü.txt" declaring size bytes (its extent running
    // on past what the volume stores) and the volume's space stretched over
    // the file and at least volumeBytes: work/<name>.iso, and how far the
    // volume's space goes past the bytes the file stores (for a tail of the
    // partition to fill).
    static std::pair<fs::path, std::uint64_t> demoIsoDeclaring(std::uint32_t size, std::uint64_t volumeBytes,
                                                               const std::string& name);

    // Attaches image (at most a few MB), sampling the space the run takes,
    // which never passes what the image file's size allows: refused with
    // the message ending in refusal or, without one, attached with the
    // demo's files and detached.
    void attachWithinTheImagesBound(const fs::path& image, const std::optional<std::string>& refusal) const;

    fs::path mountRoot() const { return runtime_ / "nvk-hdiutil"; }

    // What the installer does with the output: the first entity that has a
    // mount point.
    static std::string mountPointIn(const std::string& output) {
        const PropertyList plist = PropertyList::parse(output);
        const PropertyList* entities = plist.find("system-entities");
        EXPECT_TRUE(entities && entities->array());
        if (!entities || !entities->array()) return {};
        for (const auto& entity : *entities->array()) {
            if (const PropertyList* mountPoint = entity.find("mount-point")) return *mountPoint->string();
        }
        ADD_FAILURE() << "no entity with a mount point";
        return {};
    }

    static inline std::string skipReason_;
    static inline fs::path work_;
    static inline fs::path image_;
    fs::path runtime_;
};

TEST_F(HdiutilTests, AttachMountsTheImageAndDetachRemovesIt) {
    const auto attached = hdiutil({"attach", image_.string(), "-nobrowse", "-plist"});
    ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
    EXPECT_TRUE(attached.standardErrorData.empty());

    const PropertyList plist = PropertyList::parse(attached.standardOutputData);
    const auto& entities = *plist.find("system-entities")->array();
    ASSERT_GE(entities.size(), 2u);
    EXPECT_FALSE(entities[0].find("mount-point"));
    EXPECT_TRUE(entities[0].stringForKey("content-hint"));
    EXPECT_TRUE(entities[0].stringForKey("dev-entry"));

    const fs::path mountPoint = mountPointIn(attached.standardOutputData);
    EXPECT_EQ(mountPoint.filename(), "Kavel Demo");
    EXPECT_EQ(mountPoint.parent_path().parent_path(), mountRoot());

    const fs::path bundle = mountPoint / "Demo.app";
    EXPECT_EQ(read(bundle / "Contents" / "Info.plist"), kInfoPlist);
    EXPECT_EQ(read(mountPoint / "Read Me \xC3\xBC.txt"), "hello\n");
    EXPECT_TRUE(modeOf(bundle / "Contents" / "MacOS" / "demo") & S_IXUSR);
    ASSERT_TRUE(S_ISLNK(modeOf(bundle / "Contents" / "MacOS" / "demo-link")));
    EXPECT_EQ(fs::read_symlink(bundle / "Contents" / "MacOS" / "demo-link"), "demo");
    // Nothing can be added to or removed from the volume's top level.
    EXPECT_EQ(modeOf(mountPoint) & 07777, 0555u);
    // The absolute link at the volume's root is kept as the image has it.
    EXPECT_EQ(fs::read_symlink(mountPoint / "Applications"), "/Applications");

    // The installer's copy keeps the executable and the link.
    const FileManager fileManager;
    fs::create_directory(work_ / "Applications");
    const fs::path installed = work_ / "Applications" / "Demo.app";
    fileManager.copyItemReplacing(bundle, installed);
    EXPECT_TRUE(modeOf(installed / "Contents" / "MacOS" / "demo") & S_IXUSR);
    EXPECT_EQ(fs::read_symlink(installed / "Contents" / "MacOS" / "demo-link"), "demo");
    fileManager.removeItem(installed);

    // Detach through a link to the mount point: links are resolved.
    fs::create_symlink(mountPoint, runtime_ / "link-to-volume");
    const auto detached = hdiutil({"detach", (runtime_ / "link-to-volume").string()});
    EXPECT_EQ(detached.terminationStatus, 0) << detached.standardErrorData;
    EXPECT_NE(detached.standardOutputData.find("ejected"), std::string::npos);
    EXPECT_FALSE(fs::exists(mountPoint));
    EXPECT_FALSE(fs::exists(mountRoot())) << "the emptied mount root stayed behind";
}

// Compressed images are read through the stream of the decoded partition,
// stored ones by 7-Zip straight from the image: every chunk kind must give
// the same volume and entities, and leave no partition copy behind.
TEST_F(HdiutilTests, EveryChunkKindGivesTheSameVolume) {
    // The mount point and the device names differ from one attach to the next.
    const auto entitiesWithout = [](std::string text, const fs::path& mountPoint) {
        for (const std::string& varying : {mountPoint.string(), mountPoint.parent_path().filename().string()}) {
            for (auto at = text.find(varying); at != std::string::npos; at = text.find(varying))
                text.replace(at, varying.size(), "X");
        }
        return text;
    };
    std::string expected;
    for (const std::string chunks : {"raw", "zlib", "bzip2", "lzfse"}) {
        SCOPED_TRACE(chunks);
        const fs::path image = makeImage(work_ / "volume", "Kavel Demo", "kind-" + chunks, chunks);
        const auto attached = hdiutil({"attach", image.string(), "-nobrowse", "-plist"});
        ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
        const fs::path mountPoint = mountPointIn(attached.standardOutputData);
        // Named after the volume, however its chunks are decoded.
        EXPECT_EQ(mountPoint.filename(), "Kavel Demo");
        EXPECT_EQ(read(mountPoint / "Demo.app" / "Contents" / "Info.plist"), kInfoPlist);
        EXPECT_EQ(fs::read_symlink(mountPoint / "Demo.app" / "Contents" / "MacOS" / "demo-link"), "demo");
        EXPECT_FALSE(fs::exists(mountPoint.parent_path() / MountRoot::kRawPartitionName));
        const std::string entities = entitiesWithout(attached.standardOutputData, mountPoint);
        if (expected.empty()) expected = entities;
        EXPECT_EQ(entities, expected);
        EXPECT_EQ(hdiutil({"detach", mountPoint.string()}).terminationStatus, 0);
    }
}

TEST_F(HdiutilTests, EachAttachGetsItsOwnMountPoint) {
    const auto first = hdiutil({"attach", image_.string(), "-nobrowse", "-plist"});
    const auto second = hdiutil({"attach", image_.string(), "-nobrowse", "-plist"});
    ASSERT_EQ(first.terminationStatus, 0);
    ASSERT_EQ(second.terminationStatus, 0);
    const std::string a = mountPointIn(first.standardOutputData);
    const std::string b = mountPointIn(second.standardOutputData);
    EXPECT_NE(a, b);
    EXPECT_EQ(hdiutil({"detach", a}).terminationStatus, 0);
    EXPECT_TRUE(fs::exists(fs::path(b) / "Demo.app"));
    EXPECT_EQ(hdiutil({"detach", b}).terminationStatus, 0);
}

TEST_F(HdiutilTests, DetachRefusesWhatItDidNotMake) {
    const auto attached = hdiutil({"attach", image_.string(), "-nobrowse", "-plist"});
    ASSERT_EQ(attached.terminationStatus, 0);
    const fs::path mountPoint = mountPointIn(attached.standardOutputData);

    fs::create_directories(work_ / "plain" / "Volume");
    fs::create_directories(mountRoot() / "disk-forged" / "Volume");
    fs::permissions(mountRoot() / "disk-forged", fs::perms::owner_all);
    fs::create_directories(mountRoot() / "disk-wrongname" / "Volume");
    fs::permissions(mountRoot() / "disk-wrongname", fs::perms::owner_all);
    write(mountRoot() / "disk-wrongname" / ".nvk-hdiutil-mount", "volume=Other\n", 0600);

    const fs::path refused[] = {
        work_ / "plain" / "Volume",
        mountRoot() / "disk-forged" / "Volume",    // no marker
        mountRoot() / "disk-wrongname" / "Volume",  // marker for another volume
        mountPoint.parent_path(),                   // the container, not the mount point
        mountRoot(),
        mountPoint / "Demo.app",
        work_ / "missing",
    };
    for (const auto& path : refused) {
        const auto detached = hdiutil({"detach", path.string()});
        EXPECT_NE(detached.terminationStatus, 0) << path;
        EXPECT_TRUE(detached.standardErrorData.starts_with("hdiutil: detach failed - ")) << detached.standardErrorData;
    }
    EXPECT_TRUE(fs::exists(work_ / "plain" / "Volume"));
    EXPECT_TRUE(fs::exists(mountRoot() / "disk-forged" / "Volume"));
    EXPECT_TRUE(fs::exists(mountRoot() / "disk-wrongname" / "Volume"));
    EXPECT_TRUE(fs::exists(mountPoint / "Demo.app" / "Contents" / "Info.plist"));
    EXPECT_EQ(hdiutil({"detach", mountPoint.string()}).terminationStatus, 0);
}

// A mount is detached from any environment of its user (made from a cron
// job without a runtime folder, detached from a terminal with one, and the
// other way round), so long as its root is in a folder no other user may
// write; a sweep looks in every folder the tool may choose.
TEST_F(HdiutilTests, MountsAreFoundWhateverTheEnvironment) {
    const fs::path tmpdir = runtime_.string() + "-tmp";
    fs::create_directory(tmpdir);
    fs::permissions(tmpdir, fs::perms::owner_all);
    const std::string uid = std::to_string(::geteuid());
    const auto environmentWith = [this](const std::optional<fs::path>& runtime, const fs::path& temporary) {
        auto environment = runEnvironment();
        if (runtime) {
            environment["XDG_RUNTIME_DIR"] = runtime->string();
        } else {
            environment.erase("XDG_RUNTIME_DIR");
        }
        environment["TMPDIR"] = temporary.string();
        return environment;
    };
    const auto cron = environmentWith(std::nullopt, tmpdir);
    const auto terminal = environmentWith(runtime_, work_ / "missing");
    const auto run = [](const std::map<std::string, std::string>& environment, std::vector<std::string> arguments) {
        Process::Configuration config;
        config.executablePath = NVK_HDIUTIL;
        config.arguments = std::move(arguments);
        config.standardOutput = Process::StandardStream::pipe;
        config.standardError = Process::StandardStream::pipe;
        config.environment = environment;
        return Process::run(std::move(config));
    };
    const auto attachIn = [&](const std::map<std::string, std::string>& environment) {
        const auto attached = run(environment, {"attach", image_.string(), "-nobrowse", "-plist"});
        EXPECT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
        return fs::path(mountPointIn(attached.standardOutputData));
    };
    const struct {
        const char* label;
        const std::map<std::string, std::string>& attach;
        const std::map<std::string, std::string>& detach;
        fs::path root;
    } moves[] = {
        {"cron to terminal", cron, terminal, tmpdir / ("nvk-hdiutil-" + uid)},
        {"terminal to cron", terminal, cron, mountRoot()},
    };
    for (const auto& move : moves) {
        const fs::path mountPoint = attachIn(move.attach);
        EXPECT_EQ(mountPoint.parent_path().parent_path(), move.root) << move.label;
        const auto detached = run(move.detach, {"detach", mountPoint.string()});
        EXPECT_EQ(detached.terminationStatus, 0) << move.label << ": " << detached.standardErrorData;
        EXPECT_FALSE(fs::exists(mountPoint.parent_path())) << move.label;
    }

    // Once others may write the folder holding the root, nothing in it is
    // taken as this tool's.
    const fs::path exposed = attachIn(cron);
    fs::permissions(tmpdir, fs::perms::all);
    const auto refused = run(terminal, {"detach", exposed.string()});
    EXPECT_NE(refused.terminationStatus, 0);
    EXPECT_NE(refused.standardErrorData.find("not a disk image mounted by hdiutil"), std::string::npos)
        << refused.standardErrorData;
    EXPECT_TRUE(fs::exists(exposed / "Demo.app"));
    fs::permissions(tmpdir, fs::perms::owner_all);
    EXPECT_EQ(run(terminal, {"detach", exposed.string()}).terminationStatus, 0);

    // Attaches killed half-way, in the runtime folder's root and in the
    // temporary folder's: one sweep with both folders named removes both.
    std::string boot = read("/proc/sys/kernel/random/boot_id");
    boot.pop_back();
    const std::string killedMarker = "owner=unnamed\nattacher=" + boot + " 1 999999999\nimage=/x\n";
    std::vector<fs::path> killed;
    for (const auto& root : {mountRoot(), tmpdir / ("nvk-hdiutil-" + uid)}) {
        fs::create_directories(root / "disk-killed" / "Volume");
        fs::permissions(root, fs::perms::owner_all);
        fs::permissions(root / "disk-killed", fs::perms::owner_all);
        write(root / "disk-killed" / ".nvk-hdiutil-mount", killedMarker, 0600);
        killed.push_back(root);
    }
    const auto swept = run(environmentWith(runtime_, tmpdir), {"sweep"});
    EXPECT_EQ(swept.terminationStatus, 0) << swept.standardErrorData;
    for (const auto& root : killed) EXPECT_FALSE(fs::exists(root)) << root;
}

// A volume's name may hold any character but NUL: each attaches under a
// name of one line without control characters, and detaches.
TEST_F(HdiutilTests, VolumeNamesWithControlCharactersAttachAndDetach) {
    struct Case {
        const char* volumeName;
        const char* directoryName;
        const char* chunks;
    };
    const Case cases[] = {
        {"Line\nBreak", "Line_Break", "zlib"},
        {"Line\nBreak", "Line_Break", "raw"},
        {"Carriage\rReturn", "Carriage_Return", "zlib"},
        {"Tab\tbed", "Tab_bed", "zlib"},
        {"Bell\x01\x1b[1mDel\x7f", "Bell__[1mDel_", "zlib"},
        {"Next\xC2\x85Line", "Next_Line", "zlib"},
        {"\n", "_", "zlib"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.volumeName)) + " " + c.chunks);
        const fs::path image = makeImage(work_ / "volume", c.volumeName, "named-" + std::to_string(index++), c.chunks);
        const auto attached = hdiutil({"attach", image.string(), "-nobrowse", "-plist"});
        ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
        const fs::path mountPoint = mountPointIn(attached.standardOutputData);
        const std::string name = mountPoint.filename().string();
        // 7-Zip's listing may cut the name at its line break.
        if (std::string(c.chunks) != "raw") {
            EXPECT_EQ(name, c.directoryName);
        }
        EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }));
        EXPECT_TRUE(fs::exists(mountPoint / "Demo.app" / "Contents" / "Info.plist"));
        const auto detached = hdiutil({"detach", mountPoint.string()});
        EXPECT_EQ(detached.terminationStatus, 0) << detached.standardErrorData;
        EXPECT_FALSE(fs::exists(mountRoot())) << "left behind: " << ::testing::PrintToString(listing(mountRoot()));
    }
}

// A mount lasts as long as the process that asked for it: once it has
// ended, the next sweep or attach removes what it left; the mounts of
// running processes stay.
TEST_F(HdiutilTests, MountsOfEndedOwnersAreSwept) {
    // The shell names itself as owner and ends ("; :" keeps it from
    // exec'ing the tool in its place).
    const auto ended = runTool("/bin/sh", {"-c", std::string("\"$0\" attach \"$1\" -nobrowse -plist -owner $$:") + kShellStart + "; :",
                                           NVK_HDIUTIL, image_.string()}, runtime_);
    ASSERT_EQ(ended.terminationStatus, 0) << ended.standardErrorData;
    const fs::path endedOwners = mountPointIn(ended.standardOutputData);
    // This test process is named as the other one's owner and still runs.
    const auto kept = hdiutil({"attach", image_.string(), "-nobrowse", "-plist", "-owner",
                               std::to_string(::getpid()) + ":" + std::to_string(ProcessIdentity::of(::getpid())->startTime)});
    ASSERT_EQ(kept.terminationStatus, 0) << kept.standardErrorData;
    const fs::path mountPoint = mountPointIn(kept.standardOutputData);
    std::string boot = read("/proc/sys/kernel/random/boot_id");
    boot.pop_back();
    const std::string gone = boot + " 1 999999999";  // pid 1's start time is never this
    const auto container = [&](const std::string& name, const std::string& marker) {
        fs::create_directories(mountRoot() / name / "Volume");
        fs::permissions(mountRoot() / name, fs::perms::owner_all);
        write(mountRoot() / name / ".nvk-hdiutil-mount", marker, 0600);
        return mountRoot() / name;
    };
    // An attach killed half-way was told to nobody: it goes whoever it was
    // for. A finished one for an unnamed caller stays until detached, as
    // does one whose marker names no attacher (older markers).
    const fs::path killed = container("disk-killed", "owner=unnamed\nattacher=" + gone + "\nimage=/x\n");
    const fs::path unnamed = container("disk-unnamed", "volume=Volume\nowner=unnamed\nattacher=" + gone + "\nimage=/x\n");
    const fs::path older = container("disk-older", "volume=Volume\nimage=/x\n");

    const auto swept = hdiutil({"sweep"});
    EXPECT_EQ(swept.terminationStatus, 0) << swept.standardErrorData;
    EXPECT_FALSE(fs::exists(endedOwners.parent_path()));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(mountPoint / "Demo.app"));
    EXPECT_TRUE(fs::exists(unnamed / "Volume"));
    EXPECT_TRUE(fs::exists(older / "Volume"));

    for (const auto& path : {mountPoint, unnamed / "Volume", older / "Volume"}) {
        EXPECT_EQ(hdiutil({"detach", path.string()}).terminationStatus, 0) << path;
    }
    EXPECT_FALSE(fs::exists(mountRoot()));
    // Nothing to sweep: nothing is made.
    EXPECT_EQ(hdiutil({"sweep"}).terminationStatus, 0);
    EXPECT_FALSE(fs::exists(mountRoot()));
}

// A script takes the mount point through a pipeline in a command
// substitution: the tool's parent is a subshell that ends at once. Its
// mount stays through other attaches and sweeps (such as an installer's at
// start) until the script detaches it.
TEST_F(HdiutilTests, AScriptsMountLastsUntilItDetachesIt) {
    const fs::path told = runtime_ / "mount-point", gate = runtime_ / "gate";
    const std::string script =
        "mp=$(\"$0\" attach \"$1\" -nobrowse | awk -F '\\t' '$3 != \"\" { print $3 }')\n"
        "printf '%s\\n' \"$mp\" > \"$2.new\"; mv \"$2.new\" \"$2\"\n"
        "until [ -e \"$3\" ]; do sleep 0.01; done\n"
        "[ -f \"$mp/Demo.app/Contents/Info.plist\" ] || exit 3\n"
        "exec \"$0\" detach \"$mp\"";
    Process::Configuration config;
    config.executablePath = "/usr/bin/timeout";
    config.arguments = {"60", "/bin/sh", "-c", script, NVK_HDIUTIL, image_.string(), told.string(), gate.string()};
    config.standardOutput = Process::StandardStream::pipe;
    config.standardError = Process::StandardStream::pipe;
    config.environment = runEnvironment();
    Process user(std::move(config));
    user.run();
    for (int i = 0; i < 6000 && !fs::exists(told); ++i) ::usleep(10000);
    ASSERT_TRUE(fs::exists(told));
    std::string mountPoint = read(told);
    mountPoint.pop_back();
    ASSERT_TRUE(fs::exists(fs::path(mountPoint) / "Demo.app")) << mountPoint;

    // Another attach, whose owner ends before the sweep, and the sweep
    // that an installer runs at start.
    const auto other = runTool("/bin/sh", {"-c", std::string("\"$0\" attach \"$1\" -nobrowse -plist -owner $$:") + kShellStart + "; :",
                                           NVK_HDIUTIL, image_.string()}, runtime_);
    ASSERT_EQ(other.terminationStatus, 0) << other.standardErrorData;
    const auto swept = hdiutil({"sweep"});
    EXPECT_EQ(swept.terminationStatus, 0) << swept.standardErrorData;
    EXPECT_FALSE(fs::exists(mountPointIn(other.standardOutputData)));
    EXPECT_TRUE(fs::exists(fs::path(mountPoint) / "Demo.app"));

    write(gate, "", 0600);
    user.waitUntilExit();
    EXPECT_EQ(user.terminationStatus(), 0) << user.standardErrorData();
    EXPECT_FALSE(fs::exists(mountRoot())) << ::testing::PrintToString(listing(mountRoot()));
}

// This test process as the subreaper of what it starts, as a desktop's user
// service manager is: an orphan among its descendants becomes its child.
// Undone at the end, and the orphans it took are reaped.
class Subreaper {
public:
    Subreaper() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0); }
    ~Subreaper() {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    Subreaper(const Subreaper&) = delete;
    Subreaper& operator=(const Subreaper&) = delete;

    // The exit status of an orphan taken over, once it has ended; -1 (and
    // it is killed) when it has not within a minute.
    static int exitStatusOf(pid_t pid) {
        for (int i = 0; i < 6000; ++i) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (done < 0) return -1;
            ::usleep(10000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
};

// The tool started for a caller that is gone by the time it runs makes
// nothing and fails, however its orphan was taken over: here by this
// process as a subreaper. The caller (a shell) starts a wrapper and is
// killed; the wrapper execs the tool only once the caller has ended and
// this process has taken the wrapper over, so the order is fixed however
// the machine schedules them. Without an owner named, the caller is told
// gone by its session (it ran in a session of its own, as a service does)
// or by the pipe it was reading the answer from.
TEST_F(HdiutilTests, AnAttachForACallerGoneBeforeItRanMakesNothing) {
    const Subreaper subreaper;
    const std::string wrapper =
        "gone() { s=$(cut -d' ' -f3 \"/proc/$1/stat\" 2>/dev/null) || return 0; [ \"$s\" = Z ]; }\n"
        "until [ \"$(cut -d' ' -f4 /proc/$$/stat)\" = \"$5\" ] && gone \"$6\"; do sleep 0.01; done\n"
        "echo $$ > \"$4.new\"; mv \"$4.new\" \"$4\"\n"
        "[ -n \"$2\" ] && exec >\"$2\"\n"
        "exec \"$0\" attach \"$1\" -nobrowse -plist $7 2>\"$3\"";
    const std::string caller =
        std::string("owner=; [ \"$7\" = named ] && owner=\"-owner $$:") + kShellStart + "\"\n"
        "if [ \"$7\" = pipe ]; then\n"
        "  answer=$(sh -c \"$6\" \"$0\" \"$1\" '' \"$3\" \"$4\" \"$5\" $$ </dev/null 2>/dev/null & kill -KILL $$)\n"
        "else\n"
        "  sh -c \"$6\" \"$0\" \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" $$ \"$owner\" </dev/null >/dev/null 2>&1 &\n"
        "  kill -KILL $$\n"
        "fi";
    struct Case {
        std::string name;
        std::string mode;
        // The caller runs in a session of its own.
        bool ownSession;
    };
    const Case cases[] = {
        {"named owner, the answer to a file", "named", false},
        {"no owner named, a caller of its own session, the answer to a file", "file", true},
        {"no owner named, the caller reading the answer from a pipe", "pipe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = runtime_ / "out", err = runtime_ / "err", pidFile = runtime_ / "pid";
        for (const auto& path : {out, err, pidFile}) fs::remove(path);
        std::vector<std::string> arguments{"/bin/sh", "-c", caller, NVK_HDIUTIL, image_.string(), out.string(),
                                           err.string(), pidFile.string(), std::to_string(::getpid()), wrapper,
                                           c.mode};
        if (!c.ownSession) arguments.erase(arguments.begin());
        const auto killed = runTool(c.ownSession ? "/usr/bin/setsid" : "/bin/sh", arguments, runtime_);
        ASSERT_EQ(killed.terminationReason, Process::TerminationReason::uncaughtSignal) << killed.standardErrorData;
        for (int i = 0; i < 6000 && !fs::exists(pidFile); ++i) ::usleep(10000);
        ASSERT_TRUE(fs::exists(pidFile)) << "the caller's orphan never ran the tool";
        const pid_t tool = static_cast<pid_t>(std::stol(read(pidFile)));

        EXPECT_EQ(Subreaper::exitStatusOf(tool), 1);
        EXPECT_EQ(read(err), "hdiutil: attach failed - the process that asked for the image has ended\n");
        EXPECT_TRUE(read(out).empty());
        EXPECT_FALSE(fs::exists(mountRoot())) << ::testing::PrintToString(listing(mountRoot()));
    }
}

// Under the same subreaper, callers that are there when the answer is
// written keep their mounts until they are detached, even when they end at
// once: a script of a session of its own that reads the mount point
// through "$(... | awk ...)" and ends, and the tool started as a service's
// own process (it leads its session, this process its parent).
TEST_F(HdiutilTests, AnUnnamedCallerThereForTheAnswerKeepsItsMount) {
    const Subreaper subreaper;
    const fs::path told = runtime_ / "mount-point";
    const std::string script =
        "mp=$(\"$0\" attach \"$1\" -nobrowse | awk -F '\\t' '$3 != \"\" { print $3 }')\n"
        "printf '%s\\n' \"$mp\" > \"$2\"";
    const auto scripted = runTool("/usr/bin/setsid", {"/bin/sh", "-c", script, NVK_HDIUTIL, image_.string(),
                                                      told.string()}, runtime_);
    ASSERT_EQ(scripted.terminationStatus, 0) << scripted.standardErrorData;
    std::string scriptMount = read(told);
    ASSERT_FALSE(scriptMount.empty());
    scriptMount.pop_back();
    const auto service = runTool("/usr/bin/setsid", {NVK_HDIUTIL, "attach", image_.string(), "-nobrowse", "-plist"},
                                 runtime_);
    ASSERT_EQ(service.terminationStatus, 0) << service.standardErrorData;
    const fs::path serviceMount = mountPointIn(service.standardOutputData);

    EXPECT_EQ(hdiutil({"sweep"}).terminationStatus, 0);
    for (const fs::path& mountPoint : {fs::path(scriptMount), serviceMount}) {
        SCOPED_TRACE(mountPoint.string());
        EXPECT_EQ(read(mountPoint / "Demo.app" / "Contents" / "Info.plist"), kInfoPlist);
        EXPECT_EQ(hdiutil({"detach", mountPoint.string()}).terminationStatus, 0);
    }
    EXPECT_FALSE(fs::exists(mountRoot())) << ::testing::PrintToString(listing(mountRoot()));
}

TEST_F(HdiutilTests, AttachFailuresExitNonZeroWithAMessage) {
    write(work_ / "notes.txt", "not a disk image\n", 0644);
    const auto notImage = hdiutil({"attach", (work_ / "notes.txt").string(), "-nobrowse", "-plist"});
    EXPECT_EQ(notImage.terminationStatus, 1);
    EXPECT_EQ(notImage.standardErrorData, "hdiutil: attach failed - image not recognized\n");
    EXPECT_TRUE(notImage.standardOutputData.empty());

    const auto missing = hdiutil({"attach", (work_ / "missing.dmg").string(), "-nobrowse", "-plist"});
    EXPECT_EQ(missing.terminationStatus, 1);
    EXPECT_EQ(missing.standardErrorData, "hdiutil: attach failed - No such file or directory\n");

    // An archive 7-Zip reads but that is no disk image.
    const auto packed = runTool(SevenZip::locate()->executable().string(),
                                {"a", "-bd", "-spd", (work_ / "notes.7z").string(), (work_ / "notes.txt").string()});
    ASSERT_EQ(packed.terminationStatus, 0) << packed.standardOutputData;
    const auto archive = hdiutil({"attach", (work_ / "notes.7z").string(), "-nobrowse", "-plist"});
    EXPECT_EQ(archive.terminationStatus, 1);
    EXPECT_EQ(archive.standardErrorData, "hdiutil: attach failed - image not recognized\n");

    const auto folder = hdiutil({"attach", work_.string(), "-nobrowse", "-plist"});
    EXPECT_EQ(folder.terminationStatus, 1);

    // A compressed chunk that does not decode: reported, and neither the
    // partition copy nor the mount is left.
    std::string damaged = read(image_);
    ASSERT_GT(damaged.size(), 1024u);
    for (std::size_t i = 16; i < 64; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    write(work_ / "damaged.dmg", damaged, 0644);
    const auto corrupt = hdiutil({"attach", (work_ / "damaged.dmg").string(), "-nobrowse", "-plist"});
    EXPECT_EQ(corrupt.terminationStatus, 1);
    EXPECT_TRUE(corrupt.standardErrorData.starts_with("hdiutil: attach failed - ")) << corrupt.standardErrorData;
    EXPECT_TRUE(corrupt.standardOutputData.empty());

    // An answer that cannot be written reaches nobody: the mount it names
    // is removed.
    const auto unwritten = runTool("/bin/sh", {"-c", "exec \"$0\" attach \"$1\" -nobrowse -plist >/dev/full", NVK_HDIUTIL,
                                               image_.string()}, runtime_);
    EXPECT_EQ(unwritten.terminationStatus, 1);
    EXPECT_EQ(unwritten.standardErrorData,
              "hdiutil: attach failed - its answer could not be written: No space left on device\n");

    EXPECT_FALSE(fs::exists(mountRoot())) << "a failed attach left its mount root behind";
}

// An image whose chunk table names one compressed range again and again
// decodes to far more than it holds: refused before any chunk is decoded,
// nothing left behind. The same volume stored honestly attaches.
TEST_F(HdiutilTests, AnImageWhoseChunksShareTheirDataIsRefused) {
    // 32 MiB of zeros, sparse on disk: 32 equal chunks.
    const fs::path zeros = work_ / "zeros.img";
    { std::ofstream(zeros, std::ios::binary); }
    fs::resize_file(zeros, std::uintmax_t{32} << 20);
    const fs::path shared = work_ / "shared.dmg";
    const auto made = runTool(NVK_PYTHON3, {NVK_MAKE_DMG, "--share-repeats", zeros.string(), shared.string()});
    ASSERT_EQ(made.terminationStatus, 0) << made.standardErrorData;
    fs::remove(zeros);
    EXPECT_LT(fs::file_size(shared), 16u << 10);
    const auto partitions = readUdifPartitions(shared);
    ASSERT_TRUE(partitions);
    EXPECT_TRUE(chunksShareData(*partitions));

    const auto attached = hdiutil({"attach", shared.string(), "-nobrowse", "-plist"});
    EXPECT_EQ(attached.terminationStatus, 1);
    EXPECT_EQ(attached.standardErrorData, "hdiutil: attach failed - damaged image: chunks share their compressed data\n");
    EXPECT_TRUE(attached.standardOutputData.empty());
    EXPECT_FALSE(fs::exists(mountRoot())) << "a refused attach left its mount root behind";

    const auto honest = readUdifPartitions(image_);
    ASSERT_TRUE(honest);
    EXPECT_FALSE(chunksShareData(*honest));
}

// The space a folder's files take on disk (allocated blocks, so holes
// count for nothing); what vanishes while it is measured is skipped.
std::uint64_t allocatedBytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
    return total;
}

std::pair<fs::path, std::uint64_t> HdiutilTests::demoIsoDeclaring(std::uint32_t size, std::uint64_t volumeBytes,
                                                                  const std::string& name) {
    const std::string iso = read(work_ / "demo.iso");
    // The record of "Read Me ü.txt": its extent (both-endian) and its size, 6.
    const std::uint32_t extent = static_cast<std::uint32_t>(iso.find("hello\n") / 2048);
    const auto bothEndian = [](std::uint32_t value) {
        std::string out(8, '\0');
        for (int i = 0; i < 4; ++i) out[i] = out[7 - i] = static_cast<char>(value >> (8 * i));
        return out;
    };
    const std::size_t record = iso.find(bothEndian(extent) + bothEndian(6));
    EXPECT_NE(record, std::string::npos);
    if (record == std::string::npos) return {};
    constexpr std::size_t kSpaceSize = 16 * 2048 + 80;
    std::string patched = iso;
    patched.replace(record + 8, 8, bothEndian(size));
    const std::uint64_t end = std::max({std::uint64_t{extent} * 2048 + size, std::uint64_t{iso.size()}, volumeBytes});
    const auto blocks = static_cast<std::uint32_t>(end / 2048 + 1);
    patched.replace(kSpaceSize, 8, bothEndian(blocks));
    const fs::path path = work_ / (name + ".iso");
    write(path, patched, 0644);
    return {path, std::uint64_t{blocks} * 2048 - iso.size()};
}

std::pair<Process::Outcome, std::uint64_t> HdiutilTests::attachSamplingSpace(const fs::path& image) const {
    std::atomic<bool> done = false;
    std::uint64_t peak = 0;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, allocatedBytes(runtime_));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    auto attached = hdiutil({"attach", image.string(), "-nobrowse", "-plist"});
    done = true;
    sampler.join();
    return {std::move(attached), peak};
}

// A few KB of image whose last chunk zero-fills 4 GiB: the attach works
// through what the volume holds, never the declared gigabytes, whichever
// way the image is read (decoded here for zlib, copied out of 7-Zip for
// bzip2). The space taken under the mount root is sampled all the while.
// A volume that itself declares the zeros as its own is copied with them
// as holes, or beyond 16 GiB left to 7-Zip to read from the image.
TEST_F(HdiutilTests, AZeroFilledTailCannotFillTheDisk) {
    // The ISO's own declared size stretched over the zeros.
    const auto stretched = [&](std::uint64_t tail) {
        std::string iso = read(work_ / "demo.iso");
        constexpr std::size_t kSpaceSize = 16 * 2048 + 80;
        EXPECT_GT(iso.size(), kSpaceSize + 8);
        const auto blocks = static_cast<std::uint32_t>((iso.size() + tail) / 2048);
        for (int i = 0; i < 4; ++i) {
            iso[kSpaceSize + i] = static_cast<char>(blocks >> (8 * i));
            iso[kSpaceSize + 7 - i] = static_cast<char>(blocks >> (8 * i));
        }
        const fs::path path = work_ / ("stretched-" + std::to_string(tail) + ".iso");
        write(path, iso, 0644);
        return path;
    };
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    struct Case {
        std::string name;
        fs::path iso;
        std::string chunks;
        std::uint64_t tail;
    };
    const Case cases[] = {
        {"zlib", work_ / "demo.iso", "zlib", 4 * kGiB},
        {"bzip2", work_ / "demo.iso", "bzip2", 4 * kGiB},
        {"zlib-stretched", stretched(kGiB), "zlib", kGiB},
        {"bzip2-stretched", stretched(kGiB), "bzip2", kGiB},
        {"zlib-stretched-far", stretched(32 * kGiB), "zlib", 32 * kGiB},
        {"bzip2-stretched-far", stretched(32 * kGiB), "bzip2", 32 * kGiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = wrapImage(c.iso, "tail-" + c.name, c.chunks, {"--zero-tail", std::to_string(c.tail)});
        EXPECT_LT(fs::file_size(image), 8u << 10);

        const auto [attached, peak] = attachSamplingSpace(image);
        EXPECT_LT(peak, std::uint64_t{4} << 20);
        ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
        const fs::path mountPoint = mountPointIn(attached.standardOutputData);
        EXPECT_EQ(read(mountPoint / "Demo.app" / "Contents" / "Info.plist"), kInfoPlist);
        EXPECT_FALSE(fs::exists(mountPoint.parent_path() / MountRoot::kRawPartitionName));
        EXPECT_EQ(hdiutil({"detach", mountPoint.string()}).terminationStatus, 0);
    }
}

// A volume whose records give a file far more than the image holds (a
// 6-byte file declared as 1 GiB, its extent running on into zeros the
// chunk table fills for free, or many names for one extent) is refused
// before anything of that size is written, whichever way the image is read:
// decoded here (zlib), through 7-Zip's partition copy (bzip2) or straight
// from a raw ISO. Sizes the image does hold still attach.
TEST_F(HdiutilTests, FilesDeclaringMoreThanTheImageHoldsAreRefused) {
    constexpr std::uint32_t kGiB = 1u << 30;
    const auto [huge, hugeTail] = demoIsoDeclaring(kGiB, 0, "declares-a-gib");
    const auto [fair, fairTail] = demoIsoDeclaring(4u << 20, 0, "declares-4-mib");
    struct Case {
        std::string name;
        fs::path image;
        bool refused;
    };
    const Case cases[] = {
        {"zlib", wrapImage(huge, "declares-zlib", "zlib", {"--zero-tail", std::to_string(hugeTail)}), true},
        {"bzip2", wrapImage(huge, "declares-bzip2", "bzip2", {"--zero-tail", std::to_string(hugeTail)}), true},
        {"raw iso", huge, true},
        {"bzip2, a size the slack allows", wrapImage(fair, "declares-fair", "bzip2", {"--zero-tail", std::to_string(fairTail)}),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [attached, peak] = attachSamplingSpace(c.image);
        EXPECT_LT(peak, std::uint64_t{16} << 20);
        if (c.refused) {
            EXPECT_NE(attached.terminationStatus, 0);
            EXPECT_NE(attached.standardErrorData.find("its files declare more than it holds"), std::string::npos)
                << attached.standardErrorData;
            EXPECT_TRUE(!fs::exists(mountRoot()) || fs::is_empty(mountRoot()));
            continue;
        }
        ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
        const fs::path mountPoint = mountPointIn(attached.standardOutputData);
        EXPECT_EQ(fs::file_size(mountPoint / "Read Me \xC3\xBC.txt"), 4u << 20);
        EXPECT_EQ(hdiutil({"detach", mountPoint.string()}).terminationStatus, 0);
    }
}

// The space the image file takes, as the tool measures it.
std::uint64_t imageBytes(const fs::path& image) {
    struct stat st {};
    EXPECT_EQ(::stat(image.c_str(), &st), 0) << image;
    return std::min(static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_blocks) * 512);
}

// The mount's own folders (root, container, mount point, the partition
// copy's folder) take a block each beside what the image makes.
constexpr std::uint64_t kMountFolders = 64 << 10;

void HdiutilTests::attachWithinTheImagesBound(const fs::path& image, const std::optional<std::string>& refusal) const {
    EXPECT_LT(fs::file_size(image), 4u << 20);
    const auto [attached, peak] = attachSamplingSpace(image);
    EXPECT_LE(peak, writeAllowance(imageBytes(image)) + kMountFolders);
    if (refusal) {
        EXPECT_EQ(attached.terminationStatus, 1);
        EXPECT_TRUE(attached.standardErrorData.ends_with(*refusal + "\n")) << attached.standardErrorData;
        EXPECT_TRUE(attached.standardOutputData.empty());
        EXPECT_TRUE(!fs::exists(mountRoot()) || fs::is_empty(mountRoot()));
        return;
    }
    ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
    const fs::path mountPoint = mountPointIn(attached.standardOutputData);
    EXPECT_EQ(read(mountPoint / "Demo.app" / "Contents" / "Info.plist"), kInfoPlist);
    EXPECT_EQ(read(mountPoint / "Read Me \xC3\xBC.txt"), "hello\n");
    EXPECT_EQ(hdiutil({"detach", mountPoint.string()}).terminationStatus, 0);
}

// Images of a few KB to a few MB whose partitions declare gigabytes, a
// partition 7-Zip would write out raw or bzip2 chunks of zeros (a few dozen
// bytes a MiB), are refused from 7-Zip's listing with nothing written; the
// demo's image read the same ways attaches within the same bound.
TEST_F(HdiutilTests, PartitionsDeclaringGigabytesAreRefusedWithinTheImageFilesBound) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    // "Read Me" declared as 256 MiB in a volume declaring 17 GiB: the
    // partition is not copied and 7-Zip reads the volume from the image.
    const auto [zeros, zerosTail] = demoIsoDeclaring(256u << 20, 17 * kGiB, "declares-17-gib");
    {
        SCOPED_TRACE("a second partition of 2 GiB, zero-filled");
        attachWithinTheImagesBound(
            wrapImage(work_ / "demo.iso", "zero-partition", "zlib", {"--zero-partition", std::to_string(2 * kGiB)}),
            "its files declare more than it holds");
    }
    {
        SCOPED_TRACE("bzip2 chunks of zeros, 17 GiB");
        const fs::path image = wrapImage(zeros, "bzip2-zeros", "bzip2", {"--filled-tail", std::to_string(zerosTail)});
        attachWithinTheImagesBound(image, "its files declare more than it holds");
    }
    {
        SCOPED_TRACE("the demo, bzip2");
        attachWithinTheImagesBound(wrapImage(work_ / "demo.iso", "demo-bzip2", "bzip2"), std::nullopt);
    }
}

// A volume of nothing but empty folders: each takes a block where it is
// made, and bzip2 keeps one in a few bytes of image. 20,000 of them in an
// image of about 250 KB are refused from 7-Zip's listing before any is
// made (after the partition copy, which counts too): the space sampled
// while the tool runs never passes the image's bound.
TEST_F(HdiutilTests, AnImageOfEmptyFoldersIsRefusedBeforeTheyAreMade) {
    // Made in the image only: so many folders on disk take minutes to
    // remove on a busy machine.
    constexpr int kParents = 100, kChildren = 200;
    const fs::path iso = work_ / "empty-folders.iso";
    // -blank as_needed: a second try writes the image afresh.
    std::vector<std::string> arguments{"-outdev", iso.string(), "-blank", "as_needed", "-rockridge", "on",
                                       "-volid", "Folders", "-mkdir"};
    for (int parent = 0; parent < kParents; ++parent) arguments.push_back("/" + std::to_string(parent));
    for (int parent = 0; parent < kParents; ++parent) {
        for (int child = 0; child < kChildren; ++child) {
            arguments.push_back("/" + std::to_string(parent) + "/" + std::to_string(child));
        }
    }
    arguments.insert(arguments.end(), {"--", "-commit"});
    const auto made = runXorriso(arguments);
    ASSERT_EQ(made.terminationStatus, 0) << made.standardErrorData;
    const fs::path image = wrapImage(iso, "empty-folders", "bzip2");
    // The folders alone take more than the image's bound allows.
    EXPECT_GT(std::uint64_t{kParents} * kChildren * kItemBytes, writeAllowance(imageBytes(image)));
    attachWithinTheImagesBound(image, "its files declare more than it holds");
}

// A file of 1 GiB of one byte ('A') in an image of about 100 KB to 1 MB is
// stopped where the image file's bound is reached, whichever way it is
// read: the partition copy out of 7-Zip (bzip2) or the tool's own decoding
// (zlib). So are 17 GiB of bzip2 chunks of zeros after the volume, which
// 7-Zip decodes (and the copy drops) to check the partition's checksum.
TEST_F(HdiutilTests, ChunksOfOneByteAreStoppedAtTheImageFilesBound) {
    const auto [filled, filledTail] = demoIsoDeclaring(1u << 30, 0, "declares-a-gib-of-a");
    for (const std::string chunks : {"bzip2", "zlib"}) {
        SCOPED_TRACE(chunks);
        attachWithinTheImagesBound(wrapImage(filled, "filled-" + chunks, chunks,
                                             {"--filled-tail", std::to_string(filledTail), "--tail-byte", "0x41"}),
                                   "decodes to far more than it holds");
    }
    SCOPED_TRACE("bzip2 chunks of zeros after the volume, 17 GiB");
    const std::string zeros = std::to_string(std::uint64_t{17} << 30);
    attachWithinTheImagesBound(wrapImage(work_ / "demo.iso", "bzip2-zeros-after", "bzip2", {"--filled-tail", zeros}),
                               "decodes to far more than it holds");
}

// What 7-Zip writes is watched while it runs: it is stopped once its output
// passes the bound, whatever its listing said, long before it ends.
TEST_F(HdiutilTests, SevenZipIsStoppedOnceItsOutputPassesTheBound) {
    const auto [filled, filledTail] = demoIsoDeclaring(1u << 30, 0, "watched-a-gib-of-a");
    const fs::path image = wrapImage(filled, "watched", "bzip2",
                                     {"--filled-tail", std::to_string(filledTail), "--tail-byte", "0x41"});
    const fs::path output = work_ / "watched-output";
    fs::create_directory(output);
    constexpr std::uint64_t kBound = 16 << 20;
    int looks = 0;
    const auto extracted = SevenZip::locate()->extract(image, output, [&] {
        ++looks;
        return allocatedBytes(output) <= kBound;
    });
    EXPECT_TRUE(extracted.stopped);
    EXPECT_GT(looks, 0);
    // 7-Zip goes on between two looks only: far from the file's gigabyte.
    EXPECT_LT(allocatedBytes(output), std::uint64_t{512} << 20);

    // An extraction within the bound runs to its end.
    const fs::path honest = work_ / "watched-honest";
    fs::create_directory(honest);
    const auto whole = SevenZip::locate()->extract(image_, honest, [&] { return allocatedBytes(honest) <= kBound; });
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(whole.status, 0) << whole.error;
    EXPECT_EQ(read(honest / "Demo.app" / "Contents" / "Info.plist"), kInfoPlist);
}

// 7-Zip's copy of a partition is the volume, holes for its zeros, however
// far the chunk table goes on: 7-Zip is stopped at the volume's end when
// the table zero-fills the rest, whose checksum is completed here, and
// otherwise checks the checksum itself at the partition's end. A partition
// naming no file system is not copied.
TEST_F(HdiutilTests, ThePartitionCopyHoldsTheVolumeOnly) {
    const std::string iso = read(work_ / "demo.iso");
    const auto sevenZip = SevenZip::locate();
    const auto copy = [&](const fs::path& image, const UdifPartition* table,
                          std::uint64_t allowance = std::uint64_t{1} << 30) {
        const fs::path target = work_ / "partition-copy";
        fs::remove(target);
        WriteBudget budget(allowance);
        auto copied = copyPartition(*sevenZip, image, "0.iso", table, target, budget);
        return std::pair(copied, copied.outcome == PartitionCopy::Outcome::copied ? read(target) : std::string());
    };
    const fs::path tail = wrapImage(work_ / "demo.iso", "copy-tail", "bzip2", {"--zero-tail", "4294967296"});
    auto partitions = readUdifPartitions(tail);
    ASSERT_TRUE(partitions && partitions->size() == 1);
    auto [copied, bytes] = copy(tail, &partitions->front());
    EXPECT_EQ(copied.outcome, PartitionCopy::Outcome::copied) << copied.sevenZip.error;
    EXPECT_TRUE(copied.sevenZip.stopped);
    EXPECT_TRUE(bytes == iso);
    EXPECT_LT(allocatedBytes(work_ / "partition-copy"), iso.size());

    // The table's checksum changed: the zeros do not complete it.
    partitions->front().table[75] ^= 1;
    std::tie(copied, bytes) = copy(tail, &partitions->front());
    EXPECT_EQ(copied.outcome, PartitionCopy::Outcome::failed);
    EXPECT_NE(copied.sevenZip.firstErrorMessage().find("checksum"), std::string::npos);

    // No table: 7-Zip runs to the end of a shorter tail, dropped.
    const fs::path shortTail = wrapImage(work_ / "demo.iso", "copy-short-tail", "bzip2", {"--zero-tail", "8388608"});
    std::tie(copied, bytes) = copy(shortTail, nullptr);
    EXPECT_EQ(copied.outcome, PartitionCopy::Outcome::copied) << copied.sevenZip.error;
    EXPECT_FALSE(copied.sevenZip.stopped);
    EXPECT_TRUE(bytes == iso);
    // Decoding the dropped rest goes no further than the budget allows.
    const fs::path filledTail =
        wrapImage(work_ / "demo.iso", "copy-filled-tail", "bzip2", {"--filled-tail", std::to_string(64 << 20)});
    EXPECT_THROW(copy(filledTail, nullptr, 8 << 20), WriteBoundExceeded);
    EXPECT_LT(allocatedBytes(work_ / "partition-copy"), iso.size());

    write(work_ / "no-volume.img", std::string(100000, 'n'), 0644);
    const fs::path noVolume = wrapImage(work_ / "no-volume.img", "copy-no-volume", "bzip2");
    std::tie(copied, bytes) = copy(noVolume, nullptr);
    EXPECT_EQ(copied.outcome, PartitionCopy::Outcome::notCopied);
}

// Images made on the original platform store no runs of zero sectors:
// zero-fill entries stand for them, in the volume's metadata and inside
// files. Every way of reading such an image gives the files as they were,
// and the tool's own decoding leaves the zeros as holes.
TEST_F(HdiutilTests, ZeroFilledChunksGiveTheSameFiles) {
    const fs::path volume = work_ / "zero-filled";
    makeVolume(volume);
    std::string resource = std::string(70000, 'r') + std::string(3 << 20, '\0') + std::string(5000, 's');
    resource += std::string(1 << 20, '\0');
    const fs::path resourcePath = volume / "Demo.app" / "Contents" / "Resources.bin";
    write(resourcePath, resource, 0644);
    for (const std::string chunks : {"zlib", "lzfse", "bzip2", "raw"}) {
        SCOPED_TRACE(chunks);
        const fs::path image = makeImage(volume, "Zero Filled", "zero-filled-" + chunks, chunks, {"--zero-fill"});
        // The image stores none of the zeros.
        EXPECT_LT(fs::file_size(image), (chunks == "raw" ? 600u : 64u) << 10);
        const auto attached = hdiutil({"attach", image.string(), "-nobrowse", "-plist"});
        ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
        const fs::path mountPoint = mountPointIn(attached.standardOutputData);
        const fs::path extracted = mountPoint / "Demo.app" / "Contents" / "Resources.bin";
        EXPECT_TRUE(read(extracted) == resource);
        EXPECT_EQ(read(mountPoint / "Demo.app" / "Contents" / "Info.plist"), kInfoPlist);
        EXPECT_EQ(read(mountPoint / "Read Me \xC3\xBC.txt"), "hello\n");
        if (chunks == "zlib" || chunks == "lzfse") {
            EXPECT_LT(allocatedBytes(extracted), 256u << 10);
        }
        EXPECT_EQ(hdiutil({"detach", mountPoint.string()}).terminationStatus, 0);
    }
}

// Frameworks link with ".." inside the bundle, and images carry absolute
// links: the volume holds every link with its target as stored, and
// extraction never follows one, so nothing outside the mount is touched.
TEST_F(HdiutilTests, LinksAreKeptAsStoredAndNothingOutsideIsTouched) {
    const fs::path volume = work_ / "linked";
    makeVolume(volume);
    const fs::path framework = volume / "Demo.app" / "Contents" / "Frameworks" / "Core.framework";
    fs::create_directories(framework / "Versions" / "A");
    write(framework / "Versions" / "A" / "Core", "core\n", 0755);
    const fs::path outside = work_ / "outside-linked";
    // More steps up than any mount is deep: the target is outside from
    // wherever the volume is mounted.
    const std::string kUpToRoot = "../../../../../../../../../../../../../../../../";
    const std::vector<std::pair<fs::path, std::string>> links = {
        {framework / "Versions" / "Current", "A"},
        {framework / "Core", "Versions/Current/Core"},
        {volume / "Demo.app" / "Contents" / "MacOS" / "Core", "../Frameworks/Core.framework/Core"},
        {volume / "Demo.app" / "Contents" / "Resources", "../../Demo.app/Contents/Frameworks/Core.framework"},
        {volume / "Demo.app" / "Contents" / "escape", kUpToRoot + outside.relative_path().string()},
        {volume / "Demo.app" / "Contents" / "absolute", (outside / "absolute").string()},
        {volume / "Demo.app" / "Contents" / "dangling", "../../nowhere/at all"},
    };
    for (const auto& [link, target] : links) fs::create_symlink(target, link);
    const fs::path image = makeImage(volume, "Linked", "linked");

    const auto attached = hdiutil({"attach", image.string(), "-nobrowse", "-plist"});
    ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
    const fs::path mountPoint = mountPointIn(attached.standardOutputData);
    for (const auto& [link, target] : links) {
        const fs::path mounted = mountPoint / link.lexically_relative(volume);
        ASSERT_TRUE(S_ISLNK(modeOf(mounted))) << mounted;
        EXPECT_EQ(fs::read_symlink(mounted).string(), target) << mounted;
    }
    EXPECT_EQ(read(mountPoint / "Demo.app" / "Contents" / "MacOS" / "Core"), "core\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << "something was made outside the mount";

    // The installer's copy holds the same links.
    const FileManager fileManager;
    fs::create_directories(work_ / "Applications-linked");
    const fs::path installed = work_ / "Applications-linked" / "Demo.app";
    fileManager.copyItemReplacing(mountPoint / "Demo.app", installed);
    for (const auto& [link, target] : links) {
        if (!link.string().starts_with((volume / "Demo.app").string())) continue;
        EXPECT_EQ(fs::read_symlink(installed / link.lexically_relative(volume / "Demo.app")).string(), target);
    }
    EXPECT_EQ(read(installed / "Contents" / "MacOS" / "Core"), "core\n");
    fileManager.removeItem(installed);

    EXPECT_EQ(hdiutil({"detach", mountPoint.string()}).terminationStatus, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    EXPECT_FALSE(fs::exists(mountRoot()));
}

// The volume carries the image's own modes, set-user-ID and set-group-ID
// dropped, so the installed browser can be updated and deleted by its user.
TEST_F(HdiutilTests, ItemsKeepTheImageModesWithoutSetIdBits) {
    const fs::path volume = work_ / "modes";
    fs::create_directories(volume / "Modes.app" / "Contents");
    struct Case {
        const char* path;
        bool directory;
        mode_t stored;
        mode_t expected;
    };
    const Case cases[] = {
        {"Modes.app/Contents/owner-only", false, 0600, 0600},
        {"Modes.app/Contents/group-writable", false, 0664, 0664},
        {"Modes.app/Contents/read-only", false, 0444, 0444},
        {"Modes.app/Contents/tool", false, 0755, 0755},
        {"Modes.app/Contents/set-uid-tool", false, 04755, 0755},
        {"Modes.app/Contents/set-gid-tool", false, 02711, 0711},
        {"Modes.app/Contents/private", true, 0700, 0700},
        {"Modes.app/Contents/set-gid-folder", true, 02775, 0775},
        {"Modes.app/Contents/sticky", true, 01777, 01777},
        {"Modes.app/Contents/sealed", true, 0555, 0555},
        {"Modes.app/Contents", true, 0755, 0755},
        {"Modes.app", true, 0750, 0750},
    };
    for (const auto& c : cases) {
        if (c.directory) {
            fs::create_directories(volume / c.path);
            write(volume / c.path / "inside", "inside\n", 0644);
        } else {
            write(volume / c.path, c.path, 0644);
        }
    }
    // Modes last, innermost first: a sealed folder is filled before.
    for (const auto& c : cases) ASSERT_EQ(::chmod((volume / c.path).c_str(), c.stored), 0) << c.path;
    fs::create_symlink("sealed/inside", volume / "Modes.app" / "Contents" / "into-sealed");
    const fs::path image = makeImage(volume, "Modes", "modes");
    for (const auto& c : cases) ::chmod((volume / c.path).c_str(), c.directory ? 0755 : 0644);

    const auto attached = hdiutil({"attach", image.string(), "-nobrowse", "-plist"});
    ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
    const fs::path mountPoint = mountPointIn(attached.standardOutputData);
    for (const auto& c : cases) {
        EXPECT_EQ(modeOf(mountPoint / c.path) & 07777, c.expected) << c.path;
    }
    EXPECT_EQ(fs::read_symlink(mountPoint / "Modes.app" / "Contents" / "into-sealed"), "sealed/inside");

    // The installer's copy keeps them; its user can delete it.
    const FileManager fileManager;
    fs::create_directories(work_ / "Applications-modes");
    const fs::path installed = work_ / "Applications-modes" / "Modes.app";
    fileManager.copyItemReplacing(mountPoint / "Modes.app", installed);
    for (const auto& c : cases) {
        EXPECT_EQ(modeOf(work_ / "Applications-modes" / c.path) & 07777, c.expected) << c.path;
    }
    fileManager.removeItem(installed);
    EXPECT_EQ(hdiutil({"detach", mountPoint.string()}).terminationStatus, 0);
    EXPECT_FALSE(fs::exists(mountRoot()));
}

// The volume read from a stream lists every item as 7-Zip's listing of the
// same volume does (path, mode, link target as stored), and makes the
// files with their contents and times; a second name of a file (a hard
// link) gets the same contents.
TEST_F(HdiutilTests, AStreamedVolumeHoldsWhat7ZipLists) {
    const fs::path volume = work_ / "streamed";
    makeVolume(volume);
    const fs::path contents = volume / "Demo.app" / "Contents";
    fs::create_directories(contents / "Frameworks" / "Core.framework" / "Versions" / "A");
    write(contents / "Frameworks" / "Core.framework" / "Versions" / "A" / "Core", "core\n", 04755);
    fs::create_symlink("A", contents / "Frameworks" / "Core.framework" / "Versions" / "Current");
    fs::create_symlink("../../../Demo.app/Contents/Frameworks", contents / "MacOS" / "up-and-back");
    write(contents / "private", "private\n", 0600);
    fs::create_hard_link(contents / "private", contents / "second-name");
    fs::create_directories(contents / "Shared");
    write(contents / "Shared" / "inside", "inside\n", 0644);
    fs::permissions(contents / "Shared", static_cast<fs::perms>(02775));
    const fs::path iso = work_ / "streamed.iso";
    const auto made = makeIso({"-R", "-V", "Streamed Volume", "-o", iso.string(), volume.string()});
    ASSERT_EQ(made.terminationStatus, 0) << made.standardErrorData;

    const fs::path root = work_ / "streamed-root";
    fs::create_directory(root);
    const int fd = ::open(iso.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    WriteBudget budget(std::uint64_t{1} << 30);
    const auto streamed = extractStreamedVolume(fd, root, budget);
    ::close(fd);
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->volumeName, "Streamed Volume");

    const auto listed = SevenZip::locate()->list(iso);
    ASSERT_EQ(listed.status, 0) << listed.error;
    const auto key = [](const ListedItem& item) { return std::tie(item.path, item.mode, item.symbolicLink); };
    const auto sorted = [&](std::vector<ListedItem> items) {
        std::sort(items.begin(), items.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
        std::vector<std::string> lines;
        for (const auto& item : items) lines.push_back(item.path + " " + item.mode + " " + item.symbolicLink.value_or("-"));
        return lines;
    };
    EXPECT_EQ(sorted(streamed->items), sorted(parseImageListing(listed.output).archives.back().items));

    EXPECT_EQ(read(root / "Demo.app" / "Contents" / "Info.plist"), kInfoPlist);
    EXPECT_EQ(read(root / "Demo.app" / "Contents" / "second-name"), "private\n");
    EXPECT_EQ(read(root / "Read Me \xC3\xBC.txt"), "hello\n");
    // The volume keeps whole seconds.
    const auto seconds = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mtime;
    };
    EXPECT_EQ(seconds(root / "Demo.app" / "Contents" / "Info.plist"),
              seconds(volume / "Demo.app" / "Contents" / "Info.plist"));
    // Links are made afterwards from the list, never while extracting.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "Applications")));
}

// What is no ISO 9660 volume is left to the other paths with nothing made;
// a volume that ends early is an error.
TEST_F(HdiutilTests, AStreamThatIsNoVolumeOrEndsEarly) {
    const std::string iso = read(work_ / "demo.iso");
    ASSERT_GT(iso.size(), 64u * 1024);
    // A volume with a file of 1 MiB, cut in the middle of that file.
    fs::create_directories(work_ / "big");
    write(work_ / "big" / "big", std::string(1 << 20, 'x'), 0644);
    const fs::path bigIso = work_ / "big.iso";
    const auto made = makeIso({"-R", "-o", bigIso.string(), (work_ / "big").string()});
    ASSERT_EQ(made.terminationStatus, 0) << made.standardErrorData;
    const std::string big = read(bigIso);
    const auto data = big.find(std::string(4096, 'x'));
    ASSERT_NE(data, std::string::npos);
    struct Case {
        const char* name;
        std::string bytes;
        bool volume;
    };
    const Case cases[] = {
        {"text", "not a volume\n", false},
        {"empty", "", false},
        {"before-the-descriptors", iso.substr(0, 16 * 1024), false},
        {"cut-in-a-file", big.substr(0, data + (512 << 10)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = work_ / (std::string("stream-") + c.name);
        const fs::path root = work_ / (std::string("stream-root-") + c.name);
        write(input, c.bytes, 0644);
        fs::create_directory(root);
        const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        WriteBudget budget(std::uint64_t{1} << 30);
        if (c.volume) {
            EXPECT_THROW(extractStreamedVolume(fd, root, budget), std::runtime_error);
        } else {
            EXPECT_EQ(extractStreamedVolume(fd, root, budget), std::nullopt);
            EXPECT_TRUE(listing(root).empty());
        }
        ::close(fd);
    }
}

// A tool's run and its peak resident memory, its children included
// (wait4), in the run's environment.
struct MeasuredRun {
    int status = -1;
    std::uint64_t peakBytes = 0;
};

MeasuredRun runMeasured(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment) {
    std::vector<std::string> texts;
    for (const auto& [name, value] : environment) texts.push_back(name + "=" + value);
    std::vector<char*> argv{const_cast<char*>(NVK_HDIUTIL)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execve(NVK_HDIUTIL, argv.data(), envp.data());
        ::_exit(127);
    }
    MeasuredRun run;
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    }
    return run;
}

// demo-like volume whose folder's long name puts its Rock Ridge entries in
// a continuation area; that area is rewritten to continue in itself.
fs::path continuationLoopIso(const fs::path& work) {
    const fs::path folder = work / "long-names";
    fs::create_directories(folder / std::string(200, 'd'));
    write(folder / "f.txt", "hello\n", 0644);
    const fs::path iso = work / "long-names.iso";
    Process::Configuration config;
    config.executablePath = NVK_XORRISO;
    config.arguments = {"-as", "mkisofs", "-R", "-o", iso.string(), folder.string()};
    config.standardOutput = Process::StandardStream::pipe;
    config.standardError = Process::StandardStream::pipe;
    for (int attempt = 0; attempt < 3 && Process::run(config).terminationStatus != 0; ++attempt) {
    }
    std::string bytes = read(iso);
    const auto entry = bytes.find(std::string("CE\x1c\x01", 4));
    EXPECT_NE(entry, std::string::npos);
    if (entry == std::string::npos) return {};
    const auto little = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    const std::uint64_t area = std::uint64_t{little(entry + 4)} * 2048 + little(entry + 12);
    EXPECT_GE(little(entry + 20), 28u);
    // The area's first entry: the same continuation entry, pointing at the
    // area itself.
    bytes.replace(area, 28, bytes.substr(entry, 28));
    const fs::path looped = work / "continuation-loop.iso";
    write(looped, bytes, 0644);
    return looped;
}

// A volume whose Rock Ridge continuation area continues in itself makes
// libarchive loop without reading on: the attach fails with its message
// once the read stalls, and leaves no mount behind.
TEST_F(HdiutilTests, AVolumeReadWithoutEndFails) {
    const fs::path image = wrapImage(continuationLoopIso(work_), "continuation-loop", "zlib");
    EXPECT_LT(fs::file_size(image), 8u << 10);
    const auto attached = hdiutil({"attach", image.string(), "-nobrowse", "-plist"});
    EXPECT_EQ(attached.terminationStatus, 1);
    EXPECT_NE(attached.standardErrorData.find("attach failed - damaged image: its volume is read without end"),
              std::string::npos)
        << attached.standardErrorData;
    EXPECT_TRUE(listing(mountRoot()).empty());
}

// A root directory declared 2 GiB long over a zero-filled entry of 2 GiB:
// refused before libarchive buffers it, the tool's peak memory within a
// few tens of MiB of a plain attach's. A folder declared so inside a
// stream is stopped at kMaximumHeldBytes.
TEST_F(HdiutilTests, DirectoriesDeclaringGigabytesAreRefusedInLittleMemory) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    std::string iso = read(work_ / "demo.iso");
    const auto setBothEndian = [](std::string& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = bytes[at + 7 - i] = static_cast<char>(value >> (8 * i));
    };
    constexpr std::size_t kDescriptor = 16 * 2048;
    setBothEndian(iso, kDescriptor + 156 + 10, static_cast<std::uint32_t>(2 * kGiB - 2048));
    setBothEndian(iso, kDescriptor + 80, static_cast<std::uint32_t>((iso.size() + 2 * kGiB) / 2048));
    const fs::path rootIso = work_ / "root-2-gib.iso";
    write(rootIso, iso, 0644);
    const fs::path image = wrapImage(rootIso, "root-2-gib", "zlib", {"--zero-tail", std::to_string(2 * kGiB)});
    EXPECT_LT(fs::file_size(image), 8u << 10);

    const auto plain = runMeasured({"attach", image_.string(), "-nobrowse", "-plist"}, runEnvironment());
    ASSERT_EQ(plain.status, 0);
    const auto refused = runMeasured({"attach", image.string(), "-nobrowse", "-plist"}, runEnvironment());
    EXPECT_EQ(refused.status, 1);
    EXPECT_LT(refused.peakBytes, plain.peakBytes + (std::uint64_t{32} << 20));

    // A folder's record declaring 2 GiB: its extent's bytes are never held
    // past the bound.
    SCOPED_TRACE("a folder declared 2 GiB long");
    std::string folders = read(work_ / "demo.iso");
    const auto app = folders.find("DEMO.APP");
    ASSERT_NE(app, std::string::npos);
    // The record starts 33 bytes before its name; its size at 10.
    setBothEndian(folders, app - 33 + 10, static_cast<std::uint32_t>(2 * kGiB - 2048));
    setBothEndian(folders, kDescriptor + 80, static_cast<std::uint32_t>((folders.size() + 2 * kGiB) / 2048));
    const fs::path folderIso = work_ / "folder-2-gib.iso";
    write(folderIso, folders, 0644);
    auto reader = UdifPartitionReader::open(wrapImage(folderIso, "folder-2-gib", "zlib", {"--zero-tail", std::to_string(2 * kGiB)}));
    ASSERT_TRUE(reader);
    const fs::path root = work_ / "folder-2-gib-root";
    fs::create_directory(root);
    WriteBudget budget(std::uint64_t{1} << 30);
    try {
        extractStreamedVolume(*reader, root, budget);
        ADD_FAILURE() << "a folder of 2 GiB was read";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("MiB to be held at once"), std::string::npos) << error.what();
    }
}

// The partition decoded in process is the volume as it was wrapped, for
// every chunk kind it decodes; a damaged chunk or checksum is an error,
// never data.
TEST_F(HdiutilTests, ThePartitionDecodesToTheWrappedVolume) {
    const auto drained = [](ByteSource& source) {
        std::string bytes;
        for (auto block = source.next(); !block.empty(); block = source.next()) bytes.append(block);
        return bytes;
    };
    for (const std::string chunks : {"raw", "zlib", "lzfse"}) {
        SCOPED_TRACE(chunks);
        const fs::path image = makeImage(work_ / "volume", "Kavel Demo", "decoded-" + chunks, chunks);
        std::string volume = read(work_ / ("decoded-" + chunks + ".iso"));
        volume.resize((volume.size() + 511) / 512 * 512, '\0');
        auto reader = UdifPartitionReader::open(image);
        ASSERT_TRUE(reader);
        EXPECT_EQ(drained(*reader), volume);

        // The first chunk's bytes changed: its decoding or the checksum fails.
        std::string damaged = read(image);
        for (std::size_t i = 100; i < 108; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x21);
        const fs::path damagedImage = work_ / ("decoded-damaged-" + chunks + ".dmg");
        write(damagedImage, damaged, 0644);
        auto damagedReader = UdifPartitionReader::open(damagedImage);
        ASSERT_TRUE(damagedReader);
        EXPECT_THROW(drained(*damagedReader), std::runtime_error);
    }
    // bzip2 chunks are left to 7-Zip.
    EXPECT_FALSE(UdifPartitionReader::open(makeImage(work_ / "volume", "Kavel Demo", "decoded-bzip2", "bzip2")));
    write(work_ / "not-udif.dmg", "not a disk image\n", 0644);
    EXPECT_FALSE(UdifPartitionReader::open(work_ / "not-udif.dmg"));
    EXPECT_FALSE(UdifPartitionReader::open(work_ / "demo.iso"));
}

// A source that fails while libarchive reads or passes over the volume
// (its callbacks are called from C) fails the read with the source's reason.
TEST_F(HdiutilTests, ASourceThatFailsInsideTheVolumeReaderFailsTheRead) {
    struct FailingSource : ByteSource {
        std::string bytes;
        bool failSkip = false;
        std::size_t at = 0;
        int reads = 0;
        int skips = 0;
        std::string_view next() override {
            if (!failSkip && ++reads > 20) throw std::runtime_error("chunk 21 does not decode");
            const auto n = std::min<std::size_t>(2048, bytes.size() - at);
            at += n;
            return std::string_view(bytes).substr(at - n, n);
        }
        void drain() override { at = bytes.size(); }
        std::uint64_t skip(std::uint64_t count) override {
            if (failSkip && count > 0 && ++skips) throw std::runtime_error("a zero run does not decode");
            return 0;
        }
    };
    std::string volume = read(work_ / "demo.iso");
    // A long run of zeros after the volume's items, which the reader passes over.
    volume.append(std::size_t{1} << 20, '\0');
    for (const bool failSkip : {false, true}) {
        SCOPED_TRACE(failSkip ? "skip" : "next");
        FailingSource source;
        source.bytes = volume;
        source.failSkip = failSkip;
        const fs::path root = work_ / (failSkip ? "failing-skip-root" : "failing-next-root");
        fs::create_directory(root);
        WriteBudget budget(std::uint64_t{1} << 30);
        try {
            extractStreamedVolume(source, root, budget);
            ADD_FAILURE() << "the volume was read past a failing source";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("does not decode"), std::string::npos) << error.what();
        }
        if (failSkip) {
            EXPECT_EQ(source.skips, 1);
        }
    }
}

// Zero-filled entries decode to their zeros, and are passed over without
// being produced, their checksum still checked.
TEST_F(HdiutilTests, ZeroFilledChunksArePassedOverAndChecked) {
    std::string volume = read(work_ / "demo.iso");
    volume.resize((volume.size() + 511) / 512 * 512, '\0');
    const fs::path zeroFilled = wrapImage(work_ / "demo.iso", "decoded-zero-filled", "zlib", {"--zero-fill"});
    auto reader = UdifPartitionReader::open(zeroFilled);
    ASSERT_TRUE(reader);
    std::string bytes;
    for (auto block = reader->next(); !block.empty(); block = reader->next()) bytes.append(block);
    EXPECT_TRUE(bytes == volume);

    constexpr std::uint64_t kTail = std::uint64_t{4} << 30;
    const fs::path tail = wrapImage(work_ / "demo.iso", "decoded-tail", "zlib", {"--zero-tail", std::to_string(kTail)});
    reader = UdifPartitionReader::open(tail);
    ASSERT_TRUE(reader);
    bytes.clear();
    while (bytes.size() < volume.size()) {
        const auto block = reader->next();
        ASSERT_FALSE(block.empty());
        bytes.append(block);
    }
    EXPECT_TRUE(bytes == volume);
    EXPECT_EQ(reader->skip(1000), 1000u);
    EXPECT_EQ(reader->next().size(), std::size_t{1} << 20);
    EXPECT_EQ(reader->skip(kTail), kTail - 1000 - (1 << 20));
    EXPECT_NO_THROW(EXPECT_TRUE(reader->next().empty()));
    reader = UdifPartitionReader::open(tail);
    ASSERT_TRUE(reader);
    EXPECT_NO_THROW(reader->drain());
}

TEST(HdiutilModeText, ReadsBackAsTheModeItWasMadeFrom) {
    for (const unsigned mode : {S_IFDIR | 0755u, S_IFDIR | 02775u, S_IFDIR | 01777u, S_IFDIR | 01666u, S_IFREG | 0644u,
                                S_IFREG | 04755u, S_IFREG | 04644u, S_IFREG | 02711u, S_IFREG | 0u, S_IFLNK | 0777u}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(parseModeText(modeText(mode)), mode) << modeText(mode);
    }
    EXPECT_EQ(modeText(S_IFREG | 04755), "-rwsr-xr-x");
    EXPECT_EQ(modeText(S_IFDIR | 01666), "drw-rw-rwT");
}

TEST_F(HdiutilTests, ARawIsoAttachesToo) {
    const auto attached = hdiutil({"attach", (work_ / "demo.iso").string(), "-nobrowse", "-plist"});
    ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
    const fs::path mountPoint = mountPointIn(attached.standardOutputData);
    EXPECT_TRUE(fs::exists(mountPoint / "Demo.app" / "Contents" / "MacOS" / "demo"));
    EXPECT_EQ(hdiutil({"detach", mountPoint.string()}).terminationStatus, 0);
}

// What holds the mount root's name and is not this user's private folder
// (a folder others can write, one another user made first) is passed
// over for a fresh private folder beside it, which detach and sweep find.
TEST_F(HdiutilTests, AMountRootSomeoneElseMadeIsPassedOver) {
    fs::create_directory(mountRoot());
    fs::permissions(mountRoot(), fs::perms::all);
    // As root, a second user made it (as the tests of other-user cases do).
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(mountRoot().c_str(), 65534, 65534), 0);
    }
    const auto attached = hdiutil({"attach", image_.string(), "-nobrowse", "-plist"});
    ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
    const fs::path mountPoint = mountPointIn(attached.standardOutputData);
    const fs::path fresh = mountPoint.parent_path().parent_path();
    EXPECT_EQ(fresh.parent_path(), runtime_);
    EXPECT_TRUE(fresh.filename().string().starts_with("nvk-hdiutil-")) << fresh;
    EXPECT_EQ(modeOf(fresh) & 0777, 0700u);
    EXPECT_TRUE(fs::exists(mountPoint / "Demo.app"));
    EXPECT_TRUE(listing(mountRoot()).empty());
    // A second attach uses the same fresh folder; sweep keeps what runs.
    const auto again = hdiutil({"attach", image_.string(), "-nobrowse", "-plist"});
    ASSERT_EQ(again.terminationStatus, 0) << again.standardErrorData;
    const fs::path second = mountPointIn(again.standardOutputData);
    EXPECT_EQ(second.parent_path().parent_path(), fresh);
    EXPECT_EQ(hdiutil({"sweep"}).terminationStatus, 0);
    EXPECT_TRUE(fs::exists(second / "Demo.app"));
    EXPECT_EQ(hdiutil({"detach", mountPoint.string()}).terminationStatus, 0);
    EXPECT_EQ(hdiutil({"detach", second.string()}).terminationStatus, 0);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(fs::is_directory(mountRoot()));
}

// Without XDG_RUNTIME_DIR the temporary directory is the file manager's:
// a TMPDIR naming a missing folder means /tmp, as for every program here.
TEST_F(HdiutilTests, AMissingTemporaryDirectoryFallsBackToTheSystemOne) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (const auto eq = text.find('='); eq != std::string::npos) environment[text.substr(0, eq)] = text.substr(eq + 1);
    }
    environment.erase("XDG_RUNTIME_DIR");
    environment["TMPDIR"] = (work_ / "missing").string();
    const auto run = [&](std::vector<std::string> arguments) {
        Process::Configuration config;
        config.executablePath = NVK_HDIUTIL;
        config.arguments = std::move(arguments);
        config.standardOutput = Process::StandardStream::pipe;
        config.standardError = Process::StandardStream::pipe;
        config.environment = environment;
        return Process::run(std::move(config));
    };
    const auto attached = run({"attach", image_.string(), "-nobrowse", "-plist"});
    ASSERT_EQ(attached.terminationStatus, 0) << attached.standardErrorData;
    const fs::path mountPoint = mountPointIn(attached.standardOutputData);
    EXPECT_EQ(mountPoint.parent_path().parent_path().parent_path(), fs::path("/tmp"));
    EXPECT_TRUE(fs::exists(mountPoint / "Demo.app"));
    EXPECT_EQ(run({"detach", mountPoint.string()}).terminationStatus, 0);
    EXPECT_FALSE(fs::exists(mountPoint.parent_path()));
}

// The process that asked for the mount ends while the image is extracted:
// the attach removes what it made and fails, as nobody would detach it.
TEST_F(HdiutilTests, AnAttachWhoseOwnerEndedRemovesItsMount) {
    const fs::path volume = work_ / "owned";
    makeVolume(volume);
    const fs::path image = makeImage(volume, "Owned", "owned");
    // The shell that starts the tool is its owner, named or not.
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named owner" : "no owner named");
        const std::string run = named ? "named-" : "unnamed-";
        const fs::path phases = runtime_ / (run + "phases"), out = runtime_ / (run + "out"),
                       err = runtime_ / (run + "err");
        ASSERT_EQ(::mkfifo(phases.c_str(), 0600), 0);
        // The phase log is a FIFO whose buffer the shell fills first, so the
        // tool, once it knows its owner, blocks on its first phase line. The
        // shell waits until the tool holds the log open, then ends: the owner
        // is gone before the tool can go on, however the machine schedules
        // them. This process holds the FIFO's reading end throughout and
        // drains it to let the tool go on.
        const int reader = ::open(phases.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const std::string script =
            std::string("owner=; [ \"$5\" = named ] && owner=\"-owner $$:") + kShellStart + "\"\n"
            "exec 3>\"$2\"; head -c 65536 /dev/zero >&3\n"
            "\"$0\" attach \"$1\" -nobrowse -plist $owner >\"$3\" 2>\"$4\" 3>&- & tool=$!\n"
            "until ls -l /proc/$tool/fd 2>/dev/null | grep -qF \"$2\"; do sleep 0.01; done; echo $tool";
        auto environment = runEnvironment();
        environment["NVK_INSTALLER_PHASE_LOG"] = phases.string();
        Process::Configuration config;
        config.executablePath = "/usr/bin/timeout";
        config.arguments = {"40", "/bin/sh", "-c", script, NVK_HDIUTIL, image.string(), phases.string(), out.string(),
                            err.string(), named ? "named" : "unnamed"};
        config.standardOutput = Process::StandardStream::pipe;
        config.standardError = Process::StandardStream::pipe;
        config.environment = std::move(environment);
        const auto shell = Process::run(std::move(config));
        ASSERT_EQ(shell.terminationStatus, 0) << shell.standardErrorData;
        // The tool is no child of this process: its end shows in its output.
        char drained[4096];
        for (int i = 0; i < 4000 && read(err).find('\n') == std::string::npos && read(out).empty(); ++i) {
            while (::read(reader, drained, sizeof drained) > 0) {
            }
            ::usleep(10000);
        }
        ::close(reader);
        EXPECT_EQ(read(err), "hdiutil: attach failed - the process that asked for the image has ended\n");
        EXPECT_TRUE(read(out).empty());
        for (int i = 0; i < 1000 && fs::exists(mountRoot()); ++i) ::usleep(10000);
        EXPECT_FALSE(fs::exists(mountRoot())) << ::testing::PrintToString(listing(mountRoot()));
    }
}

// A full file system under the mount folders is told from a damaged image,
// whichever way the image is read (decoded here, through 7-Zip's copy of
// the partition, or by 7-Zip straight from the image). The mount root is a
// small tmpfs in a mount namespace of the tool's own; where namespaces are
// not allowed the test is skipped.
TEST_F(HdiutilTests, AFullDiskIsToldFromADamagedImage) {
    const std::string mountTmpfs = "mount -t tmpfs -o size=256k tmpfs \"$1\"";
    const auto probe = runTool("/usr/bin/unshare", {"-rm", "sh", "-c", mountTmpfs, "sh", runtime_.string()});
    if (probe.terminationStatus != 0) GTEST_SKIP() << "no mount namespace here: " << probe.standardErrorData;
    // Run by a user, the namespace maps no one to the system's root: "/"
    // and /tmp then belong to an unknown user, and the tool rightly keeps
    // no mounts below them.
    const auto owner = runTool("/usr/bin/unshare", {"-rm", "stat", "-c", "%u", "/"});
    if (owner.standardOutputData != "0\n") GTEST_SKIP() << "the system's root is not mapped in a user's namespace";

    const fs::path volume = work_ / "roomy";
    makeVolume(volume);
    write(volume / "Demo.app" / "Contents" / "Resources.bin", std::string(2 << 20, 'k'), 0644);
    for (const std::string chunks : {"zlib", "bzip2", "raw"}) {
        SCOPED_TRACE(chunks);
        const fs::path image = makeImage(volume, "Roomy", "roomy-" + chunks, chunks);
        const auto attached = runTool("/usr/bin/unshare",
                                      {"-rm", "sh", "-c", mountTmpfs + " && exec \"$2\" attach \"$3\" -nobrowse -plist",
                                       "sh", runtime_.string(), NVK_HDIUTIL, image.string()},
                                      runtime_);
        EXPECT_EQ(attached.terminationStatus, 1);
        EXPECT_TRUE(attached.standardErrorData.starts_with("hdiutil: attach failed - no space left on device"))
            << attached.standardErrorData;
        EXPECT_TRUE(attached.standardOutputData.empty());
    }
}

TEST(HdiutilSevenZipMessages, SystemErrorsAndAFullDiskAreRead) {
    struct Case {
        const char* name;
        SevenZipResult result;
        std::string message;
        bool outOfSpace;
    };
    const Case cases[] = {
        {"no space", {2, "", "\n\nSystem ERROR:\nerrno=28 : No space left on device\n"},
         "errno=28 : No space left on device", true},
        {"quota", {2, "", "System ERROR:\nerrno=122 : Disk quota exceeded\n"}, "errno=122 : Disk quota exceeded", true},
        {"damaged", {2, "ERROR: Data Error : 0.iso\n", ""}, "Data Error : 0.iso", false},
        {"error first", {2, "", "ERROR: CRC Failed\nSystem ERROR:\nerrno=5 : Input/output error\n"}, "CRC Failed", false},
        {"nothing said", {2, "", ""}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.firstErrorMessage(), c.message);
        EXPECT_EQ(c.result.ranOutOfSpace(), c.outOfSpace);
    }
}

// An owner is named as "<pid>:<start time>", both decimal, the pid
// positive; anything else is a usage error before anything is looked at.
TEST(HdiutilOwnerNames, OnlyAProcessIdAndStartTimeAreTaken) {
    const auto named = ProcessIdentity::parseName("12:345");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->pid, 12);
    EXPECT_EQ(named->startTime, 345u);
    EXPECT_EQ(named->boot, ProcessIdentity::of(::getpid())->boot);
    for (const char* name : {"", "12", "12:", ":3", "x:1", "0:1", "-1:3", "12:-1", "12:3:4", "12:3 ", " 12:3", "12:0x3"}) {
        EXPECT_FALSE(ProcessIdentity::parseName(name)) << name;
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"attach", "a.dmg", "-owner"}, {"attach", "a.dmg", "-owner", "12"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(runCommand(arguments, StartingParent::take(), out, err), 1);
        EXPECT_NE(err.str().find("Usage: hdiutil"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("-owner"), std::string::npos) << err.str();
    }
}

TEST_F(HdiutilTests, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"attach"}, {"detach"}, {"mount", "x"}, {"attach", "a.dmg", "-shadow"}, {"attach", "a.dmg", "b.dmg"},
        {"sweep", "/tmp"},
    };
    for (const auto& arguments : cases) {
        const auto outcome = hdiutil(arguments);
        EXPECT_EQ(outcome.terminationStatus, 1);
        EXPECT_NE(outcome.standardErrorData.find("Usage: hdiutil"), std::string::npos);
    }
}

}  // namespace nvk::hdiutil::hdiutil_tests
