#include "MountRoot.h"

#include "nvk/FileManager.h"
#include "nvk/UserDirectories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace nvk::hdiutil {

namespace fs = std::filesystem;

namespace {

std::runtime_error failure(const std::string& message) { return std::runtime_error(message); }

std::string systemMessage(int error) { return std::strerror(error); }

// Where the roots are made, and the name of the preferred one.
struct RootPlace {
    fs::path base;
    std::string name;
};

// Roots are made only where no other user can rename what is kept: in a
// shared folder without the sticky bit a neighbour could swap a root, or a
// mount in it, for a link to a folder of theirs.
RootPlace chooseRootPlace() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        if (auto folder = trustedFolder(runtime)) return {*folder, "nvk-hdiutil"};
    }
    const fs::path temporary = FileManager::systemTemporaryDirectory();
    return {trustedFolder(temporary).value_or(temporary), "nvk-hdiutil-" + std::to_string(::geteuid())};
}

// Every place a run of this user's may have chosen, trusted ones only, the
// chosen one first: this environment's $XDG_RUNTIME_DIR, the runtime folder
// a login session gives ("/run/user/<uid>", for a run without that
// variable such as a cron job), this environment's $TMPDIR and /tmp.
std::vector<RootPlace> everyRootPlace() {
    const std::string uid = std::to_string(::geteuid());
    std::vector<RootPlace> places;
    const auto add = [&places](const fs::path& folder, const std::string& name) {
        const auto trusted = trustedFolder(folder);
        if (!trusted) return;
        for (const auto& place : places) {
            if (place.base == *trusted && place.name == name) return;
        }
        places.push_back({*trusted, name});
    };
    const auto chosen = chooseRootPlace();
    add(chosen.base, chosen.name);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') add(runtime, "nvk-hdiutil");
    add("/run/user/" + uid, "nvk-hdiutil");
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/') add(tmpdir, "nvk-hdiutil-" + uid);
    add("/tmp", "nvk-hdiutil-" + uid);
    return places;
}

bool isPrivateDirectory(const fs::path& directory) {
    struct stat st {};
    return ::lstat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// "<name>-XXXXXX", as mkdtemp makes it: a root of this user's made where
// the preferred one was taken by someone else.
bool isFallbackName(const std::string& entry, const std::string& name) {
    if (entry.size() != name.size() + 7 || !entry.starts_with(name + "-")) return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(name.size() + 1), entry.end(),
                       [](unsigned char c) { return std::isalnum(c); });
}

void checkPrivate(const fs::path& directory) {
    struct stat st {};
    if (::lstat(directory.c_str(), &st) != 0) throw failure(directory.string() + ": " + systemMessage(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        throw failure(directory.string() + " is not a private directory of this user");
    }
}

constexpr std::size_t kMaxMarkerSize = 64 * 1024;

// An owner line of a caller that named none: the mount lasts until it is
// detached.
constexpr const char* kUnnamedOwner = "unnamed";

std::string ownerText(const std::optional<ProcessIdentity>& owner) { return owner ? owner->text() : kUnnamedOwner; }

// A line left out (an attacher that cannot name itself) makes the mount one
// that is never taken as stale.
std::string markerText(const std::optional<std::string>& directoryName, const std::optional<std::string>& owner,
                       const std::optional<std::string>& attacher, const fs::path& image) {
    std::string text = directoryName ? "volume=" + *directoryName + "\n" : "";
    if (owner) text += "owner=" + *owner + "\n";
    if (attacher) text += "attacher=" + *attacher + "\n";
    return text + "image=" + image.string() + "\n";
}

// Writes text as a new file at path (0600); false with errno set on failure.
bool writeNewFile(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

// The marker of container, if it is a regular file of this user of a
// bounded size.
std::optional<std::string> readMarker(const fs::path& container) {
    const int fd = ::open((container / MountRoot::kMarkerName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        static_cast<std::size_t>(st.st_size) <= kMaxMarkerSize) {
        std::string data(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done == data.size()) text = std::move(data);
    }
    ::close(fd);
    return text;
}

// The value of the line "key=..." among the marker's lines before "image=".
std::optional<std::string> markerValue(const std::string& marker, const std::string& key) {
    std::istringstream lines(marker);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("image=")) break;
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// Whether the process a marker line names may still hold the mount:
// "none" (written by older versions for a parent they could not name)
// holds nothing; "unnamed" holds it until it is detached; an identity holds
// it while it runs; anything else (an older marker without the line, text
// this tool did not write) is taken as holding it.
bool mayHold(const std::optional<std::string>& value) {
    if (!value || *value == kUnnamedOwner) return true;
    if (*value == "none") return false;
    const auto identity = ProcessIdentity::parse(*value);
    return !identity || identity->isRunning();
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string mountDirectoryName(const std::string& volumeName) {
    std::string name;
    for (std::size_t i = 0; i < volumeName.size(); ++i) {
        const auto c = static_cast<unsigned char>(volumeName[i]);
        // U+0080 to U+009F, the C1 controls, in UTF-8.
        if (c == 0xC2 && i + 1 < volumeName.size() && static_cast<unsigned char>(volumeName[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(volumeName[i + 1]) <= 0x9F) {
            name += '_';
            ++i;
            continue;
        }
        name += c == '/' ? ':' : (isControl(c) ? '_' : static_cast<char>(c));
    }
    while (!name.empty() && name.front() == '.') name.erase(name.begin());
    if (name.empty()) name = "Untitled";
    if (name.size() > 200) {
        std::size_t end = 200;
        // Back to the start of the character the cut falls in.
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        name.resize(end);
    }
    return name;
}

void MountRoot::createIfMissing(const fs::path& root) {
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        throw failure(root.string() + ": " + systemMessage(errno));
    }
    checkPrivate(root);
}

fs::path MountRoot::chosenPath() {
    const auto place = chooseRootPlace();
    return place.base / place.name;
}

namespace {

// The roots of this user's in place: the preferred one and those made
// beside it.
std::vector<fs::path> rootsIn(const RootPlace& place) {
    std::vector<fs::path> roots;
    if (isPrivateDirectory(place.base / place.name)) roots.push_back(place.base / place.name);
    std::error_code ec;
    for (fs::directory_iterator it(place.base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (isFallbackName(entry, place.name) && isPrivateDirectory(it->path())) roots.push_back(it->path());
    }
    return roots;
}

// Whether root (links resolved) is a root of this user's in a trusted
// folder, in whichever place and environment it was made.
bool isRootOfThisUser(const fs::path& root) {
    const std::string entry = root.filename().string();
    bool named = false;
    for (const std::string& name : {std::string("nvk-hdiutil"), "nvk-hdiutil-" + std::to_string(::geteuid())}) {
        named = named || entry == name || isFallbackName(entry, name);
    }
    return named && isPrivateDirectory(root) && trustedFolder(root.parent_path()) == root.parent_path();
}

}  // namespace

std::vector<fs::path> MountRoot::existingRoots() {
    std::vector<fs::path> roots;
    for (const auto& place : everyRootPlace()) {
        for (auto& root : rootsIn(place)) roots.push_back(std::move(root));
    }
    return roots;
}

MountRoot MountRoot::fromEnvironment() {
    const auto place = chooseRootPlace();
    // Only /tmp itself can be such a place here (the rule passes over any
    // other), on a system that keeps it without its sticky bit.
    if (!trustedFolder(place.base)) {
        throw failure(place.base.string() +
                      ": no folder to keep mounts in (missing, or others may write it without the sticky bit)");
    }
    const fs::path preferred = place.base / place.name;
    if (::mkdir(preferred.c_str(), 0700) != 0 && errno != EEXIST) {
        throw failure(preferred.string() + ": " + systemMessage(errno));
    }
    if (isPrivateDirectory(preferred)) return MountRoot(preferred);
    // Something not this user's own private folder (another user's, say)
    // holds the name: a fresh folder of this user's beside it, found again
    // by its name.
    for (const auto& root : rootsIn(place)) {
        if (root != preferred) return MountRoot(root);
    }
    std::string pattern = (place.base / (place.name + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw failure(place.base.string() + ": " + systemMessage(errno));
    return MountRoot(fs::path(pattern));
}

void MountRoot::removeIfEmpty() const {
    // Fails harmlessly while another attach keeps a container in it.
    ::rmdir(root_.c_str());
}

MountRoot::MountRoot(fs::path root) : root_(std::move(root)) {}

Mount MountRoot::createStaging(const std::optional<ProcessIdentity>& owner, const fs::path& image) const {
    std::string pattern = (root_ / "disk-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        // A detach that left the root empty may have removed it meanwhile.
        if (errno != ENOENT) throw failure(root_.string() + ": " + systemMessage(errno));
        createIfMissing(root_);
        pattern = (root_ / "disk-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw failure(root_.string() + ": " + systemMessage(errno));
    }
    Mount mount;
    mount.container = pattern;
    mount.identifier = mount.container.filename().string();
    mount.mountPoint = mount.container / kStagingName;
    // The marker comes first: from here on the container is never without
    // the processes it belongs to.
    const auto self = ProcessIdentity::of(::getpid());
    const std::string marker = markerText(std::nullopt, ownerText(owner),
                                          self ? std::optional(self->text()) : std::nullopt, image);
    if (!writeNewFile(mount.container / kMarkerName, marker) || ::mkdir(mount.mountPoint.c_str(), 0755) != 0) {
        const int error = errno;
        std::error_code ignored;
        fs::remove_all(mount.container, ignored);
        throw failure(mount.container.string() + ": " + systemMessage(error));
    }
    return mount;
}

void MountRoot::finishMount(Mount& mount, const std::string& volumeName, const fs::path& image) const {
    const std::string name = mountDirectoryName(volumeName);
    const fs::path mountPoint = mount.container / name;
    if (::rename(mount.mountPoint.c_str(), mountPoint.c_str()) != 0) {
        throw failure(mountPoint.string() + ": " + systemMessage(errno));
    }
    mount.mountPoint = mountPoint;

    // The staging marker, now with the mount point's name first.
    const auto staging = readMarker(mount.container);
    if (!staging) throw failure(mount.container.string() + ": the mount's marker cannot be read");
    const std::string text =
        markerText(name, markerValue(*staging, "owner"), markerValue(*staging, "attacher"), image);
    const fs::path replacement = mount.container / (std::string(kMarkerName) + ".new");
    if (!writeNewFile(replacement, text) || ::rename(replacement.c_str(), (mount.container / kMarkerName).c_str()) != 0) {
        throw failure(mount.container.string() + ": " + systemMessage(errno));
    }
}

std::pair<MountRoot, Mount> MountRoot::findMount(const fs::path& mountPoint) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(mountPoint, ec);
    if (ec) throw failure(mountPoint.string() + ": " + ec.message());
    const fs::path container = resolved.parent_path();
    const auto notOurs = [&] { return failure(mountPoint.string() + " is not a disk image mounted by hdiutil"); };
    // Wherever the attach's environment put it: the mount point names its
    // root, which must be one of this user's in a trusted folder.
    const fs::path root = container.parent_path();
    if (!isRootOfThisUser(root) || !container.filename().string().starts_with("disk-")) throw notOurs();
    checkPrivate(container);

    // The whole first line names the mount point: no mount point's name
    // holds a line break.
    const auto marker = readMarker(container);
    if (!marker || !marker->starts_with("volume=" + resolved.filename().string() + "\n")) throw notOurs();
    return {MountRoot(root), Mount{container, resolved, container.filename().string()}};
}

int MountRoot::removeStale() const {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path container = it->path();
        if (!container.filename().string().starts_with("disk-")) continue;
        struct stat st {};
        if (::lstat(container.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const auto marker = readMarker(container);
        if (!marker || mayHold(markerValue(*marker, "attacher"))) continue;
        // A mount its attach never finished was told to nobody, so nobody
        // can use or detach it, whoever it was for.
        const bool finished = markerValue(*marker, "volume").has_value();
        if (finished && mayHold(markerValue(*marker, "owner"))) continue;
        try {
            FileManager().removeItem(container);
            ++removed;
        } catch (const std::exception&) {
            // Another sweep or a detach got there first, or the next one will.
        }
    }
    return removed;
}

}  // namespace nvk::hdiutil
